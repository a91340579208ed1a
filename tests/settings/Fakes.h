/*
 * Stands in for the desktop, pairing, AI, sync, backup and search services, so that the settings
 * models run without touching the real system. The fakes count calls or record arguments, and
 * answer from public fields which a test sets beforehand. Work that would end later is kept as a
 * stored callback; the test calls it to choose the moment and the result. Such a callback must
 * have been handed over by the model first, and a newer request replaces the stored one, except in
 * the sync target fake, which keeps them all.
 */
#pragma once
// Fakes of the services the settings tabs use.
#include "platform/hotkeys/GlobalHotKeys.h"
#include "settings/SettingsServices.h"

#include <QFile>
#include <QStringList>

namespace kovi::settings::test {

// Records what the models ask of the desktop. Opening a URL always succeeds, while opening a file
// succeeds only after a test sets acceptsFiles.
class FakeDesktop final : public Desktop {
public:
    bool openUrl(const QUrl& url) override { opened << url; return true; }
    bool openFile(const QString& path) override { openedFiles << path; return acceptsFiles; }
    void showInFileManager(const QString& path) override { shown << path; }
    void copyText(const QString& text) override { clipboard = text; }
    // An empty startError means the new instance started; a text is the reason it did not. The
    // attempt is counted either way.
    std::optional<QString> startNewInstance() override { ++starts; return startError; }
    void quit() override { ++quits; }
    QList<Browser> installedBrowsers() override { return browsers; }
    bool openInBrowser(const Browser& browser, const QUrl& url) override
    {
        openedIn << qMakePair(browser.desktopID, url);
        return true;
    }

    QList<QUrl> opened;
    QStringList openedFiles;
    QStringList shown;
    QString clipboard;
    bool acceptsFiles = false;
    int starts = 0;
    int quits = 0;
    std::optional<QString> startError;
    QList<Browser> browsers;
    QList<QPair<QString, QUrl>> openedIn;
};

class FakePairing final : public CapturePairing {
public:
    std::optional<QDateTime> lastPairingDate() override { return date; }
    QString lastClient() override { return client; }
    // Clears the date and the client together, so that the fake reads as never paired afterwards.
    void revokePairing() override { date.reset(); client.clear(); ++revokes; }
    std::optional<QDateTime> date;
    QString client;
    int revokes = 0;
};

// Every snippet and the bundle end with the current token, so a test can tell whether a text was
// made before or after a reset.
class FakeAIClients final : public AIClientAccess {
public:
    QString cliCommand() override { return QStringLiteral("cli ") + token; }
    QString tomlSnippet() override { return QStringLiteral("toml ") + token; }
    QString jsonSnippet() override { return QStringLiteral("json ") + token; }
    Result<QString> stdioSnippet() override { return QStringLiteral("stdio ") + token; }
    Result<QString> writeBundle() override
    {
        // A set bundleError makes the call fail before anything is written; otherwise the bundle
        // goes to bundlePath, which the test has to set first.
        if (bundleError)
            return Error{QStringLiteral("Bundle"), 1, *bundleError};
        QFile f(bundlePath);
        f.open(QIODevice::WriteOnly);
        f.write("bundle " + token.toUtf8());
        return bundlePath;
    }
    void resetAccessToken() override { token = QStringLiteral("new-token"); ++resets; }
    std::optional<QDateTime> lastAccessDate() override { return lastAccess; }
    QString lastClient() override { return client; }

    QString token = QStringLiteral("old-token");
    QString bundlePath;
    std::optional<QString> bundleError;
    std::optional<QDateTime> lastAccess;
    QString client;
    int resets = 0;
};

class FakeModels final : public TaggingModels {
public:
    State state() override { return {lastTagger, inUse, answers, QStringLiteral("http://127.0.0.1:11434")}; }
    QString approxSizeText() override { return QStringLiteral("~3 GB"); }
    void showModelSetup() override { ++setups; }
    QObject* setupModel() override { return setup; }
    std::optional<Tagger> lastTagger;
    bool inUse = false;
    bool answers = false;
    int setups = 0;
    QObject* setup = nullptr;
};

class FakeRegeneration final : public CardRegeneration {
public:
    Result<int> regenerateAllCards(std::function<void()> whenEnded) override
    {
        ++calls;
        // Kept and not called, so the run counts as going on until the test calls ended().
        ended = std::move(whenEnded);
        return clips;
    }
    std::function<void()> ended;
    int clips = 0;
    int calls = 0;
};

class FakeSync final : public LibrarySync {
public:
    bool capable() override { return isCapable; }
    bool activeAtLaunch() override { return active; }
    bool attemptFailed() override { return failed; }
    CloudSnapshot computeCloudStatus(qint64 thumbBytes) override
    {
        ++computations;
        // Works on a copy, so repeated passes do not add the thumbnail bytes up: 1000 in the
        // snapshot and 500 passed in give 1500 each time.
        CloudSnapshot s = snapshot;
        s.cloudBytes += thumbBytes;
        return s;
    }
    void evictIfOptimizing() override { ++evictions; }
    void scheduleSweep() override { ++sweeps; }

    bool isCapable = true;
    bool active = false;
    bool failed = false;
    CloudSnapshot snapshot;
    // Atomic because passes run on the model's worker while the test reads the count. The snapshot
    // is a plain value, so change it only when no pass is running.
    std::atomic<int> computations = 0;
    int evictions = 0;
    int sweeps = 0;
};

// Tries answer when the test says so, in any order.
class FakeSyncTarget final : public SyncTargetChoice {
public:
    QUrl current() override { return saved; }
    bool fromEnvironment() override { return environment; }
    void test(const QUrl& address, const QString&, std::function<void(QString)> done) override
    {
        tried << address;
        // Answers are kept in the order of the tries, so pending[0] belongs to tried[0].
        pending << std::move(done);
    }
    void save(const QUrl& address, const QString& password, std::function<void(QString)> done) override
    {
        // Only an empty saveError stores the target. The answer is given before save() returns,
        // unlike that of test().
        if (saveError.isEmpty()) {
            saved = address;
            savedPassword = password;
        }
        done(saveError);
    }

    QUrl saved;
    QString savedPassword;
    bool environment = false;
    QString saveError;
    QList<QUrl> tried;
    QList<std::function<void(QString)>> pending;
};

class FakeBackup final : public BackupExport {
public:
    void start(const Progress& p, std::function<void(const Outcome&)> d) override
    {
        // Kept so that the test can report progress and end the export by hand; a second start
        // replaces both callbacks.
        progress = p;
        done = std::move(d);
        ++starts;
    }
    void cancel() override { ++cancels; }
    Progress progress;
    std::function<void(const Outcome&)> done;
    int starts = 0;
    int cancels = 0;
};

class FakeSearchIndex final : public SystemSearchIndex {
public:
    // Enabling and rebuilding share one stored callback, so done() ends whichever was asked for
    // last.
    void setEnabled(bool enabled, std::function<void()> d) override { lastEnabled = enabled; done = std::move(d); }
    void rebuild(std::function<void()> d) override { ++rebuilds; done = std::move(d); }
    std::optional<bool> lastEnabled;
    int rebuilds = 0;
    std::function<void()> done;
};

// Grabs no keys, so tests with a hot-key centre leave the shortcuts of the running desktop alone.
class NoGrabs final : public hotkeys::HotKeyBackend {
public:
    Status registerKey(quint32, quint32, quint16) override { return {}; }
    void unregisterKey(quint32) override {}
};

} // namespace kovi::settings::test
