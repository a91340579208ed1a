// Quitting with a long job under way: the application's core services (as
// the running Kovi makes them) on a library of photos, one job started, and
// the time from quitting (what Ctrl+Q does once the windows are gone: the
// imports drained, the services ended in order) to their end. The jobs: an
// import of the photos, their analysis, and the CLIP vector backfill with
// the label vectors once the model arrives. The floor is the same quit with
// nothing running. After each quit the library goes through
// `kovi check-library`: what was saved must be whole.
//
//   kovi_bench_quit [--files 200] [--rounds 5]
//
// Goal: at most 2 s at the 95th percentile for every job. Fails when a job
// did not start (nothing measured) or the library check fails.
#include "analysis/ClipAnalyzer.h"
#include "app/CoreServices.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/ClipModelFixture.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace kovi;

namespace {

enum class Job { none, import, analysis, backfill };

const char* jobName(Job job)
{
    switch (job) {
    case Job::none: return "nothing running (floor)";
    case Job::import: return "an import of the photos";
    case Job::analysis: return "analysis of the photos";
    case Job::backfill: return "CLIP backfill and label vectors";
    }
    return "";
}

// 2 MP photos with shapes and noise, so that decoders and encoders have work.
QStringList makePhotos(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/photo-%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        files.append(path);
        if (QFile::exists(path))
            continue;
        QRandomGenerator rng(quint32(i + 1));
        QImage image(1632, 1224, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(int(rng.bounded(360)), 180, 200));
        QPainter painter(&image);
        for (int s = 0; s < 30; ++s) {
            painter.setBrush(QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(256)), int(rng.bounded(256))));
            painter.drawEllipse(QPointF(rng.bounded(image.width()), rng.bounded(image.height())), rng.bounded(200.0),
                                rng.bounded(200.0));
        }
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 48));
        painter.drawText(QPointF(80, 200), QStringLiteral("Quarterly board %1").arg(i));
        painter.end();
        image.save(path, "JPEG", 88);
    }
    return files;
}

bool libraryIsSound(const QString& storage)
{
    QProcess check;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVI_STORAGE_ROOT"), storage);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    check.setProcessEnvironment(env);
    check.start(QStringLiteral(KOVI_EXECUTABLE), {QStringLiteral("check-library")});
    if (!check.waitForFinished(120000) || check.exitCode() != 0) {
        std::fprintf(stderr, "kovi check-library: %s%s\n", check.readAllStandardOutput().constData(),
                     check.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int clipCount(os::Context& ctx)
{
    auto clips = ctx.fetch<store::Clip>();
    return clips.ok() ? int(clips.value().size()) : 0;
}

// One round: a fresh library, the services, the job, the quit. The quit's
// milliseconds; nothing when the job did not start or the library is unsound.
std::optional<double> quitOnce(Job job, const QStringList& photos, const QString& weights)
{
    QTemporaryDir dir;
    const QString storage = dir.filePath(QStringLiteral("library"));
    QDir().mkpath(storage);
    auto defaults = Defaults::inMemory();
    defaults->setValue(SettingsKey::HasOnboarded, job == Job::backfill);
    SystemClock clock;
    Events events;
    web::PinnedHostProxy proxy(web::HostResolver::system());
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    double quitMs = -1;
    {
        store::PersistenceController persistence({storage, {}, {}}, *defaults, clock);
        if (!persistence.open().ok())
            return std::nullopt;
        os::Context& ctx = persistence.mainContext();
        if (job == Job::analysis || job == Job::backfill) {
            // Clips saved earlier, their files in the library; for the
            // backfill tagged without the model and with no vector yet.
            for (const QString& photo : photos) {
                const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpeg");
                QFile::copy(photo, QDir(storage).filePath(name));
                auto* clip = ctx.insert<store::Clip>();
                clip->setId(QUuid::createUuid());
                clip->setKind(store::ClipKind::Image);
                clip->setTitle(QFileInfo(photo).baseName());
                clip->setFileName(name);
                if (job == Job::backfill)
                    clip->setTaggedBy(QStringLiteral("vision"));
            }
            if (!ctx.save().ok())
                return std::nullopt;
        }
        if (job == Job::backfill && !bench::installClipModel(storage, weights))
            return std::nullopt;

        std::optional<app::CoreServices> services(
            std::in_place, app::CoreServices::Environment{persistence, fetch, *defaults, clock, events});
        analysis::ClipAnalyzer& analyzer = services->analysisHost.analyzer();
        bool started = true;
        switch (job) {
        case Job::none:
            pumpUntil([] { return false; }, 300);
            break;
        case Job::import:
            for (const QString& photo : photos)
                services->ingestHost.importFiles({photo}, std::nullopt, {});
            started = pumpUntil([&] { return clipCount(ctx) >= 1; }, 60000);
            break;
        case Job::analysis: {
            auto clips = ctx.fetch<store::Clip>();
            for (store::Clip* clip : clips.ok() ? clips.value() : QList<store::Clip*>{})
                analyzer.reanalyzeClip(clip->objectID());
            started = pumpUntil([&] { return !services->progress.activeIDs().isEmpty(); }, 60000);
            pumpUntil([] { return false; }, 500);
            break;
        }
        case Job::backfill:
            started = pumpUntil([&] { return !services->progress.activeIDs().isEmpty(); }, 120000);
            pumpUntil([] { return false; }, 500);
            break;
        }
        if (!started) {
            std::fprintf(stderr, "%s: the job did not start\n", jobName(job));
            return std::nullopt;
        }
        QElapsedTimer quit;
        quit.start();
        services->drain();
        services.reset();
        quitMs = double(quit.nsecsElapsed()) / 1e6;
    }
    if (!libraryIsSound(storage))
        return std::nullopt;
    return quitMs;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"files", "photos in the library or the import", "count", "200"});
    parser.addOption({"rounds", "quits per job", "count", "5"});
    parser.process(app);
    const int files = std::max(1, parser.value("files").toInt());
    const int rounds = std::max(1, parser.value("rounds").toInt());

    const QString fixtures = QDir::tempPath() + QStringLiteral("/kovi-bench-quit");
    std::fprintf(stderr, "making %d photos…\n", files);
    const QStringList photos = makePhotos(fixtures + QStringLiteral("/photos-%1").arg(files), files);
    const QString weights = bench::randomClipCheckpoint(fixtures);
    if (weights.isEmpty())
        return 1;

    std::printf("Quitting with a job under way: %d photos (2 MP), %d rounds each, the services' end after the windows\n",
                files, rounds);
    bool met = true;
    for (const Job job : {Job::none, Job::import, Job::analysis, Job::backfill}) {
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            const auto quit = quitOnce(job, photos, weights);
            if (!quit) {
                std::fprintf(stderr, "%s: nothing measured\n", jobName(job));
                return 1;
            }
            ms.push_back(*quit);
        }
        const double p95 = percentile(ms, 0.95);
        met = met && (job == Job::none || p95 <= 2000);
        std::printf("  %-36s quit p50 %7.0f ms, p95 %7.0f ms, longest %7.0f ms%s\n", jobName(job), percentile(ms, 0.5),
                    p95, *std::max_element(ms.begin(), ms.end()), job == Job::none ? "" : "  (goal p95 <= 2000)");
    }
    std::printf("  every library passed kovi check-library\n");
    if (qEnvironmentVariableIsSet("KOVI_BENCH_SMOKE"))
        return 0;
    return met ? 0 : 2;
}
