// Screen capture with a fake tool: saved, import failed, cancelled, empty
// file, tool missing; unique file names in a private folder; the command
// tool run with an argument list against a fake screenshot program; and the
// screenshot portal, faked on a private session bus: its answer, its copy in
// the pictures folder, and a portal that never answers.
#include "ingest/IntakeLibrary.h"
#include "ingest/FileImports.h"
#include "capture/ScreenCapture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <sys/stat.h>

using namespace kovi;
using namespace kovi::capture;
using namespace kovi::ingest;

using kovi::test::pngBytes;
using kovi::test::waitFor;

namespace {

// Records each start and ends nothing by itself. A capture stays open until the test takes the
// stored callback from runs and calls it, so a test decides when the tool ends, in what order, and
// what is on disk by then.
class FakeTool final : public ScreenshotTool {
public:
    struct Run {
        CaptureMode mode;
        QString path;
        Finished finished;
    };
    Status start(CaptureMode mode, const QString& path, Finished finished) override
    {
        // A refused start returns before anything is recorded: runs stays empty and the callback
        // is dropped without being called.
        if (missing)
            return Error{QStringLiteral("ScreenshotTool"), 3, QStringLiteral("No screenshot tool is available.")};
        // Runs are kept in start order. A later start can reallocate the vector, so a reference to
        // an earlier run must not be kept across it.
        runs.push_back({mode, path, std::move(finished)});
        return Status::success();
    }
    bool missing = false;
    std::vector<Run> runs;
};

// The defaulted equality lets a test compare the whole list of pills at once, which also catches
// an extra or repeated one.
struct Pill {
    QString message;
    QString symbol;
    bool operator==(const Pill&) const = default;
};

// Joins a ScreenCapture to the fake tool, an import function that only records, and a list of
// pills. A test calls captureScreen, ends the run with finishRun, then waits for a pill and checks
// what was imported.
class Capture : public ::testing::Test {
protected:
    Capture()
    {
        auto owned = std::make_unique<FakeTool>();
        // The raw pointer is taken before ownership moves into the ScreenCapture. It is valid only
        // as long as capture lives.
        tool = owned.get();
        capture = std::make_unique<ScreenCapture>(
            std::move(owned),
            [this](const QString& path) {
                imported << path;
                // The size is taken during the import because the file is expected to be gone
                // afterwards. -1 marks a missing file, which 0 could not, since an empty file has
                // that size.
                importedBytes << (QFile::exists(path) ? QFileInfo(path).size() : -1);
                // outcome is read when the import runs, so a test may change it any time before it
                // ends the tool.
                return QtFuture::makeReadyFuture(outcome);
            },
            [this](const QString& m, const QString& s) { pills.push_back({m, s}); }, clock);
    }

    // The tool ends; with bytes, it wrote them first.
    void finishRun(size_t index, std::optional<QByteArray> bytes)
    {
        const auto& run = tool->runs.at(index);
        // No value and an empty value differ: std::nullopt leaves no file at all, while an empty
        // QByteArray creates a file of zero bytes.
        if (bytes) {
            // The file lives only in this block, so it is flushed and closed before the callback
            // below lets the capture look at it.
            QFile file(run.path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*bytes);
        }
        // Success is reported even when no file was written, so a cancelled capture shows only in
        // the missing file, not in the status.
        run.finished(Status::success());
    }

    // The clock stands still unless a test moves it, so the expected file names can be written
    // out: 9:05:07 on 3 March 2026 gives "2026-03-03 at 09.05.07".
    ManualClock clock{QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7), Qt::LocalTime)};
    FakeTool* tool = nullptr;
    ImportOutcome outcome = ImportOutcome::saved;
    QStringList imported;
    QList<qint64> importedBytes;
    std::vector<Pill> pills;
    // Declared last and therefore destroyed first, while the clock, the lists and the outcome that
    // its callbacks use still exist.
    std::unique_ptr<ScreenCapture> capture;
};

TEST(ScreenshotName, DateAndTimeInLocalTime)
{
    // Single digits are padded to two, so month 3 becomes 03 and 9:05:07 becomes 09.05.07, with
    // dots between the parts of the time.
    EXPECT_EQ(ScreenCapture::screenshotName(QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7), Qt::LocalTime)),
              QStringLiteral("Screenshot 2026-03-03 at 09.05.07.png"));
}

