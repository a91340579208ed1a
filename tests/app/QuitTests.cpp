// Quitting while an import of many files runs, through the core services as
// the application makes and ends them: the imports not begun are dropped
// instead of waited for, those under way end, and every clip that was saved
// is whole (the library check passes).
#include "app/CoreServices.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

// Gives -1 when the fetch fails, so a failed read never looks like an empty library: the wait
// below goes on, and its ASSERT_GE fails if no read succeeds in time.
int clipCount(os::Context& ctx)
{
    auto clips = ctx.fetch<store::Clip>();
    return clips.ok() ? int(clips.value().size()) : -1;
}

} // namespace

TEST(Quit, AnImportOfManyFilesIsCutShortAndWhatWasSavedStaysWhole)
{
    // Must be large enough that imports are still waiting when the first clip is saved, or the
    // EXPECT_LT on the saved count fails.
    constexpr int kFiles = 200;
    kovi::test::TempRoot root;
    const QString library = root.file(QStringLiteral("lib"));
    QDir().mkpath(root.file(QStringLiteral("in")));
    QStringList files;
    for (int i = 0; i < kFiles; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        // 7 and 360 share no factor, so the 200 hues all differ: file 51 gets 357, file 52 wraps
        // round to 4.
        image.fill(QColor::fromHsv((i * 7) % 360, 180, 200));
        files.append(root.file(QStringLiteral("in/photo-%1.jpg").arg(i)));
        ASSERT_TRUE(image.save(files.back(), "JPEG", 90));
    }

    auto defaults = Defaults::inMemory();
    SystemClock clock;
    Events events;
    web::PinnedHostProxy proxy(web::HostResolver::system());
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    int saved = 0;
    {
        // This scope closes the library before the separate check process opens the same folder.
        store::PersistenceController persistence({library, {}, {}}, *defaults, clock);
        ASSERT_TRUE(persistence.open().ok());
        os::Context& ctx = persistence.mainContext();
        {
            // Declared after persistence and in an inner scope, so the services are destroyed
            // while the store they were given still exists.
            app::CoreServices services({persistence, fetch, *defaults, clock, events});
            for (const QString& file : files)
                services.ingestHost.importFiles({file}, std::nullopt, {});
            QDeadlineTimer deadline(60000);
            // Stops at the first saved clip, not the last, so that the drain comes in the middle
            // of the import.
            while (clipCount(ctx) < 1 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ASSERT_GE(clipCount(ctx), 1);
            services.drain(); // what quitting does before the services go
        }
        QCoreApplication::processEvents();
        // Counted here because ctx belongs to persistence, which ends with this scope.
        saved = clipCount(ctx);
    }
    EXPECT_LT(saved, kFiles) << "the imports not begun were dropped";

    QProcess check;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVI_STORAGE_ROOT"), library);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    check.setProcessEnvironment(env);
    check.start(QStringLiteral(KOVI_BINARY), {QStringLiteral("check-library")});
    // Also false if the program could not start; the exit code means something only after a
    // finished run.
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}
