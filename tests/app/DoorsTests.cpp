// The doors the application keeps open: the paste key, the inbox folder and
// the file door of "Open with Kovi" / `kovi add`; the Add Link sheet.
#include "Fakes.h"
#include "ImageBytes.h"
#include "app/AddLinkDoor.h"
#include "app/InboxWatcher.h"
#include "app/PasteKeyMonitor.h"
#include "app/ServiceProvider.h"
#include "platform/Clock.h"
#include "platform/objectstore/Model.h"
#include "support/TempRoot.h"
#include "web/AddLinkModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::app;
using namespace kovi::app::test;

namespace {

// A focus object that says whether it takes typed text, as text fields do.
class FocusObject : public QObject {
public:
    explicit FocusObject(bool text) : m_text(text) {}
    // Qt asks a focus object about text input with an InputMethodQuery event. ImEnabled carries
    // the answer, and accepting the event marks it as answered; everything else goes to QObject.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::InputMethodQuery) {
            auto* q = static_cast<QInputMethodQueryEvent*>(e);
            q->setValue(Qt::ImEnabled, m_text);
            q->accept();
            return true;
        }
        return QObject::event(e);
    }

private:
    bool m_text;
};

} // namespace

TEST(PasteKeyMonitor, TakesOnlyCtrlVOutsideTextWithSomethingToImport)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool textFocus;
        bool importable;
        bool taken;
    };
    // The first row is the one that is taken. Each other row differs from it in one respect (the
    // modifiers, the key, the focus or the clipboard), so a failing row names the condition that
    // broke.
    const Case cases[] = {
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, false, true, true},
        {"Ctrl+Shift+V", Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, false, true, false},
        {"Ctrl+Alt+V", Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, false, true, false},
        {"Ctrl+Meta+V", Qt::Key_V, Qt::ControlModifier | Qt::MetaModifier, false, true, false},
        {"Ctrl+V on the keypad flag", Qt::Key_V, Qt::ControlModifier | Qt::KeypadModifier, false, true, false},
        {"Meta+V", Qt::Key_V, Qt::MetaModifier, false, true, false},
        {"V alone", Qt::Key_V, Qt::NoModifier, false, true, false},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, false, true, false},
        {"Ctrl+V in a text field", Qt::Key_V, Qt::ControlModifier, true, true, false},
        {"Ctrl+V with nothing to import", Qt::Key_V, Qt::ControlModifier, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServices services;
        services.importable = c.importable;
        FakeClipboard clipboard;
        FocusObject focus(c.textFocus);
        // The focus object comes from a function, so no window has to hold the real focus. It is
        // declared before the monitor and so outlives it.
        PasteKeyMonitor monitor(services, clipboard, [&] { return &focus; });
        QKeyEvent event(QEvent::KeyPress, c.key, c.mods);

        EXPECT_EQ(monitor.handleKeyPress(event), c.taken);
        EXPECT_TRUE(services.calls.isEmpty()) << "the import must start after the key event returns";
        // Runs what handleKeyPress left for the event loop. A key that was not taken must leave no
        // import behind here either.
        QCoreApplication::processEvents();
        EXPECT_EQ(services.calls, c.taken ? QStringList{"importFromClipboard"} : QStringList{});
    }
}

namespace {

// An inbox in a temporary folder with a watcher on a hand-driven clock. The watcher is declared
// after the services and the clock it is given, so it is built after them and destroyed before
// them.
struct InboxFixture {
    kovi::test::TempRoot temp;
    FakeServices services;
    ManualClock clock;
    // The one recorder fills three roles, so their calls land in one ordered list. At this point
    // services.root is still empty; the constructor body sets it, before any test calls start().
    InboxWatcher watcher{services, services, services, clock};
    QString inbox;

    InboxFixture()
    {
        services.root = temp.path();
        // Only the path is set. Each test decides whether the folder exists, is missing or is
        // blocked by a file when start() runs.
        inbox = QDir(temp.path()).filePath("inbox");
    }

