// Every capture door of the running app reaches the one screen capture and
// clipboard save: the window's Capture menu, the tray menu, the hot keys and
// the `kovi capture …` / `kovi save-clipboard` commands (the desktop file's
// actions run those commands; the session bus reaches the same intents).
// Only the desktop's screenshot tool is faked. And `kovi save FILE` keeps
// the file's own name as the clip's title.
#include "Fakes.h"
#include "ImageBytes.h"
#include "app/BrimvaleApp.h"
#include "app/ClipboardMonitor.h"
#include "app/CoreServices.h"
#include "app/IntentHost.h"
#include "app/MenuBarModel.h"
#include "capture/HotKeyCenter.h"
#include "integration/IntentCommand.h"
#include "integration/OpenRequest.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "search/SearchServices.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::app;

namespace {

// The desktop's screenshot tool: records the mode asked for and, unless the
// person "cancels", writes a PNG where it was told to.
class FakeScreenshotTool final : public ScreenshotTool {
public:
    explicit FakeScreenshotTool(QList<CaptureMode>& modes, const bool& cancel) : m_modes(modes), m_cancel(cancel) {}
    Status start(CaptureMode mode, const QString& outputPath, Finished finished) override
    {
        m_modes << mode;
        if (!m_cancel) {
            QFile file(outputPath);
            if (file.open(QIODevice::WriteOnly))
                file.write(kovi::app::test::imageBytes());
        }
        finished(Status::success());
        return Status::success();
    }

private:
    QList<CaptureMode>& m_modes;
    const bool& m_cancel;
};

struct RunningKovi {
    kovi::test::TempRoot root;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    SystemClock clock;
    Events events;
    integration::OpenRequest openRequest{events};
    store::PersistenceController persistence{{root.file("lib"), {}, {}}, *defaults, clock};
    web::PinnedHostProxy proxy{web::HostResolver::system()};
    web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    QList<CaptureMode> modes;
    bool cancel = false;
    std::unique_ptr<CoreServices> services;
    std::unique_ptr<search::SearchServices> search;
    std::unique_ptr<IntentHost> intents;
    int fronts = 0;

    RunningKovi()
    {
        // The models folder is the storage root's: a test root of its own.
        qputenv("KOVI_STORAGE_ROOT", QFile::encodeName(root.file("lib")));
        CoreServices::Sources sources;
        sources.screenshotTool = [this] { return std::make_unique<FakeScreenshotTool>(modes, cancel); };
        services = std::make_unique<CoreServices>(CoreServices::Environment{persistence, fetch, *defaults, clock, events},
                                                  sources);
        search = std::make_unique<search::SearchServices>(persistence.container(), clock,
                                                          services->analysisHost.clipModel(), services->language);
        intents = std::make_unique<IntentHost>(*services, *search, clock, openRequest, [this] { ++fronts; });
    }

