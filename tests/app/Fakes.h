/*
 * Lets tests run the application without real services, windows or clipboard. A test sets the
 * fields that hold the answers, drives the application, then compares the recorded calls. The
 * services share one list, so order across roles can be checked; the shell keeps a list of its
 * own. FakeApp joins the fakes into a whole application, and pumpUntil runs the event loop for
 * work that ends later.
 */
#pragma once
// Fakes for the application entry's tests: services that record what the
// application calls, a desktop shell, a clipboard, and waiting on the event
// loop.
#include "app/roles/AppRoles.h"
#include "capture/HotKeyCenter.h"
#include "platform/ClipboardSource.h"
#include "app/BrimvaleApp.h"
#include "app/DesktopShell.h"
#include "integration/OpenRequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>

namespace kovi::app::test {

// One recorder behind every role, so a test sees the calls of all of them in
// one order.
class FakeServices : public LibraryStoreRole,
                     public UpdatesAndTipsRole,
                     public SyncStartRole,
                     public AnalysisControlRole,
                     public CaptureServerRole,
                     public HotKeysAndCaptureRole,
                     public IngestDoorsRole,
                     public SystemIntegrationRole {
public:
    QStringList calls; // actions only, in order; queries are not recorded
    QStringList finishedNames; // what the inbox passes were told was closed or moved in
    QString root;
    bool cloudKit = false;
    std::map<QString, QUuid> clipRefs;          // reference text -> clip id
    std::map<QString, QString> collectionRefs;  // reference text -> object ID
    std::optional<QString> note;                // what createNoteClip yields
    // Three cases: an action not in the map has its default combo, one mapped to no value has
    // none, and one mapped to a combo has that.
    std::map<HotKeyAction, std::optional<HotKeyCombo>> combos;
    bool importable = false;
    // The files an import of files refuses, with why; every other file is saved.
    std::map<QString, QString> refusedFiles;
    // Runs after the call is in the list, so a test can look at the state, or step in, at that
    // very moment.
    std::function<void(const QString&)> onCall;

    // The same object eight times, once for each role, so it must outlive whatever is built on the
    // result.
    AppRoles roles() { return {*this, *this, *this, *this, *this, *this, *this, *this}; }

    void record(const QString& call)
    {
        calls << call;
        if (onCall)
            onCall(call);
    }

    // The result is whatever the test put in cloudKit.
    bool openStore() override { record("openStore"); return cloudKit; }
    QString storageRoot() override { return root; }
    void migrateSourceCollectionNames() override { record("migrateSourceCollectionNames"); }
    void repairCollectionHierarchy() override { record("repairCollectionHierarchy"); }
    void backfillClipIDs() override { record("backfillClipIDs"); }
    // Looks the text up exactly as given; a reference the test did not enter yields nothing.
    std::optional<QUuid> clipIDFromReference(const QString& reference) override
    {
        auto it = clipRefs.find(reference);
        return it == clipRefs.end() ? std::nullopt : std::optional<QUuid>(it->second);
    }
    std::optional<QString> collectionFromReference(const QString& reference) override
    {
        auto it = collectionRefs.find(reference);
        return it == collectionRefs.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // The call is recorded even when note is empty and no clip results.
    std::optional<QString> createNoteClip() override { record("createNoteClip"); return note; }

    void startUpdater() override { record("startUpdater"); }
    bool updaterConfigured() override { return false; }
    void checkForUpdates() override { record("checkForUpdates"); }
    void configureTips() override { record("configureTips"); }
    void donateSystemCaptureUsed(int times) override { record(QStringLiteral("donate(%1)").arg(times)); }

    void startNetworkPolicy() override { record("startNetworkPolicy"); }
    void startSyncImportProcessor() override { record("startSyncImportProcessor"); }
    void scheduleMediaBackfill() override { record("scheduleMediaBackfill"); }

    void resumeUnfinishedAnalysis(int limit) override { record(QStringLiteral("resumeUnfinishedAnalysis(%1)").arg(limit)); }
    bool taggerModelInstalled() override { return false; }

    void startCaptureServer() override { record("startCaptureServer"); }

    // The action appears as its enum number, so expected texts depend on the order of
    // HotKeyAction.
    void registerHotKey(HotKeyAction action) override { record(QStringLiteral("registerHotKey(%1)").arg(int(action))); }
    std::optional<HotKeyCombo> hotKeyCombo(HotKeyAction action) override
    {
        auto it = combos.find(action);
        // The stored value may itself be empty, which says that the action has no key; the
        // defaults below are not used then.
        if (it != combos.end())
            return it->second;
        // Any action other than captureArea gets the default of saveClipboard.
        const auto combo = capture::HotKeyCenter::defaultCombo(action == HotKeyAction::captureArea
                                                                   ? capture::HotKeyCenter::Action::captureArea
                                                                   : capture::HotKeyCenter::Action::saveClipboard);
        return HotKeyCombo{combo.keyCode, combo.carbonModifiers, combo.display};
    }
    void performHotKey(HotKeyAction action) override { record(QStringLiteral("performHotKey(%1)").arg(int(action))); }
    // The completion is dropped, so code that waits for it gets no answer from this fake.
    void captureScreen(CaptureMode mode, CaptureDone) override
    {
        // Indexed by the mode's number: the names must follow the order of CaptureMode, and a new
        // mode needs a name here.
        static const char* names[] = {"area", "fullScreen", "window"};
        record(QStringLiteral("captureScreen(%1)").arg(QLatin1String(names[int(mode)])));
    }
    void saveClipboard(CaptureDone) override { record("saveClipboard"); }
    void processInbox(const QStringList& names = {}) override
    {
        // Added before the call is recorded, so that onCall already sees the names. They are kept
        // out of the recorded text.
        finishedNames << names;
        record("processInbox");
    }
    void importFiles(const QStringList& paths, const std::optional<os::ObjectID>& collection,
                     std::function<void(const ingest::ImportReport&)> done) override
    {
        // For two files into a collection this gives "import(/w/a.png,/w/b.mov into <uri>)";
        // without one the part from " into " is left out.
        record(QStringLiteral("import(%1%2)")
                   .arg(paths.join(','), collection ? QStringLiteral(" into ") + collection->uriString() : QString()));
        ingest::ImportReport report;
        // With only /w/notes.txt in refusedFiles, /w/a.png and /w/notes.txt give saved 1 and one
        // refusal, reported both as the text "/w/notes.txt: <why>" and as a pair of path and
        // reason.
        for (const QString& path : paths) {
            const auto refused = refusedFiles.find(path);
            if (refused == refusedFiles.end()) {
                ++report.saved;
            } else {
                report.refused << path + QStringLiteral(": ") + refused->second;
                report.refusals.append({path, refused->second});
            }
        }
        // Called before importFiles returns, so callers must be ready for an answer at once.
        if (done)
            done(report);
    }
    // Answers from the flag alone, whatever data it is handed.
    bool clipboardHasImportableContent(const QMimeData*) override { return importable; }
    void importFromClipboard(const QMimeData*) override { record("importFromClipboard"); }

    void startDesktopSearchIndexer() override { record("startDesktopSearchIndexer"); }
};

class FakeShell : public DesktopShell {
public:
    bool visibleWindow = true;
    bool tray = true;
    QStringList calls;

    // What notify() tells its caller; set it to false to test the way taken when a notification
    // does not get through.
    bool notificationsDelivered = true;

    bool hasVisibleMainWindow() const override { return visibleWindow; }
    // Ignores which window is asked about: a visible window counts as the last one.
    bool isLastMainWindow(const QWindow*) const override { return visibleWindow; }
    void activate() override { calls << "activate"; }
    void reopen() override
    {
        calls << "reopen";
        // From here on hasVisibleMainWindow() says yes, as after a real reopening.
        visibleWindow = true;
    }
    void quit() override { calls << "quit"; }
    bool trayAvailable() const override { return tray; }
    void showSettings() override { calls << "showSettings"; }
    // Keeps the percent-encoding, so a test compares the exact address.
    void openExternalURL(const QUrl& url) override { calls << "open:" + url.toString(QUrl::FullyEncoded); }
    void requestBackgroundRunning() override { calls << "requestBackgroundRunning"; }
    void notify(const QString& title, const QString&, std::function<void(bool)> delivered) override
    {
        calls << "notify:" + title;
        // Answers before notify() returns and without a check, so the caller must pass a function
        // that can be called.
        delivered(notificationsDelivered);
    }
    void showNotice(const QString& title, const QString&) override { calls << "notice:" + title; }
};

class FakeClipboard : public ClipboardSource {
public:
    // Does not follow data by itself: a test that changes the clipboard has to raise it too.
    quint64 count = 0;
    // Counts the looks at the contents, so a test can tell that none was taken; mutable because
    // mimeData() is const.
    mutable int reads = 0;
    QMimeData data;

    quint64 changeCount() const override { return count; }
    const QMimeData* mimeData() const override
    {
        ++reads;
        return &data;
    }
};

// The application structure over the fakes, as the scenes made on it need.
struct FakeApp {
    // The events, defaults and clock belong to the caller.
    FakeApp(Events& events, Defaults& defaults, Clock& clock)
        : openRequest(events),
          brimvale(services.roles(), openRequest, defaults, clock, shell, clipboard,
                   BrimvaleApp::BuildInfo{"1.2.3", "", "help@example.org"})
    {
    }
    FakeServices services;
    FakeShell shell;
    FakeClipboard clipboard;
    integration::OpenRequest openRequest;
    // Declared last, because members are built in this order and the application takes all of the
    // fakes above; it is also destroyed before them.
    BrimvaleApp brimvale;
};

// Runs the event loop until done() holds; false when ms passed first. The
// thread sleeps between events (a tick wakes it), so that the workers it
// waits for get the processor on a busy machine.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 300'000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    // WaitForMoreEvents sleeps until something happens. Without this tick a quiet loop would never
    // wake to ask done() again or to notice that the time is up.
    tick.start(20);
    // Asked before the time is checked, so a condition that already holds gives true even with ms
    // at 0.
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace kovi::app::test