TEST_F(Capture, SavedScreenshotIsImportedConfirmedAndRemoved)
{
    capture->captureScreen(CaptureMode::area);
    ASSERT_EQ(tool->runs.size(), 1u);
    const QString path = tool->runs[0].path;
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Screenshot 2026-03-03 at 09.05.07.png"));
    EXPECT_EQ(tool->runs[0].mode, CaptureMode::area);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(capture->folder()).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions. 0700 means that only the owner
    // can list, enter or change the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_TRUE(pills.empty()); // nothing before the tool has ended
    finishRun(0, pngBytes());
    ASSERT_TRUE(waitFor([&] { return !pills.empty(); }));
    EXPECT_EQ(imported, QStringList{path});
    EXPECT_GT(importedBytes.value(0), 0); // the file was there during the import
    EXPECT_EQ(pills, (std::vector<Pill>{{QStringLiteral("Screenshot saved to Kovi"), QStringLiteral("checkmark.circle")}}));
    // There is no second wait here, so the file must already be gone when the wait for the pill
    // returns.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(Capture, FailedImportSaysNothingWasSaved)
{
    // Set before finishRun, because the import function reads it only when it is called. The file
    // is removed after this outcome too, not only after a saved one.
    outcome = ImportOutcome::retry;
    capture->captureScreen(CaptureMode::fullScreen);
    finishRun(0, pngBytes());
    ASSERT_TRUE(waitFor([&] { return !pills.empty(); }));
    EXPECT_EQ(pills.front().message, QStringLiteral("Screenshot not saved"));
    EXPECT_FALSE(QFile::exists(tool->runs[0].path));
}

// One way for a capture to end without a picture. The name becomes the end of the test's name, and
// bytes goes to finishRun unchanged.
struct SilentCase {
    const char* name;
    std::optional<QByteArray> bytes;
};

class CaptureEndsSilently : public Capture, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(CaptureEndsSilently, NoImportNoPill)
{
    capture->captureScreen(CaptureMode::window);
    finishRun(0, GetParam().bytes);
    bool imported2 = false;
    // Connected after the tool has ended, so it hears a signal sent from the event loop below. The
    // imported list also covers an import made earlier.
    QObject::connect(capture.get(), &ScreenCapture::captureImported, [&] { imported2 = true; });
    // Let the queued step run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // A silent end gives no condition to wait for, so the loop above runs a fixed five rounds of
    // events before these checks for absence.
    EXPECT_FALSE(imported2);
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_TRUE(pills.empty());
    EXPECT_FALSE(QFile::exists(tool->runs[0].path));
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureEndsSilently,
                         ::testing::Values(SilentCase{"CancelledNoFile", std::nullopt},
                                           SilentCase{"EmptyFile", QByteArray()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Capture, MissingToolSaysSoAndImportsNothing)
{
    tool->missing = true;
    capture->captureScreen(CaptureMode::area);
    // Checked without running the event loop: the pill for a refused start has to appear before
    // captureScreen returns.
    EXPECT_EQ(pills, (std::vector<Pill>{{QStringLiteral("No screenshot tool available"),
                                         QStringLiteral("exclamationmark.triangle")}}));
    EXPECT_TRUE(imported.isEmpty());
}

TEST_F(Capture, TwoCapturesInOneSecondGetTheirOwnFiles)
{
    // The clock does not move between the two calls, so both captures ask for the same name. The
    // second gets " 2" before the extension.
    capture->captureScreen(CaptureMode::area);
    capture->captureScreen(CaptureMode::area);
    ASSERT_EQ(tool->runs.size(), 2u);
    EXPECT_NE(tool->runs[0].path, tool->runs[1].path);
    EXPECT_EQ(QFileInfo(tool->runs[1].path).fileName(), QStringLiteral("Screenshot 2026-03-03 at 09.05.07 2.png"));

    // The second capture ends first, so a result tied to the start order instead of to its own
    // path would show up.
    finishRun(1, pngBytes(2, 2));
    finishRun(0, pngBytes(9, 9));
    ASSERT_TRUE(waitFor([&] { return pills.size() == 2; }));
    EXPECT_EQ(imported.size(), 2);
    // The two images have different dimensions and sizes in bytes, so unequal sizes show that each
    // import saw its own file.
    EXPECT_NE(importedBytes[0], importedBytes[1]);
}

// --- The command tool against a fake screenshot program ------------------------

class CommandTool : public ::testing::Test {
protected:
    // The script logs next to itself, as $0.log, one argument per line. Its second loop does
    // nothing but leave the last argument in $last, which is where the output is written. Called
    // with -i and a path, it logs two lines and creates the file at that path.
    void SetUp() override
    {
        // Writes each argument on a line of its log, then a file at the last one.
        program = dir.write(QStringLiteral("fake-shot"),
                            "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.log\"; done\n"
                            "for last in \"$@\"; do :; done\n"
                            "printf 'PNG' > \"$last\"\n");
        // The script needs the execute permission to be started and the read permission because sh
        // has to read it.
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    QStringList loggedArguments() const
    {
        QFile log(program + QStringLiteral(".log"));
        // No log means that the program never ran or had no arguments; both give an empty list.
        if (!log.open(QIODevice::ReadOnly))
            return {};
        // Splitting only at line ends keeps spaces inside an argument. Skipping empty parts drops
        // the piece after the last line end, but would also hide an empty argument.
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    test::TempRoot dir;
    QString program;
};

// before holds the arguments expected ahead of the output path. It is empty for the full screen,
// where the path is the only argument.
struct ModeCase {
    const char* name;
    CaptureMode mode;
    QStringList before;
};

class CommandArguments : public CommandTool, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CommandArguments, ModeArgumentsThenThePathAsOneArgument)
{
    // After the program come the argument lists for area, full screen and window, in that order.
    // The three cases below expect exactly these.
    CommandScreenshotTool tool({program, {QStringLiteral("-i")}, {}, {QStringLiteral("-i"), QStringLiteral("-W")}});
    // The spaces, the semicolon and $HOME would be split or expanded by a shell. Passed as one
    // argument, the name must come back from the log unchanged on a single line.
    const QString out = dir.file(QStringLiteral("Screenshot 2026-03-03 at 09.05.07; rm -rf $HOME.png"));
    std::optional<Status> ended;
    ASSERT_TRUE(tool.start(GetParam().mode, out, [&](const Status& s) { ended = s; }).ok());
    ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
    EXPECT_TRUE(ended->ok());
    EXPECT_EQ(loggedArguments(), GetParam().before + QStringList{out});
    EXPECT_TRUE(QFile::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandArguments,
                         ::testing::Values(ModeCase{"Area", CaptureMode::area, {QStringLiteral("-i")}},
                                           ModeCase{"FullScreen", CaptureMode::fullScreen, {}},
                                           ModeCase{"Window", CaptureMode::window,
                                                    {QStringLiteral("-i"), QStringLiteral("-W")}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTool, ProgramThatDoesNotExistCannotStart)
{
    CommandScreenshotTool tool({dir.file(QStringLiteral("no-such-tool")), {}, {}, {}});
    bool called = false;
    // A program that cannot be started is reported by the returned status alone. The callback must
    // stay silent, or the caller would hear of the same failure twice.
    EXPECT_FALSE(tool.start(CaptureMode::area, dir.file(QStringLiteral("x.png")), [&](const Status&) { called = true; }).ok());
    EXPECT_FALSE(called);
}

TEST(ScreenshotCommands, MaimComesFirstAndSelectsInteractively)
{
    const auto& commands = knownScreenshotCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().program, QStringLiteral("maim"));
    // The path is added after the arguments of the mode: area gives "-s" and then the path, full
    // screen the path alone.
    EXPECT_EQ(commands.front().arguments(CaptureMode::area, QStringLiteral("/p.png")),
              (QStringList{QStringLiteral("-s"), QStringLiteral("/p.png")}));
    EXPECT_EQ(commands.front().arguments(CaptureMode::fullScreen, QStringLiteral("/p.png")),
              QStringList{QStringLiteral("/p.png")});
}

// Without an answering screenshot portal the installed command takes the
// capture; without either, starting says that no tool is available.
class PortalFallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The connection is tested first, then the interface pointer, before it is used to ask
        // about the name. Skipping in SetUp also keeps the test body from running.
        if (bus.isConnected() && bus.interface()
            && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value())
            GTEST_SKIP() << "a screenshot portal is running here";
        busConnected = bus.isConnected();
    }
    bool busConnected = false;
};

TEST_F(PortalFallback, InstalledCommandTakesEveryCapture)
{
    auto owned = std::make_unique<FakeTool>();
    FakeTool* fallback = owned.get();
    PortalScreenshotTool tool(std::move(owned));
    ASSERT_TRUE(tool.start(CaptureMode::window, QStringLiteral("/p/1.png"), [](const Status&) {}).ok());
    // A successful start does not say which tool took the capture. With a session bus the portal
    // may have to fail first, so the fallback's run is waited for.
    ASSERT_TRUE(waitFor([&] { return fallback->runs.size() == 1; }));
    EXPECT_EQ(fallback->runs[0].mode, CaptureMode::window);
    EXPECT_EQ(fallback->runs[0].path, QStringLiteral("/p/1.png"));
    ASSERT_TRUE(tool.start(CaptureMode::area, QStringLiteral("/p/2.png"), [](const Status&) {}).ok());
    ASSERT_TRUE(waitFor([&] { return fallback->runs.size() == 2; }));
}

TEST_F(PortalFallback, NoToolAtAllIsAnError)
{
    PortalScreenshotTool tool(nullptr);
    std::optional<Status> ended;
    const Status started = tool.start(CaptureMode::area, QStringLiteral("/p/1.png"), [&](const Status& s) { ended = s; });
    // Both ways of failing are accepted: an accepted start that ends later with an error through
    // the callback, or a refusal at once, in which case the callback must not have been called.
    if (started.ok()) {
        // With a session bus the portal is asked first and fails later.
        ASSERT_TRUE(busConnected);
        ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
        EXPECT_FALSE(ended->ok());
    } else {
        EXPECT_FALSE(ended.has_value());
        EXPECT_TRUE(started.error().message.startsWith(QLatin1String("No screenshot tool is available")));
    }
}

// The request object of a fake portal's request: hears Close.
class FakePortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    FakePortalRequest(QString path, QStringList& closed, QObject* parent)
        : QObject(parent), m_path(std::move(path)), m_closed(closed)
    {
    }
public Q_SLOTS:
    // The slot's name is the D-Bus method name, because the object is exported by its slots, so
    // the capital letter matters. The list belongs to the FakePortal, where the tests read it.
    void Close() { m_closed << m_path; }

private:
    QString m_path;
    QStringList& m_closed;
};

// A stand-in for the desktop's screenshot portal on the session bus. By
// default it answers each request with a file through the Response signal;
// it can also write that file only when asked (as a portal saving into the
// pictures folder does), never answer the call at all, or acknowledge the
// call and then never send the capture.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    enum class Answer { capture, never, acknowledgeOnly };
    FakePortal(QString file, Answer answer = Answer::capture) : m_file(std::move(file)), m_answer(answer) {}
    // One entry is added per request, before the answer is chosen, so its length also counts
    // requests that never get a reply.
    QList<bool> interactive;
    QStringList closed;                // request objects the caller closed
    std::optional<QByteArray> writeOnRequest;
    QDBusConnection bus{QString()}; // the connection it is served on

public Q_SLOTS:
    // Qt fills the trailing QDBusMessage with the incoming call, and it is not part of the D-Bus
    // signature. Callers send only the string and the options.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message)
    {
        interactive << options.value(QStringLiteral("interactive")).toBool();
        // The request path is built from the caller's unique name and its token. ":1.42" loses its
        // colon and becomes "1_42", so token "t" gives ".../request/1_42/t". A caller can work
        // this out beforehand and listen there before the reply arrives.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        if (m_answer == Answer::never) {
            // Without the delayed reply, Qt would send the empty return value back as the answer.
            message.setDelayedReply(true); // and no reply ever comes
            return {};
        }
        auto* request = new FakePortalRequest(path, closed, this);
        // The object is registered before the reply goes out, so a caller that knows the path can
        // already call Close on it.
        bus.registerObject(path, request, QDBusConnection::ExportAllSlots);
        if (m_answer == Answer::acknowledgeOnly)
            return QDBusObjectPath(path);
        if (writeOnRequest) {
            QFile file(m_file);
            if (file.open(QIODevice::WriteOnly))
                file.write(*writeOnRequest);
        }
        // Copied as values, because the timer's function runs after this call has returned and the
        // message reference is no longer valid.
        const QString to = message.service();
        const QString uri = QUrl::fromLocalFile(m_file).toString();
        // A zero timer fires only once control is back in the event loop, so the reply with the
        // request path is sent before the Response signal. With this as context, nothing fires
        // after the portal is destroyed.
        QTimer::singleShot(0, this, [this, path, to, uri] {
            QDBusMessage response = QDBusMessage::createTargetedSignal(
                to, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            // The code must be unsigned to match the signal's signature, hence 0u. Zero means
            // success, and the map carries the file as a URI.
            response << 0u << QVariantMap{{QStringLiteral("uri"), uri}};
            bus.send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QString m_file;
    Answer m_answer;
};

// Owns the portal's name and object on the session bus while it lives, on a
// connection of its own, as a portal in another process would.
class PortalOnTheBus {
public:
    explicit PortalOnTheBus(FakePortal& portal)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-screenshot-portal")))
    {
        portal.bus = m_bus;
        // The checks stop at the first failure. If another process already owns the name,
        // registered stays false and the test is skipped.
        registered = m_bus.isConnected() && m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))
                     && m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                             QDBusConnection::ExportAllSlots);
    }
    ~PortalOnTheBus()
    {
        // Unregistering the whole tree also removes the request objects exported below this path.
        // The name is given up explicitly because m_bus and the portal's own copy still hold the
        // connection at this point.
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screenshot-portal"));
    }
    bool registered = false;

private:
    QDBusConnection m_bus;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself.
#define KOVI_NEEDS_PORTAL_BUS(onBus)                                                                                 \
    if (!QDBusConnection::sessionBus().isConnected())                                                                \
        GTEST_SKIP() << "needs a session bus (dbus-run-session)";                                                    \
    if (!(onBus).registered)                                                                                         \
        GTEST_SKIP() << "a screenshot portal is running here"

// What a capture through the tool wrote to out, once it ended well (else
// empty, with the test failed).
QByteArray capturedBytes(PortalScreenshotTool& tool, CaptureMode mode, const QString& out)
{
    std::optional<Status> ended;
    // A refused start short-circuits the wait, so the helper does not sit out a callback that will
    // not come.
    if (!tool.start(mode, out, [&](const Status& s) { ended = s; }).ok() || !waitFor([&] { return ended.has_value(); })) {
        ADD_FAILURE() << "the capture did not end";
        return {};
    }
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns bytes.
    EXPECT_TRUE(ended->ok());
    QFile copy(out);
    EXPECT_TRUE(copy.open(QIODevice::ReadOnly));
    return copy.readAll();
}

TEST(Portal, AnsweredCaptureIsCopiedToTheOutputPath)
{
    test::TempRoot dir;
    const QString portalFile = dir.write(QStringLiteral("portal shot.png"), pngBytes(7, 7));
    FakePortal portal(portalFile);
    // Created after the portal and so destroyed before it, which takes the object off the bus
    // while it still exists.
    PortalOnTheBus onBus(portal);
    KOVI_NEEDS_PORTAL_BUS(onBus);

    // Without a fallback, the bytes can only have come through the portal.
    PortalScreenshotTool tool(nullptr);
    EXPECT_EQ(capturedBytes(tool, CaptureMode::area, dir.file(QStringLiteral("Screenshot.png"))), pngBytes(7, 7));
    EXPECT_TRUE(QFile::exists(portalFile)); // a file outside the pictures folder is left alone

    EXPECT_FALSE(capturedBytes(tool, CaptureMode::fullScreen, dir.file(QStringLiteral("Full.png"))).isEmpty());
    // An area capture asks for the portal's interactive dialog, a full screen capture does not.
    EXPECT_EQ(portal.interactive, (QList<bool>{true, false}));
}

// The portal saves its capture into the pictures folder; Kovi removes that
// copy once it has the image, but never a file the person kept there.
struct PicturesCase {
    const char* name;
    bool writtenByThePortal; // else it was there an hour before the request
    bool expectRemoved;
};

class PortalCopy : public ::testing::TestWithParam<PicturesCase> {};

TEST_P(PortalCopy, OnlyTheFileMadeForTheRequestIsRemoved)
{
    test::TempRoot home;
    const QString pictures = home.file(QStringLiteral("Pictures/Screenshots"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QDir().mkpath(home.file(QStringLiteral("config")));
    // Qt reads the pictures folder from this file, so the test works inside its temporary home and
    // not in the real pictures folder.
    home.write(QStringLiteral("config/user-dirs.dirs"),
               "XDG_PICTURES_DIR=\"" + QFile::encodeName(home.file(QStringLiteral("Pictures"))) + "\"\n");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.file(QStringLiteral("config"))));
    // The guard also restores the variable when an assertion or a skip leaves the test early.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
    // Makes sure the redirection took effect before anything is captured, since this test is about
    // removing files.
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), home.file(QStringLiteral("Pictures")));

    const QString shot = pictures + QStringLiteral("/Screenshot from 2026-03-03 09-05-07.png");
    FakePortal portal(shot);
    if (GetParam().writtenByThePortal) {
        portal.writeOnRequest = pngBytes(5, 5);
    } else {
        home.write(QStringLiteral("Pictures/Screenshots/Screenshot from 2026-03-03 09-05-07.png"), pngBytes(5, 5));
        QFile kept(shot);
        // Opened for reading and writing because WriteOnly alone would truncate the image. The
        // file has to be open for its time to be set.
        ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
        // Name, folder and content match the other case. What differs is that this file was there
        // before the request, with a modification time 3600 seconds back.
        ASSERT_TRUE(kept.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    PortalOnTheBus onBus(portal);
    KOVI_NEEDS_PORTAL_BUS(onBus);

    PortalScreenshotTool tool(nullptr);
    EXPECT_EQ(capturedBytes(tool, CaptureMode::area, home.file(QStringLiteral("Screenshot.png"))), pngBytes(5, 5));
    // The capture succeeds in both cases; only the fate of the portal's file differs.
    EXPECT_EQ(QFile::exists(shot), !GetParam().expectRemoved);
}

INSTANTIATE_TEST_SUITE_P(Portal, PortalCopy,
                         ::testing::Values(PicturesCase{"WrittenForTheRequest", true, true},
                                           PicturesCase{"KeptThereBefore", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A portal that does not answer ends the request after its timeout: with a
// fallback, the fallback takes the capture; without one, the capture ends
// with an error that says why. A dialog left up is closed.
struct SilenceCase {
    const char* name;
    FakePortal::Answer answer;
    // The first value limits the wait for the portal's reply to the call, the second the wait for
    // the capture after that reply.
    PortalTimeouts timeouts;
    const char* why;
    bool closesTheDialog;
};

class PortalSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(PortalSilence, TimesOutAndFallsBack)
{
    using namespace std::chrono_literals;
    FakePortal portal(QString(), GetParam().answer);
    PortalOnTheBus onBus(portal);
    KOVI_NEEDS_PORTAL_BUS(onBus);

    auto owned = std::make_unique<FakeTool>();
    FakeTool* fallback = owned.get();
    PortalScreenshotTool withFallback(std::move(owned), GetParam().timeouts);
    bool finishedByPortal = false;
    ASSERT_TRUE(withFallback.start(CaptureMode::window, QStringLiteral("/p/1.png"),
                                   [&](const Status&) { finishedByPortal = true; }).ok());
    // The fallback's run can appear only after the portal's timeout has passed, so it is waited
    // for.
    ASSERT_TRUE(waitFor([&] { return fallback->runs.size() == 1; }));
    EXPECT_EQ(fallback->runs[0].mode, CaptureMode::window);
    EXPECT_EQ(fallback->runs[0].path, QStringLiteral("/p/1.png"));
    EXPECT_FALSE(finishedByPortal) << "the fallback ends the capture";
    // The caller's callback was handed on to the fallback. It must not fire at the timeout, and it
    // fires directly when the fallback ends, with no further wait.
    fallback->runs[0].finished(Status::success());
    EXPECT_TRUE(finishedByPortal);
    // Only an acknowledged request has an object that can be closed. The portal that never replies
    // returns before creating one.
    if (GetParam().closesTheDialog)
        EXPECT_TRUE(waitFor([&] { return portal.closed.size() == 1; }));
    // A slow portal is asked again the next time.
    ASSERT_TRUE(withFallback.start(CaptureMode::area, QStringLiteral("/p/3.png"), [](const Status&) {}).ok());
    ASSERT_TRUE(waitFor([&] { return fallback->runs.size() == 2; }));
    // Two entries show that the second capture went to the portal again, although the first one
    // timed out.
    EXPECT_EQ(portal.interactive.size(), 2);

    // Without a fallback the timeout has to reach the caller as an error. The start itself still
    // succeeds, because the request is only pending then.
    PortalScreenshotTool alone(nullptr, GetParam().timeouts);
    std::optional<Status> ended;
    ASSERT_TRUE(alone.start(CaptureMode::area, QStringLiteral("/p/2.png"), [&](const Status& s) { ended = s; }).ok());
    ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
    ASSERT_FALSE(ended->ok());
    EXPECT_TRUE(ended->error().message.startsWith(QLatin1String(GetParam().why))) << ended->error().message.toStdString();
    EXPECT_TRUE(ended->error().message.contains(QLatin1String("no other screenshot tool")));
}

// Each case sets one timeout to 100 milliseconds, shown as 0.1 seconds in the message, and the
// other to an hour, so only the one under test can expire.
INSTANTIATE_TEST_SUITE_P(
    Portal, PortalSilence,
    ::testing::Values(
        SilenceCase{"NeverAcknowledges", FakePortal::Answer::never, {std::chrono::milliseconds(100), std::chrono::hours(1)},
                    "The screenshot portal did not answer within 0.1 seconds", false},
        SilenceCase{"NeverSendsTheCapture", FakePortal::Answer::acknowledgeOnly,
                    {std::chrono::hours(1), std::chrono::milliseconds(100)},
                    "The screenshot portal did not send the screenshot within 0.1 seconds", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole road with the real image import into a library.
class CaptureIntoLibrary : public test::IntakeLibrary {};

TEST_F(CaptureIntoLibrary, ScreenshotBecomesAnImageClip)
{
    auto owned = std::make_unique<FakeTool>();
    FakeTool* fake = owned.get();
    std::vector<Pill> pills;
    ManualClock clock;
    // Declared after the pills and the clock, so it is destroyed before the things its callbacks
    // use.
    ScreenCapture capture(
        std::move(owned),
        [this](const QString& path) {
            return importImageFile(path, pipe(), ImportContext{});
        },
        [&](const QString& m, const QString& s) { pills.push_back({m, s}); }, clock);
    capture.captureScreen(CaptureMode::fullScreen);
    ASSERT_EQ(fake->runs.size(), 1u);
    {
        // The extra block closes the file before the run is finished, so the import reads the
        // complete image.
        QFile file(fake->runs[0].path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(10, 6));
    }
    fake->runs[0].finished(Status::success());
    ASSERT_TRUE(waitFor([&] { return !pills.empty(); }));
    EXPECT_EQ(pills.front().message, QStringLiteral("Screenshot saved to Kovi"));
    ASSERT_EQ(clips().size(), 1);
    EXPECT_TRUE(clips().first()->title().value_or(QString()).startsWith(QLatin1String("Screenshot ")));
    // An empty folder shows that the capture file was removed once the library had its clip.
    EXPECT_TRUE(QDir(capture.folder()).isEmpty());
}

} // namespace

// --- On a real X display, with the installed screenshot tool ------------------
// Runs only with the xcb platform (for instance under Xvfb).

namespace {

class X11Capture : public test::IntakeLibrary {};

TEST_F(X11Capture, FullScreenWithTheInstalledToolBecomesAClip)
{
    // The platform is compared first, so the installed command is looked up only under xcb. Either
    // one missing skips the test.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !installedScreenshotCommand())
        GTEST_SKIP() << "needs an X11 display, the xcb platform and a screenshot tool such as maim";
    std::vector<Pill> pills;
    ManualClock clock;
    ScreenCapture capture(
        defaultScreenshotTool(),
        [this](const QString& path) {
            return importImageFile(path, pipe(), ImportContext{});
        },
        [&](const QString& m, const QString& s) { pills.push_back({m, s}); }, clock);
    capture.captureScreen(CaptureMode::fullScreen);
    // No run is finished by hand here: the real tool writes the file and ends by itself, and the
    // pill is the first sign of it.
    ASSERT_TRUE(waitFor([&] { return !pills.empty(); }));
    EXPECT_EQ(pills.front().message, QStringLiteral("Screenshot saved to Kovi"));
    ASSERT_EQ(clips().size(), 1);
    EXPECT_TRUE(QDir(capture.folder()).isEmpty());
}

} // namespace

#include "ScreenCaptureTests.moc"