    // Runs a `kovi …` command line in this Kovi: its output and exit status.
    integration::IntentOutput command(const QStringList& args)
    {
        const auto parsed = integration::parseIntentCommand(args, root.path());
        EXPECT_TRUE(parsed && parsed->error.isEmpty()) << args.join(' ').toStdString();
        std::optional<QByteArray> answer;
        EXPECT_TRUE(intents->answer(parsed->call.toJson(), [&](const std::optional<QByteArray>& bytes) { answer = bytes; }));
        QDeadlineTimer deadline(20000);
        while (!answer && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(answer.has_value()) << "no answer to " << args.join(' ').toStdString();
        const auto result = answer ? integration::IntentResult::fromJson(*answer) : std::nullopt;
        return integration::intentOutput(*parsed, result.value_or(integration::IntentResult{}));
    }

    QStringList titles()
    {
        auto clips = persistence.mainContext().fetch<store::Clip>();
        QStringList out;
        if (clips.ok())
            for (store::Clip* clip : clips.value())
                out << clip->title().value_or(QString());
        out.sort();
        return out;
    }

    bool waitForClips(qsizetype count)
    {
        QDeadlineTimer deadline(20000);
        while (titles().size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return titles().size() >= count;
    }
};

} // namespace

TEST(CaptureDoors, CommandsTakeTheScreenshotAndExitAsTheOtherIntents)
{
    RunningKovi kovi;
    ASSERT_TRUE(kovi.persistence.isOpen());
    const auto area = kovi.command({"capture", "area"});
    EXPECT_EQ(area.status, 0) << area.err.toStdString();
    EXPECT_EQ(area.out, QStringLiteral("Screenshot saved to Kovi.\n"));
    ASSERT_EQ(kovi.titles().size(), 1);
    EXPECT_TRUE(kovi.titles().first().startsWith(QStringLiteral("Screenshot "))) << "named as the tray's captures";

    EXPECT_EQ(kovi.command({"capture", "fullscreen"}).status, 0);
    kovi.cancel = true;
    const auto cancelled = kovi.command({"capture", "window"});
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.err, QStringLiteral("No screenshot was taken.\n"));
    EXPECT_EQ(kovi.modes, (QList<CaptureMode>{CaptureMode::area, CaptureMode::fullScreen, CaptureMode::window}));
    EXPECT_EQ(kovi.titles().size(), 2);
}

TEST(CaptureDoors, SaveClipboardSavesWhatTheClipboardHoldsAndSaysWhenNothing)
{
    RunningKovi kovi;
    QGuiApplication::clipboard()->clear();
    const auto nothing = kovi.command({"save-clipboard"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, QStringLiteral("Nothing to save on the clipboard.\n"));

    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), kovi::app::test::imageBytes());
    QGuiApplication::clipboard()->setMimeData(data);
    const auto saved = kovi.command({"save-clipboard"});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    EXPECT_EQ(saved.out, QStringLiteral("Saved to Kovi.\n"));
    ASSERT_EQ(kovi.titles().size(), 1);
    EXPECT_TRUE(kovi.titles().first().startsWith(QStringLiteral("Pasted Image "))) << "never a random id";
    QGuiApplication::clipboard()->clear();
}

TEST(CaptureDoors, TheMenusAndTheHotKeyReachTheScreenCapture)
{
    RunningKovi kovi;
    // The window's Capture menu.
    kovi::app::test::FakeServices fakes;
    kovi::app::test::FakeShell shell;
    kovi::app::test::FakeClipboard clipboard;
    AppRoles roles{fakes, fakes, fakes, fakes, fakes, kovi.services->capture, fakes, fakes};
    BrimvaleApp app(roles, kovi.openRequest, *kovi.defaults, kovi.clock, shell, clipboard, {"1", "", ""});
    app.captureScreen(QStringLiteral("window"));
    EXPECT_EQ(app.hotKeyText(QStringLiteral("captureArea")), QStringLiteral("Super+Ctrl+S"));

    // The tray menu.
    ClipboardMonitor monitor(clipboard, kovi.services->ingestHost, kovi.clock);
    MenuBarModel tray(kovi.services->capture, kovi.services->library, kovi.openRequest, monitor, [] {});
    tray.trigger(MenuBarModel::Item::captureFullscreen);

    // A press of the area hot key.
    kovi.services->capture.hotKeys().perform(capture::HotKeyCenter::Action::captureArea);

    EXPECT_EQ(kovi.modes, (QList<CaptureMode>{CaptureMode::window, CaptureMode::fullScreen, CaptureMode::area}));
    EXPECT_TRUE(kovi.waitForClips(3));
}

// `kovi save FILE` (and the bus SaveFiles and the desktop action, which end
// in the same intent) keeps the file's name as the clip's title, as `kovi
// add` does; two files of one name both arrive.
TEST(CaptureDoors, SavedFilesKeepTheirOwnNamesAsTitles)
{
    RunningKovi kovi;
    const QString photo = kovi.root.write("holiday photo.png", kovi::app::test::imageBytes());
    QImage other(9, 5, QImage::Format_RGB32);
    other.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(kovi.root.file("elsewhere")));
    const QString sameName = kovi.root.file("elsewhere/holiday photo.png");
    ASSERT_TRUE(other.save(sameName, "PNG"));
    const auto saved = kovi.command({"save", photo, sameName});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    EXPECT_EQ(saved.out, QStringLiteral("Saved 2 items to Kovi.\n"));
    EXPECT_EQ(kovi.titles(), (QStringList{"holiday photo", "holiday photo 2"}));
}