    // The file is closed when f goes out of scope, and that close is what lets the watcher count
    // it as finished. The inbox must exist already. A failed ASSERT leaves only this function, not
    // the test that called it.
    void put(const QString& name) const
    {
        QFile f(QDir(inbox).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
    }

    // Waits (bounded) until the folder's change has reached the watcher.
    bool waitForChange()
    {
        // A pending timer on the manual clock is the sign that the watcher saw a change and began
        // its debounce. The deadline runs in real time, while the debounce waits for advance(), so
        // a slow machine cannot let the pass slip by.
        QDeadlineTimer deadline(5000);
        while (clock.pendingTimers() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asks the clock again, not the deadline, so a change that arrives at the last moment
        // still counts.
        return clock.pendingTimers() > 0;
    }
};

} // namespace

TEST(InboxWatcher, FirstPassAtStartImportsWhatArrivedWhileClosed)
{
    InboxFixture f;
    ASSERT_TRUE(QDir().mkpath(f.inbox));
    f.put("A.png");
    f.put("share-event-1");
    f.put("share-event-2");
    f.watcher.start();
    EXPECT_TRUE(f.watcher.watching());
    // The first pass runs inside start(), with no turn of the event loop. Two markers make one
    // donate(2), which comes before the import.
    EXPECT_EQ(f.services.calls, (QStringList{"donate(2)", "processInbox"}));
    // A.png stays because the fake only records processInbox; the markers are gone because the
    // watcher itself deletes them.
    EXPECT_EQ(QDir(f.inbox).entryList(QDir::Files), QStringList{"A.png"});
}

TEST(InboxWatcher, ChangesAreDebouncedIntoOnePass)
{
    InboxFixture f;
    // The inbox does not exist yet, so start() has to make it, or put() below would fail. With no
    // markers there is no donate call.
    f.watcher.start();
    ASSERT_EQ(f.services.calls, QStringList{"processInbox"});
    f.services.calls.clear();

    f.put("B.png");
    ASSERT_TRUE(f.waitForChange());
    f.put("C.png");
    f.put("share-event-x");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The manual clock has stood still since the first change, so the pass is due at exactly
    // debounceMs even if later changes restarted the timer: nothing one millisecond before,
    // everything at the last one.
    f.clock.advance(InboxWatcher::debounceMs - 1);
    EXPECT_TRUE(f.services.calls.isEmpty());
    f.clock.advance(1);
    // The marker may or may not have been seen by then; the pass removes it.
    EXPECT_EQ(f.services.calls, (QStringList{"donate(1)", "processInbox"}));
    // The single timer is used up, so the three files led to one pass.
    EXPECT_EQ(f.clock.pendingTimers(), 0);
}

// The pass is told which files their writers closed or a rename moved in;
// a file still open for writing is not named, whatever else changed.
TEST(InboxWatcher, ThePassIsToldWhichFilesWereClosedOrMovedIn)
{
    InboxFixture f;
    f.watcher.start();
    ASSERT_EQ(f.services.calls, QStringList{"processInbox"});
    f.services.calls.clear();

    QFile open(QDir(f.inbox).filePath("open.png"));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    open.write("part");
    // Puts the bytes into the folder's file while it stays open, so there is a change to see but
    // no close.
    open.flush();
    // A second folder, so that the rename brings the file into the inbox from outside.
    kovi::test::TempRoot elsewhere;
    const QString moved = elsewhere.write("moved.png", "data");
    ASSERT_TRUE(QFile::rename(moved, QDir(f.inbox).filePath("moved.png")));
    f.put("closed.png");
    ASSERT_TRUE(f.waitForChange());
    // Events of one burst may come in more than one read.
    QDeadlineTimer deadline(5000);
    f.clock.advance(InboxWatcher::debounceMs);
    // Names add up over the passes, so it does not matter how the burst was split. Each round lets
    // events in and then ends a debounce.
    while (f.services.finishedNames.size() < 2 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        f.clock.advance(InboxWatcher::debounceMs);
    }
    QStringList names = f.services.finishedNames;
    // The order of the events is not part of the rule. An early open.png would show here as an
    // extra name.
    names.sort();
    EXPECT_EQ(names, (QStringList{"closed.png", "moved.png"}));

    open.close();
    // Drops the earlier names, so that the loop below waits for the one the close brings.
    f.services.finishedNames.clear();
    deadline.setRemainingTime(5000);
    while (f.services.finishedNames.isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        f.clock.advance(InboxWatcher::debounceMs);
    }
    EXPECT_EQ(f.services.finishedNames, QStringList{"open.png"});
}

TEST(InboxWatcher, AnInboxThatCannotBeMadeIsNotWatched)
{
    InboxFixture f;
    // A file where the inbox folder should be.
    QFile blocker(f.inbox);
    // Opening for writing creates an empty file at the inbox's path, which keeps a folder from
    // being made there.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.watcher.start();
    EXPECT_FALSE(f.watcher.watching());
    // Not even the first pass runs when there is no folder.
    EXPECT_TRUE(f.services.calls.isEmpty());
}

TEST(InboxWatcher, OnlyEntriesThatBeginWithTheMarkerPrefixAreMarkers)
{
    kovi::test::TempRoot temp;
    temp.write("share-event-a", "");
    temp.write(".hidden", "");
    temp.write("my-share-event-b", "");
    temp.write("share-event", ""); // the prefix needs its final dash
    ASSERT_TRUE(QDir(temp.path()).mkdir("share-event-folder")); // cannot be removed: not counted
    // Of the five entries only share-event-a counts: my-share-event-b has the prefix in the wrong
    // place.
    EXPECT_EQ(InboxWatcher::removeShareEventMarkers(temp.path()), 1);
    // Without QDir::Hidden the list would leave out .hidden, and its survival could not be
    // checked.
    QStringList left = QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{".hidden", "my-share-event-b", "share-event", "share-event-folder"}));
    EXPECT_EQ(InboxWatcher::removeShareEventMarkers(temp.file("missing")), 0);
}

