// The library window on a real store, drawn on screen (run it under Xvfb):
//   kovi_bench_window_grid ROOT            time from start to the first painted grid
//   kovi_bench_window_grid ROOT --scroll   then flings through the whole grid, half
//                                           a second after it landed (--steps N: only
//                                           the first N steps; --flat-out: no 60 Hz pacing)
//   kovi_bench_window_grid ROOT --hold S   keeps the window open S seconds (screenshots)
//   kovi_bench_window_grid ROOT --scroll --analyses N
//                                           flings while N clips are analysed again
//                                           in the background (without CLIP or
//                                           language models), and checks the peak
//                                           RSS against 95 % of the image caches'
//                                           budgets plus 200 MB (exit 1 when over)
// ROOT is a library made by kovi_make_library (an empty folder gives an
// empty library: the start to compare with). The window is the product's
// LibraryView over the application's services, as `kovi` shows it. The
// scroll reports the live card delegates against the cards in view, the
// longest GUI-thread stall (goal: ≤ 16 ms), the longest GUI-thread event by
// CPU time and the peak RSS, and what the cards in view showed at each
// step's frame: their picture, only its blurred preview, or neither. The
// opening prints each phase from the process's start, and for a library
// larger than the first page, the longest GUI-thread event by CPU time until
// the whole list has landed.
#include "../support/GuiStallMeter.h"
#include "support/BackgroundAnalyses.h"
#include "support/GoalMargin.h"
#include "media/ImageStore.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/HeapArenas.h"
#include "platform/Events.h"
#include "store/Persistence.h"
#include "window/ClipImageProvider.h"
#include "window/ClipMemoryProvider.h"
#include "window/GridViewportModel.h"
#include "window/LibraryWindowModel.h"
#include "window/StartupTrace.h"
#include "window/WindowServices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Kovi_WindowPlugin)

using namespace kovi;
using namespace kovi::window;

namespace {

// The scrolling grid: the Flickable that has the cards' Repeater.
QQuickItem* findGrid(QQuickItem* root)
{
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        if (QByteArray(item->metaObject()->className()).startsWith("MasonryGrid"))
            return item;
    }
    return nullptr;
}

// Cards whose rectangle meets the viewport [top, top + height).
int cardsInView(const GridViewportModel& cards, double top, double height)
{
    int n = 0;
    for (int row = 0; row < cards.rowCount(); ++row) {
        const QModelIndex i = cards.index(row);
        const double y = cards.data(i, GridViewportModel::YRole).toDouble();
        const double h = cards.data(i, GridViewportModel::HeightRole).toDouble();
        if (y < top + height && y + h > top)
            ++n;
    }
    return n;
}

// "the image store's cache budgets: ... MB (held now ... MB)", card, uncropped, micro and detail.
double imageCacheBudgetMb(media::ImageStore& images)
{
    media::ImageCache* caches[] = {&images.cache(), &images.uncroppedCache(), &images.microCache(), &images.detailCache()};
    double budget = 0;
    for (media::ImageCache* c : caches)
        budget += c->totalCostLimit() / 1048576.0;
    return budget;
}

