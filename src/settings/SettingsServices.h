#pragma once
// What the settings tabs use of other subsystems, as small interfaces. The
// application hands real implementations in; a null pointer means the
// subsystem is not part of this build, and the tab shows it as unavailable.
// Tests use fakes.
#include "platform/Result.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace kovi::settings {

// A web browser installed on this computer (found through its .desktop file).
struct Browser {
    QString name;      // "Google Chrome"
    QString desktopID; // "google-chrome.desktop"
    bool operator==(const Browser&) const = default;
};

// Desktop services: opening links and files, the file manager, the clipboard,
// relaunching.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual bool openUrl(const QUrl& url) = 0;
    // Opens a file with the application registered for its type; false when
    // none took it.
    virtual bool openFile(const QString& path) = 0;
    // Shows the item selected in the file manager, else opens its folder.
    virtual void showInFileManager(const QString& path) = 0;
    virtual void copyText(const QString& text) = 0;
    // Starts a new instance of Kovi; the error text when it did not start.
    virtual std::optional<QString> startNewInstance() = 0;
    virtual void quit() = 0;
    virtual QList<Browser> installedBrowsers() = 0;
    // Opens the browser's extension page where the user switches the
    // extension on.
    virtual bool openInBrowser(const Browser& browser, const QUrl& url) = 0;
};

// The browser extension's pairing, kept by the capture server.
class CapturePairing {
public:
    virtual ~CapturePairing() = default;
    virtual std::optional<QDateTime> lastPairingDate() = 0;
    // The browser of the last pairing; empty when none is stored.
    virtual QString lastClient() = 0;
    // Forgets every pairing: each browser has to pair again.
    virtual void revokePairing() = 0;
};

// Access of AI clients to the library (the capture server's MCP route).
// Every text carries the current access token; none is ever shown.
class AIClientAccess {
public:
    virtual ~AIClientAccess() = default;
    virtual QString cliCommand() = 0;
    virtual QString tomlSnippet() = 0;
    virtual QString jsonSnippet() = 0;
    // The stdio bridge's client settings (its script written to disk).
    virtual Result<QString> stdioSnippet() = 0;
    // Writes the client extension bundle "Kovi.mcpb" into a private temporary
    // folder and returns its path.
    virtual Result<QString> writeBundle() = 0;
    // Replaces the access token with a new one and logs the event "reset".
    virtual void resetAccessToken() = 0;
    virtual std::optional<QDateTime> lastAccessDate() = 0;
    // The name of the last client; empty when none is stored.
    virtual QString lastClient() = 0;
};

// The downloadable tagging model (on-device analysis).
class TaggingModels {
public:
    enum class Tagger { advancedModel, systemModel, basic };
    // What made the tags of the newest analysed clip, and what the next
    // analysis can use.
    struct State {
        std::optional<Tagger> lastTagger; // none: no clip analysed yet
        bool advancedModelInUse = false;  // installed, and the system model not preferred
        bool systemModelAnswers = false;  // the local model server answered its last probe
        QString systemModelAddress;
    };

    virtual ~TaggingModels() = default;
    virtual State state() = 0;
    // "~3 GB"
    virtual QString approxSizeText() = 0;
    // The model choice ("Choose your AI model") is about to open.
    virtual void showModelSetup() = 0;
    // The observable model state the setup sheet shows; null when the sheet
    // cannot be shown.
    virtual QObject* setupModel() { return nullptr; }
};

// Re-analysis of every clip. The analysis replaces a clip's tags (the
// person's own too: the store does not tell them apart), summary and AI
// title only when new results arrive.
class CardRegeneration {
public:
    virtual ~CardRegeneration() = default;
    // Queues every clip; returns how many clips the library holds (0: none).
    // ended runs once on the GUI thread when the analyses of those clips have
    // all ended (never when none were queued).
    virtual Result<int> regenerateAllCards(std::function<void()> ended) = 0;
};

// The cloud usage of the library.
struct CloudSnapshot {
    qint64 cloudBytes = 0;
    int uploadedFiles = 0;
    int totalFiles = 0;
};

// Sync of the library. Not capable: no sync target is chosen yet.
class LibrarySync {
public:
    virtual ~LibrarySync() = default;
    virtual bool capable() = 0;
    // Sync was started for this process.
    virtual bool activeAtLaunch() = 0;
    // Sync was on at launch but the store loaded without it.
    virtual bool attemptFailed() = 0;
    // Off the GUI thread; files count as uploaded when the remote side holds
    // them. thumbBytes is added to the cloud bytes.
    virtual CloudSnapshot computeCloudStatus(qint64 thumbBytes) = 0;
    // Removes originals already in the cloud when storage is optimized.
    virtual void evictIfOptimizing() = 0;
    // Schedules a sweep that downloads missing originals.
    virtual void scheduleSweep() = 0;
};

// Where the library syncs to: a folder or a WebDAV server the person chooses
// (the stand-in for a system-wide account).
class SyncTargetChoice {
public:
    virtual ~SyncTargetChoice() = default;
    // The address in use (a WebDAV address carries the user name, never the
    // password); empty when none is chosen.
    virtual QUrl current() = 0;
    // The environment (KOVI_SYNC_TARGET) names the target; a choice made
    // here would not count.
    virtual bool fromEnvironment() = 0;
    // Connects to the address and checks that Kovi can write there, off the
    // GUI thread; done gets what is wrong (empty when all is well) on the
    // GUI thread.
    virtual void test(const QUrl& address, const QString& password, std::function<void(QString)> done) = 0;
    // Keeps the address and the password (in the desktop's secret service,
    // off the GUI thread); done gets what is wrong (empty when it is kept) on
    // the GUI thread, after the address is stored.
    virtual void save(const QUrl& address, const QString& password, std::function<void(QString)> done) = 0;
};

// The library's backup export.
class BackupExport {
public:
    virtual ~BackupExport() = default;
    struct Progress {
        std::function<void(int done, int total)> downloading; // GUI thread
        std::function<void(int done, int total)> packing;     // any thread
    };
    struct Outcome {
        QString archivePath; // in a private temporary folder; empty on failure
        int cardCount = 0;
        QString error;       // "Export failed: …" texts are built by the caller
        bool canceled = false;
        bool downloadFailed = false;
        bool nothingToExport = false;
        QStringList skippedClips; // clips left out, each with a file missing or unsafe
    };
    // Starts an export; done is called once on the GUI thread.
    virtual void start(const Progress& progress, std::function<void(const Outcome&)> done) = 0;
    // Cancels while originals are still being fetched; no effect later.
    virtual void cancel() = 0;
};

// The desktop search index of the cards.
class SystemSearchIndex {
public:
    virtual ~SystemSearchIndex() = default;
    // Stores the setting and indexes or removes every card; done on the GUI thread.
    virtual void setEnabled(bool enabled, std::function<void()> done) = 0;
    virtual void rebuild(std::function<void()> done) = 0;
};

} // namespace kovi::settings