// What the files door takes and why it refuses is ingest's (its tests hold
// the table); the door hands one request's files to one import and counts
// the request once, when something was saved.
TEST(ServiceProvider, HandsTheRequestToOneImportAndCountsItOnceWhenSomethingWasSaved)
{
    FakeServices services;
    ServiceProvider provider(services, services);
    services.refusedFiles["/w/notes.txt"] = "The image type is not supported.";
    os::EntityDescription collections;
    collections.name = QStringLiteral("ClipCollection");
    const os::ObjectID travel(&collections, QStringLiteral("S"), 7);

    struct Case {
        const char* name;
        QStringList files;
        std::optional<os::ObjectID> collection;
        QStringList calls;
        ingest::ImportReport report;
    };
    // Two files saved by one request still make donate(1), not donate(2). The last row expects an
    // empty report: the caller hears back even when no import was started.
    const Case cases[] = {
        {"one saved, one refused", {"/w/a.png", "/w/notes.txt"}, std::nullopt,
         {"import(/w/a.png,/w/notes.txt)", "donate(1)"}, {1, {"/w/notes.txt: The image type is not supported."}}},
        {"into a collection", {"/w/a.png", "/w/b.mov"}, travel,
         {"import(/w/a.png,/w/b.mov into " + travel.uriString() + ")", "donate(1)"}, {2, {}}},
        {"nothing saved: not counted", {"/w/notes.txt"}, std::nullopt,
         {"import(/w/notes.txt)"}, {0, {"/w/notes.txt: The image type is not supported."}}},
        {"no files: no import", {}, std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One provider and one recorder serve all rows, so the calls of the row before must go.
        services.calls.clear();
        std::optional<ingest::ImportReport> report;
        provider.importFiles(c.files, c.collection, [&](const ingest::ImportReport& r) { report = r; });
        EXPECT_EQ(services.calls, c.calls);
        // The fake import answers before it returns, so the report must be here without running
        // the event loop.
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->saved, c.report.saved);
        EXPECT_EQ(report->refused, c.report.refused);
    }
}

TEST(AddLinkDoor, AddStartsOneLinkImportWithTheSheetsClipId)
{
    web::AddLinkModel sheet;
    QList<std::pair<QUrl, QUuid>> imports;
    connectAddLinkSheet(sheet, [&](const QUrl& url, const QUuid& id) { imports.append({url, id}); });
    QUuid announced;
    // A second listener on the same signal, to compare the id the sheet announces with the one the
    // import gets.
    QObject::connect(&sheet, &web::AddLinkModel::importRequested, [&](const QUrl&, const QUuid& id) { announced = id; });

    sheet.setPresented(true);
    sheet.setUrlString(QStringLiteral("   "));
    // An address of spaces only is refused, and nothing reaches the import.
    EXPECT_FALSE(sheet.add());
    EXPECT_TRUE(imports.isEmpty());

    sheet.setUrlString(QStringLiteral("example.com/a"));
    ASSERT_TRUE(sheet.add());
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0].first, QUrl(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(imports[0].second, announced);
    // Two null ids would also be equal, so the check above needs this one.
    EXPECT_FALSE(imports[0].second.isNull());
}