QByteArray cacheFigures(media::ImageStore& images)
{
    media::ImageCache* caches[] = {&images.cache(), &images.uncroppedCache(), &images.microCache(), &images.detailCache()};
    const char* names[] = {"card", "uncropped", "micro", "detail"};
    QByteArray out = "the image store's cache budgets";
    qint64 budget = 0, held = 0;
    for (int i = 0; i < 4; ++i) {
        out += QByteArray(i ? ", " : ": ") + names[i] + " " + QByteArray::number(caches[i]->totalCostLimit() / 1048576.0, 'f', 0)
            + " MB (holding " + QByteArray::number(caches[i]->totalCost() / 1048576.0, 'f', 1) + ")";
        budget += caches[i]->totalCostLimit();
        held += caches[i]->totalCost();
    }
    return out + "; " + QByteArray::number(budget / 1048576.0, 'f', 0) + " MB in all (holding "
        + QByteArray::number(held / 1048576.0, 'f', 1) + ")";
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Flings from the top to the bottom at the grid's top fling speed (6,000
// points a second, one step a frame at 60 Hz), one step per painted frame.
// Steps come at most at the display's 60 Hz, as on a screen whose swaps wait
// for its refresh; flat out, each step follows the last frame at once (Xvfb
// has no refresh to wait for), so the renderer never rests and the GUI thread
// waits for it at every frame.
class Fling : public QObject {
public:
    Fling(bench::MeteredApplication<QGuiApplication>& app, QQuickView& view, QQuickItem& grid,
          LibraryWindowModel& model, media::ImageStore& images, double stepPx, int maxSteps, bool flatOut)
        : m_app(app), m_view(view), m_grid(grid), m_model(model), m_images(images), m_step(stepPx),
          m_maxSteps(maxSteps), m_flatOut(flatOut)
    {
        m_app.resetMeters();
        m_cpuAtStart = bench::threadCpuNanoseconds();
        connect(&m_view, &QQuickWindow::frameSwapped, this, &Fling::onFrame, Qt::QueuedConnection);
        m_refresh.setTimerType(Qt::PreciseTimer);
        m_refresh.setSingleShot(true);
        connect(&m_refresh, &QTimer::timeout, this, &Fling::step);
        m_sinceFrame.start();
        m_sinceStep.start();
        m_sinceStart.start();
        m_view.update();
    }

private:
    static constexpr qint64 kRefreshNs = 1'000'000'000 / 60;

    void onFrame()
    {
        // Only the first frame after a step is its frame; animations draw others between steps.
        if (m_steps > 0 && m_awaitingFrame) {
            m_frameTimes.push_back(m_sinceFrame.nsecsElapsed() / 1e6);
            countPictures();
        }
        m_awaitingFrame = false;
        const qint64 untilRefreshNs = kRefreshNs - m_sinceStep.nsecsElapsed();
        if (m_flatOut || m_steps == 0 || untilRefreshNs <= 0)
            step();
        else
            m_refresh.start(int((untilRefreshNs + 999'999) / 1'000'000));
    }

    void step()
    {
        m_sinceStep.restart();
        const double bottom = m_grid.property("contentHeight").toDouble() - m_grid.height();
        const double y = m_grid.property("contentY").toDouble();
        if (y >= bottom || (m_maxSteps > 0 && m_steps >= m_maxSteps)) {
            report();
            QCoreApplication::quit();
            return;
        }
        QElapsedTimer step;
        step.start();
        m_grid.setProperty("contentY", std::min(y + m_step, bottom));
        m_stepTimes.push_back(step.nsecsElapsed() / 1e6);
        const int live = m_model.grid()->cards()->rowCount();
        m_maxLive = std::max(m_maxLive, live);
        m_liveSum += live;
        m_inViewSum += cardsInView(*m_model.grid()->cards(), m_grid.property("contentY").toDouble(), m_grid.height());
        ++m_steps;
        m_sinceFrame.restart();
        m_awaitingFrame = true;
        m_view.update();
    }

    // What the cards in view showed at a step's frame: their picture, only
    // the blurred preview, or neither (the placeholder colour); and for each
    // card, when it was first drawn, in view, and in view with its picture.
    // Notes have no picture.
    void countPictures()
    {
        const double top = m_grid.property("contentY").toDouble(), bottom = top + m_grid.height();
        auto* content = m_grid.property("contentItem").value<QQuickItem*>();
        if (!content)
            return;
        const double now = m_sinceStart.nsecsElapsed() / 1e6;
        for (QQuickItem* cell : content->childItems()) {
            if (!cell->property("uri").isValid())
                continue;
            const QString uri = cell->property("uri").toString();
            auto& seen = m_seen[uri];
            if (seen.first == 0)
                seen.first = now;
            if (!cell->isVisible() || cell->y() >= bottom || cell->y() + cell->height() <= top)
                continue;
            if (seen.inView == 0)
                seen.inView = now;
            // A dropped cell's media goes with it, so that a new cell at its address finds its own.
            QPointer<QQuickItem>& media = m_mediaOf[cell];
            if (!media) {
                for (QQuickItem* item : cell->findChildren<QQuickItem*>()) {
                    if (item->property("pictureShown").isValid()) {
                        media = item;
                        break;
                    }
                }
            }
            if (!media || media->property("isNote").toBool())
                continue;
            if (media->property("pictureShown").toBool()) {
                ++m_withPicture;
                if (seen.picture == 0)
                    seen.picture = now;
            } else if (media->property("microShown").toBool()) {
                ++m_withPreview;
            } else {
                ++m_withNeither;
            }
        }
    }

    // "longest, 99th percentile, steps over 16 ms" of a list of times.
    static QByteArray spread(std::vector<double> times)
    {
        if (times.empty())
            return "none";
        std::sort(times.begin(), times.end());
        const auto over = std::count_if(times.begin(), times.end(), [](double t) { return t > 16.0; });
        return QByteArray::number(times.back(), 'f', 2) + " ms longest, "
            + QByteArray::number(times[times.size() * 99 / 100], 'f', 2) + " ms at the 99th percentile, "
            + QByteArray::number(qlonglong(over)) + " over 16 ms";
    }

    void report() const
    {
        std::printf("scroll: %d steps of %.0f px through %.0f px (%d clips, %d columns), %s\n", m_steps, m_step,
                    m_grid.property("contentHeight").toDouble(), m_model.grid()->clipCount(), m_model.grid()->columnCount(),
                    m_flatOut ? "each step as soon as the last frame is shown" : "at most 60 steps a second");
        std::printf("  live card delegates: %.1f on average, %d at most; cards in view: %.1f on average\n",
                    double(m_liveSum) / std::max(m_steps, 1), m_maxLive, double(m_inViewSum) / std::max(m_steps, 1));
        const double shown = std::max<long long>(m_withPicture + m_withPreview + m_withNeither, 1);
        std::printf("  picture cards in view at a step's frame: %.1f %% with their picture, %.1f %% with only the "
                    "blurred preview, %.1f %% with neither\n",
                    100.0 * m_withPicture / shown, 100.0 * m_withPreview / shown, 100.0 * m_withNeither / shown);
        {
            std::vector<double> lead, late;
            for (const Seen& seen : m_seen) {
                if (seen.inView > 0)
                    lead.push_back(seen.inView - seen.first);
                if (seen.picture > 0)
                    late.push_back(seen.picture - seen.first);
            }
            std::sort(lead.begin(), lead.end());
            std::sort(late.begin(), late.end());
            auto at = [](const std::vector<double>& v, double q) { return v.empty() ? 0.0 : v[size_t(q * (v.size() - 1))]; };
            std::printf("  from a card's first frame to its coming into view: median %.0f ms; to its picture shown in view "
                        "(%zu cards): median %.0f ms, p90 %.0f ms\n",
                        at(lead, 0.5), late.size(), at(late, 0.5), at(late, 0.9));
        }
        std::printf("  GUI-thread stall in a scroll step (viewport update, delegates made and dropped): %s\n",
                    spread(m_stepTimes).constData());
        std::printf("  from a step to its frame shown: %s\n", spread(m_frameTimes).constData());
        std::printf("  longest GUI-thread event by CPU time: %.2f ms (event type %d to a %s); longest gap of a 1 ms "
                    "heartbeat: %.2f ms\n",
                    m_app.longestEventCpuMs(), m_app.longestEventType(), m_app.longestEventReceiver(),
                    m_app.longestHeartbeatGapMs());
        std::printf("  GUI-thread CPU time per step (moving, making and dropping cards, drawing): %.2f ms on average\n",
                    (bench::threadCpuNanoseconds() - m_cpuAtStart) / 1e6 / std::max(m_steps, 1));
        std::printf("  peak RSS: %.1f MB; %s\n", peakRssMb(), cacheFigures(m_images).constData());
    }

    bench::MeteredApplication<QGuiApplication>& m_app;
    QQuickView& m_view;
    QQuickItem& m_grid;
    LibraryWindowModel& m_model;
    media::ImageStore& m_images;
    double m_step;
    int m_maxSteps;
    bool m_flatOut;
    QTimer m_refresh;
    QElapsedTimer m_sinceFrame;
    QElapsedTimer m_sinceStep;
    bool m_awaitingFrame = false;
    qint64 m_cpuAtStart = 0;
    std::vector<double> m_stepTimes;
    std::vector<double> m_frameTimes;
    int m_steps = 0;
    int m_maxLive = 0;
    long long m_liveSum = 0;
    long long m_inViewSum = 0;
    QHash<QQuickItem*, QPointer<QQuickItem>> m_mediaOf;
    struct Seen { double first = 0, inView = 0, picture = 0; };
    QHash<QString, Seen> m_seen;
    QElapsedTimer m_sinceStart;
    long long m_withPicture = 0;
    long long m_withPreview = 0;
    long long m_withNeither = 0;
};

} // namespace

// "name ms (CPU time ms), ..." of the trace's marks.
QByteArray phaseList(const StartupTrace& trace)
{
    QByteArray out;
    for (const auto& m : trace.marks())
        out += QByteArray(out.isEmpty() ? "" : ", ") + m.phase + " " + QByteArray::number(m.ms, 'f', 0) + " ("
            + QByteArray::number(m.cpuMs, 'f', 0) + ")";
    return out;
}

int main(int argc, char** argv)
{
    shareHeapArenas(); // as kovi does
    StartupTrace trace(false);
    trace.mark("main entered");
    if (argc < 2) {
        std::fprintf(stderr, "usage: kovi_bench_window_grid ROOT [--scroll [--flat-out] [--analyses N]] [--step PX] [--steps N] [--hold SECONDS]\n");
        return 2;
    }
    qputenv("KOVI_STORAGE_ROOT", argv[1]);
    // The render loop is the one Qt picks for Kovi itself (threaded where
    // threaded OpenGL works, as under Xvfb); QSG_RENDER_LOOP=basic draws on
    // the GUI thread, so that the drawing's cost shows in its stalls too.
    const QStringList args = [&] {
        QStringList l;
        for (int i = 2; i < argc; ++i)
            l << QString::fromLocal8Bit(argv[i]);
        return l;
    }();
    const bool scroll = args.contains(QStringLiteral("--scroll"));
    const bool flatOut = args.contains(QStringLiteral("--flat-out"));
    const int stepAt = int(args.indexOf(QStringLiteral("--step")));
    const double step = stepAt >= 0 && stepAt + 1 < args.size() ? args[stepAt + 1].toDouble() : 100;
    const int stepsAt = int(args.indexOf(QStringLiteral("--steps")));
    const int maxSteps = stepsAt >= 0 && stepsAt + 1 < args.size() ? args[stepsAt + 1].toInt() : 0;
    const int holdAt = int(args.indexOf(QStringLiteral("--hold")));
    const int holdMs = holdAt >= 0 && holdAt + 1 < args.size() ? int(args[holdAt + 1].toDouble() * 1000) : 0;
    const int analysesAt = int(args.indexOf(QStringLiteral("--analyses")));
    const int analyses = analysesAt >= 0 && analysesAt + 1 < args.size() ? args[analysesAt + 1].toInt() : 0;

    bench::MeteredApplication<QGuiApplication> app(argc, argv);
    trace.mark("application");
    const QString root = QString::fromLocal8Bit(argv[1]);
    auto defaults = Defaults::inMemory();
    SystemClock clock;
    Events events;
    auto opened = store::PersistenceController::create({root, {}, {}}, *defaults, clock);
    if (!opened.ok()) {
        std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(opened.error().description()));
        return 1;
    }
    const std::unique_ptr<store::PersistenceController> library = std::move(opened.value());
    const auto counted = library->container().mainContext().count({QStringLiteral("Clip"), {}, {}, 0});
    const qint64 clipsInStore = counted.ok() ? counted.value() : -1;
    media::ImageStore images(root);
    WindowServices::Parts parts;
    parts.store = &library->container();
    parts.images = &images;
    parts.defaults = defaults.get();
    parts.clock = &clock;
    parts.events = &events;
    parts.storageRoot = root;
    parts.aspectRatioFile = media::aspectRatioCachePath();
    WindowServices services(std::move(parts));
    trace.mark("services");
    QQuickView view;
    trace.mark("QML engine created");
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.engine()->addImageProvider(
        QStringLiteral("kovi-clip"),
        new ClipImageProvider(*services.parts().images, ClipImageProvider::storeLookup(*services.parts().store), &app));
    view.engine()->addImageProvider(ClipMemoryProvider::providerId(), new ClipMemoryProvider(*services.parts().images));
    view.setInitialProperties({{QStringLiteral("services"), QVariant::fromValue(&services)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1400, 900);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/qml/LibraryView.qml")));
    trace.mark("root component loaded");
    if (!view.rootObject()) {
        std::fprintf(stderr, "cannot load the library view\n");
        return 1;
    }
    auto* model = view.rootObject()->property("model").value<LibraryWindowModel*>();
    QQuickItem* grid = findGrid(view.rootObject());
    if (!model || !grid) {
        std::fprintf(stderr, "the library view has no grid\n");
        return 1;
    }

    // Analyses in the background: the application's analyzer on the same
    // library, without the CLIP encoders and language models.
    bench::BackgroundAnalyses background(*library, *defaults, clock);
    std::unique_ptr<Fling> fling;
    auto next = [&] {
        if (!scroll) {
            QTimer::singleShot(holdMs, &app, &QCoreApplication::quit); // held open for screenshots
            return;
        }
        if (analyses > 0)
            background.start(analyses);
        QTimer::singleShot(500, &app, [&] { fling = std::make_unique<Fling>(app, view, *grid, *model, images, step, maxSteps, flatOut); });
    };
    // Once the grid shows: the opening's figures; then, when only the first
    // page came with it, the landing of the whole list.
    QObject::connect(&trace, &StartupTrace::gridShown, &app, [&] {
        const double painted = trace.marks().constLast().ms;
        std::printf("first painted grid: %.0f ms after the process started, %.0f ms after main (%d clips, %d cards drawn); "
                    "process CPU time %.0f ms\n",
                    painted, painted - trace.marks().constFirst().ms, model->grid()->clipCount(), model->grid()->cards()->rowCount(),
                    StartupClock::processCpuMs());
        std::printf("  phases, ms after the process started (process CPU time): %s\n", phaseList(trace).constData());
        if (model->grid()->clipCount() >= clipsInStore) {
            next();
            return;
        }
        app.resetMeters();
        auto* landing = new QObject(&app);
        QElapsedTimer sincePainted;
        sincePainted.start();
        QObject::connect(model->grid(), &WindowGrid::layoutChanged, landing, [&, landing, sincePainted] {
            if (model->grid()->clipCount() < clipsInStore)
                return;
            std::printf("  whole list of %d clips laid out %.0f ms after the first painted grid; longest GUI-thread "
                        "event by CPU time meanwhile %.1f ms (event type %d to a %s), longest gap of a 1 ms "
                        "heartbeat %.1f ms\n",
                        model->grid()->clipCount(), sincePainted.nsecsElapsed() / 1e6, app.longestEventCpuMs(),
                        app.longestEventType(), app.longestEventReceiver(), app.longestHeartbeatGapMs());
            landing->deleteLater();
            next();
        }, Qt::QueuedConnection);
    });
    trace.followWindow(view);
    view.show();
    int rc = app.exec();
    if (analyses > 0) {
        std::printf("  analyses in the background: %d started, %d finished by the end of the fling\n", background.started,
                    background.progress.finished);
        // The goal keeps a twentieth of the budget spare: a peak that fits only
        // just is one allocation away from over.
        const double budgetMb = imageCacheBudgetMb(images) + 200;
        const double goalMb = 0.95 * budgetMb;
        const double peakMb = peakRssMb();
        std::printf("  peak RSS %.1f MB against 95 %% of the image caches' budgets plus 200 MB (%.0f MB): %.0f MB -> %s\n",
                    peakMb, budgetMb, goalMb, bench::goalMargin(peakMb, goalMb).constData());
        if (peakMb > goalMb)
            rc = 1;
        if (background.started == 0) {
            std::printf("FAILED: no clip with a picture to analyse\n");
            return 1;
        }
    }
    fling.reset();
    return rc;
}
