// From a click on a card to the detail's first frame, and from Escape back
// to the grid, in the library window with its detail as the application
// makes it, on a real store, drawn on screen (run it under Xvfb):
//   kovi_bench_open_detail ROOT [--clips N] [--analyses N] [--cold-shaders] [--busy N] [--frames]
// opens and closes N clips (default 20: images, videos and notes in turn,
// the first half at the top of the grid, the second half after scrolling)
// while up to --analyses clips (default 300; 0: none) are analysed again in
// the background as the application analyses imports. Each card is hovered,
// pressed, and released (the click); once the detail has landed and settled,
// Escape is pressed. The times are taken from the window's own frames: each
// frame's state is read while the scene is synchronised to the renderer and
// stamped when the frame is swapped. For each click and each Escape: the
// time from the input event (the release, the key press) to the first frame
// that differs from the one before it (the flight, the card, the grid, the
// detail or the toolbar drawn otherwise), to the flight's first moving frame
// (the flying picture off the card, or off the detail on the way back), and
// the longest time between two frames swapped from that first changed frame
// until the flight has landed (the detail wholly shown, or the grid back at
// rest), beside the longest time the screen itself (a few rows and columns
// of the window read from the X server) stood still meanwhile. Goals: the
// 95th percentile of the first two at most 50 ms, and the first click and
// the first Escape of the session at most 100 ms each; the longest frame
// interval of a flight at most 33 ms at the 95th percentile of all flights,
// and none over 100 ms. --cold-shaders runs with the graphics driver's
// shader cache and Qt's empty (new folders), as on a machine's first
// session. --busy N keeps N processors busy from a child process for the
// whole run, as another program would on a busy machine. KOVI_BENCH_GAPS=1
// prints the GUI thread's stalls with their events. Exit 1 when a goal is
// missed or a flight never showed.
// ROOT is a library made by kovi_make_library.
#include "../support/GuiStallMeter.h"
#include "support/BackgroundAnalyses.h"
#include "support/BusyCores.h"
#include "support/ScreenChanges.h"
#include "support/GoalMargin.h"
#include "detail/DetailServices.h"
#include "media/ImageStore.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/HeapArenas.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "window/ClipImageProvider.h"
#include "window/ClipMemoryProvider.h"
#include "window/DetailNavigator.h"
#include "window/GridViewportModel.h"
#include "window/LibraryWindowModel.h"
#include "window/WindowGrid.h"
#include "window/WindowServices.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kovi_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_DetailPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_FirstRunPlugin)

using namespace kovi;
using namespace kovi::window;

namespace {

// The library view with the detail made into it as the window's content
// makes it: asynchronously, after the first frame.
constexpr const char* kWindowContent = R"(
import QtQuick
import Kovi.Window
LibraryView {
    id: library
    property var detailServices: null
    detailComponent: Component {
        Loader {
            asynchronous: true
            Component.onCompleted: setSource("qrc:/qt/qml/Kovi/Detail/qml/ClipDetailView.qml",
                                             { window: library.model, services: library.detailServices })
        }
    }
})";

QQuickItem* findItem(QQuickItem* root, const char* typePrefix)
{
    if (!root)
        return nullptr;
    if (QByteArray(root->metaObject()->className()).startsWith(typePrefix))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, typePrefix))
            return found;
    return nullptr;
}

void findAll(QQuickItem* root, const char* typePrefix, QList<QQuickItem*>& out)
{
    if (QByteArray(root->metaObject()->className()).startsWith(typePrefix))
        out << root;
    for (QQuickItem* child : root->childItems())
        findAll(child, typePrefix, out);
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        wait(5);
    }
    return true;
}

// What a frame draws, as far as opening and closing the detail changes it.
struct FrameState {
    bool heroShown = false;
    QRectF hero;           // the flight's rectangle, in the grid area
    QRectF flightFrom, flightTo;
    bool flightReturning = false;
    double gridOpacity = 1, gridScale = 1, gridZoom = 0;
    double detailOpacity = 0;
    bool detailToolbar = false;
    double cardOpacity = 1; // the clicked card's
    bool operator==(const FrameState&) const = default;
};

// Every frame the window swaps, with what it showed: the state is read on
// the render thread while the GUI thread waits for the synchronisation, and
// stamped when the frame has been swapped.
class FrameLog {
public:
    FrameLog(QQuickWindow& window, const QElapsedTimer& clock, std::function<FrameState()> read)
        : m_clock(clock), m_read(std::move(read))
    {
        // The render thread's phases of each frame, for telling where a long interval went.
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [this] {
            m_phases.syncNs = m_clock.nsecsElapsed();
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, [this] {
            const FrameState state = m_read();
            QMutexLocker lock(&m_mutex);
            m_synced = state;
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::beforeRendering, &window, [this] {
            m_phases.renderNs = m_clock.nsecsElapsed();
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterRendering, &window, [this] {
            m_phases.renderedNs = m_clock.nsecsElapsed();
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            const qint64 at = m_clock.nsecsElapsed();
            QMutexLocker lock(&m_mutex);
            m_frames.push_back({at, m_synced, m_phases});
        }, Qt::DirectConnection);
    }
    // When the render thread began synchronising the frame with the GUI
    // thread, began drawing it, and had drawn it (ns on the clock).
    struct Phases {
        qint64 syncNs = 0, renderNs = 0, renderedNs = 0;
    };
    struct Frame {
        qint64 ns;
        FrameState state;
        Phases phases;
    };
    std::vector<Frame> framesSince(qint64 ns)
    {
        QMutexLocker lock(&m_mutex);
        std::vector<Frame> out;
        for (const Frame& f : m_frames)
            if (f.ns >= ns)
                out.push_back(f);
        return out;
    }
    std::optional<FrameState> lastState()
    {
        QMutexLocker lock(&m_mutex);
        if (m_frames.empty())
            return std::nullopt;
        return m_frames.back().state;
    }
    qint64 lastFrameNs()
    {
        QMutexLocker lock(&m_mutex);
        return m_frames.empty() ? 0 : m_frames.back().ns;
    }

private:
    const QElapsedTimer& m_clock;
    std::function<FrameState()> m_read;
    QMutex m_mutex;
    FrameState m_synced;
    Phases m_phases; // the render thread's only
    std::vector<Frame> m_frames;
};

bool sameRect(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) < 0.5 && std::abs(a.y() - b.y()) < 0.5 && std::abs(a.width() - b.width()) < 0.5
           && std::abs(a.height() - b.height()) < 0.5;
}

struct Answer {
    double firstChangeMs = -1; // -1: none seen
    double firstMoveMs = -1;
    double longestFrameGapMs = -1;  // between swapped frames, from the first changed one until landed; -1: never landed
    double longestScreenGapMs = -1; // between changes of the screen meanwhile; -1: not watched
    double landedMs = -1;
};

// Whether a frame shows the flight of this input over: the detail wholly
// shown over the zoomed grid, or the grid back at rest without the detail.
bool landed(const FrameState& s, bool opening)
{
    if (s.heroShown)
        return false;
    return opening ? s.detailOpacity >= 0.999 && s.gridZoom >= 0.999 && s.gridOpacity <= 0.001
                   : s.detailOpacity <= 0.001 && s.gridZoom <= 0.001 && s.gridOpacity >= 0.999;
}

// From the input event at t0 (ns): the first frame unlike the one shown
// before it, the first frame with the flight off its starting rectangle, and
// the longest intervals between frames, and between changes on screen, from
// the first changed frame until the first frame that shows the flight landed.
Answer answerTo(FrameLog& log, bench::ScreenChanges* screen, qint64 t0, const FrameState& before, bool opening)
{
    Answer answer;
    qint64 firstChangeNs = -1, previousNs = -1, landedNs = -1;
    bool flown = false;
    double longest = 0;
    for (const auto& frame : log.framesSince(t0)) {
        const double ms = (frame.ns - t0) / 1e6;
        if (answer.firstChangeMs < 0 && !(frame.state == before)) {
            answer.firstChangeMs = ms;
            firstChangeNs = frame.ns;
        }
        const FrameState& s = frame.state;
        const bool flightOfThisInput = s.heroShown && s.flightReturning == !opening;
        flown = flown || flightOfThisInput;
        if (answer.firstMoveMs < 0 && flightOfThisInput
            && !sameRect(s.hero, opening ? s.flightFrom : s.flightTo))
            answer.firstMoveMs = ms;
        if (firstChangeNs >= 0 && landedNs < 0) {
            if (previousNs >= 0)
                longest = std::max(longest, (frame.ns - previousNs) / 1e6);
            previousNs = frame.ns;
            if (flown && landed(s, opening))
                landedNs = frame.ns;
        }
    }
    if (landedNs < 0)
        return answer;
    answer.longestFrameGapMs = longest;
    answer.landedMs = (landedNs - t0) / 1e6;
    if (screen && screen->watching()) {
        // The screen's changes from the first changed frame's swap until the
        // landed frame has reached the screen (the first change after its
        // swap, if one comes within 100 ms).
        double gap = 0;
        qint64 previous = firstChangeNs;
        for (qint64 at : screen->changesSince(firstChangeNs)) {
            if (at > landedNs + 100'000'000)
                break;
            gap = std::max(gap, (at - previous) / 1e6);
            previous = at;
            if (at > landedNs)
                break;
        }
        answer.longestScreenGapMs = gap;
    }
    return answer;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * double(v.size())) - 1));
    return v[at];
}

} // namespace

int main(int argc, char** argv)
{
    shareHeapArenas(); // as kovi does
    if (argc < 2) {
        std::fprintf(stderr, "usage: kovi_bench_open_detail ROOT [--clips N] [--analyses N] [--cold-shaders] [--busy N] [--frames]\n");
        return 2;
    }
    qputenv("KOVI_STORAGE_ROOT", argv[1]);
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const int clipsAt = int(args.indexOf(QStringLiteral("--clips")));
    // --frames: each click's and Escape's first frames (ms after the input; h: the flight drawn),
    // and where each interval of a flight over 33 ms went.
    const bool printFrames = args.contains(QStringLiteral("--frames"));
    const int opens = std::max(2, clipsAt >= 0 && clipsAt + 1 < args.size() ? args[clipsAt + 1].toInt() : 20);
    const int analysesAt = int(args.indexOf(QStringLiteral("--analyses")));
    const int analyses = analysesAt >= 0 && analysesAt + 1 < args.size() ? args[analysesAt + 1].toInt() : 300;
    // The driver's shader cache (Mesa's) and Qt's program binaries in new,
    // empty folders: nothing the window draws has been compiled before.
    QTemporaryDir coldCaches;
    const bool coldShaders = args.contains(QStringLiteral("--cold-shaders"));
    if (coldShaders) {
        qputenv("MESA_SHADER_CACHE_DIR", (coldCaches.path() + QStringLiteral("/mesa")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (coldCaches.path() + QStringLiteral("/cache")).toLocal8Bit());
    }

    // Another program's load, started before the application's threads.
    const int busyAt = int(args.indexOf(QStringLiteral("--busy")));
    const int busyCores = busyAt >= 0 && busyAt + 1 < args.size() ? std::max(0, args[busyAt + 1].toInt()) : 0;
    bench::BusyCores busy(busyCores);

    // KOVI_BENCH_GAPS=1: each gap over 16 ms of a 1 ms heartbeat on the GUI
    // thread is printed on stderr with the events that ran in it.
    bench::MeteredApplication<QGuiApplication> app(argc, argv);
    if (qEnvironmentVariableIsSet("KOVI_BENCH_GAPS"))
        app.resetMeters();
    QElapsedTimer clock;
    clock.start();
    const QString root = QString::fromLocal8Bit(argv[1]);
    auto defaults = Defaults::inMemory();
    SystemClock systemClock;
    Events events;
    auto opened = store::PersistenceController::create({root, {}, {}}, *defaults, systemClock);
    if (!opened.ok()) {
        std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(opened.error().description()));
        return 1;
    }
    const std::unique_ptr<store::PersistenceController> library = std::move(opened.value());
    media::ImageStore images(root);
    // Made before the window and gone after it, as in the application.
    bench::BackgroundAnalyses background(*library, *defaults, systemClock);
    WindowServices::Parts parts;
    parts.store = &library->container();
    parts.images = &images;
    parts.defaults = defaults.get();
    parts.clock = &systemClock;
    parts.events = &events;
    parts.storageRoot = root;
    parts.aspectRatioFile = media::aspectRatioCachePath();
    parts.holdBackgroundResults = [&background](bool held) { background.holdResults(held); };
    WindowServices services(std::move(parts));
    detail::DetailServices::Parts detailParts;
    detailParts.store = &library->container();
    detailParts.defaults = defaults.get();
    detailParts.storageRoot = root;
    detailParts.images = &images;
    detail::DetailServices detailServices(std::move(detailParts));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("kovi-clip"),
                            new ClipImageProvider(images, ClipImageProvider::storeLookup(library->container()), &app));
    engine.addImageProvider(ClipMemoryProvider::providerId(), new ClipMemoryProvider(images));
    QQmlComponent component(&engine);
    component.setData(kWindowContent, QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/open-detail-bench.qml")));
    std::unique_ptr<QObject> content(component.createWithInitialProperties(
        {{QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)},
         {QStringLiteral("detailServices"), QVariant::fromValue<QObject*>(&detailServices)}}));
    if (!content) {
        std::fprintf(stderr, "cannot load the library view: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    auto* contentItem = qobject_cast<QQuickItem*>(content.get());
    contentItem->setParentItem(window.contentItem());
    window.resize(1400, 900);
    contentItem->setSize(QSizeF(1400, 900));
    auto* model = content->property("model").value<LibraryWindowModel*>();
    DetailNavigator* navigator = model->navigator();
    QQuickItem* grid = findItem(contentItem, "MasonryGrid");
    QQuickItem* hero = findItem(contentItem, "HeroOverlay");
    QQuickItem* toolbar = findItem(contentItem, "DetailToolbar");
    if (!grid || !hero || !toolbar) {
        std::fprintf(stderr, "the library view has no grid, flight or detail toolbar\n");
        return 1;
    }
    QQuickItem* zoomed = grid->parentItem();
    QQuickItem* detailView = nullptr; // made after the first frame
    QPointer<QQuickItem> card;        // the card clicked last
    FrameLog log(window, clock, [&] {
        FrameState s;
        s.heroShown = hero->isVisible();
        if (s.heroShown) {
            s.hero = QRectF(hero->x(), hero->y(), hero->width(), hero->height());
            s.flightFrom = navigator->heroFrom();
            s.flightTo = navigator->heroTo();
            s.flightReturning = navigator->heroReturning();
        }
        s.gridOpacity = zoomed->opacity();
        s.gridScale = zoomed->scale();
        s.gridZoom = zoomed->property("zoom").toDouble();
        s.detailOpacity = detailView && detailView->isVisible() ? detailView->opacity() : 0;
        s.detailToolbar = toolbar->isVisible();
        s.cardOpacity = card ? card->opacity() : 1;
        return s;
    });
    // When the layers drawn ahead of the first flight were drawn, against the session's first press.
    // With --frames, when each part began.
    double warmBeganMs = -1, warmEndedMs = -1;
    QList<double> warmParts;
    QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [&] {
        const bool warming = content->property("warmingLayers").toBool();
        const double now = clock.nsecsElapsed() / 1e6;
        if (warming && warmBeganMs < 0)
            warmBeganMs = now;
        else if (!warming && warmBeganMs >= 0 && warmEndedMs < 0)
            warmEndedMs = now;
        if (warming && content->property("warmingNow").toBool()
            && content->property("warmStage").toInt() >= warmParts.size())
            warmParts.append(now);
    });
    window.show();
    window.requestActivate();
    if (!waitFor([&] { return window.isExposed() && model->grid()->cards()->rowCount() > 0; }, 30000)) {
        std::fprintf(stderr, "the grid shows no cards (is ROOT a library made by kovi_make_library?)\n");
        return 1;
    }
    if (!waitFor([&] { return (detailView = findItem(contentItem, "ClipDetailView")) != nullptr; }, 30000)) {
        std::fprintf(stderr, "the detail was never made\n");
        return 1;
    }
    // What the X server shows of the grid area, watched beside the frames.
    std::unique_ptr<bench::ScreenChanges> screen;
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        screen = std::make_unique<bench::ScreenChanges>(
            quint32(window.winId()),
            zoomed->parentItem()->mapRectToScene(QRectF(0, 0, zoomed->width(), zoomed->height())).toRect().intersected(
                QRect(QPoint(0, 0), window.size())),
            clock);
    if (analyses > 0)
        background.start(analyses);
    wait(1000);

    // The cards wholly in sight, with their clip's kind.
    auto cardsInSight = [&] {
        QList<QQuickItem*> cells;
        findAll(grid, "CardCell", cells);
        const QRectF viewport = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
        QList<std::pair<QQuickItem*, QString>> out;
        for (QQuickItem* cell : cells) {
            const QRectF r = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
            if (!cell->isVisible() || !viewport.contains(r.adjusted(-1, -1, 1, 1).adjusted(2, 2, -2, -2)))
                continue;
            const QString uri = cell->property("uri").toString();
            const ClipSnapshot* clip = model->grid()->clipByURI(uri);
            if (!clip)
                continue;
            const QString kind = clip->isNote() ? QStringLiteral("note")
                                 : (clip->videoFileName && !clip->videoFileName->isEmpty()) ? QStringLiteral("video")
                                                                                             : QStringLiteral("image");
            out.append({cell, kind});
        }
        return out;
    };

    const QStringList kinds{QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("note")};
    std::vector<double> openChange, openMove, closeChange, closeMove;
    std::vector<double> flightGaps; // each flight's longest frame interval, open and close
    double firstScrolledGap = -1;   // the first flight after a scroll's (its open's and close's longer)
    Answer firstOpen, firstClose;
    QSet<QString> seen; // each clip opened once
    bool failed = false;
    const double topY = -grid->property("topMargin").toDouble();
    for (int i = 0; i < opens; ++i) {
        const bool scrolled = i >= opens / 2;
        const QString wanted = kinds[i % kinds.size()];
        // After scrolling: further down each time, to where a card of the kind wanted is.
        if (scrolled) {
            const double bottom = grid->property("contentHeight").toDouble() - grid->height();
            double y = std::min(bottom, grid->property("contentY").toDouble() + 600);
            if (y >= bottom - 1)
                y = topY + 300;
            grid->setProperty("contentY", y);
            wait(400);
            for (int tries = 0; tries < 40; ++tries) {
                const auto sight = cardsInSight();
                if (std::any_of(sight.begin(), sight.end(), [&](const auto& c) {
                        return c.second == wanted && !seen.contains(c.first->property("uri").toString());
                    }))
                    break;
                y = grid->property("contentY").toDouble() + 300;
                if (y >= bottom)
                    y = topY + 300;
                grid->setProperty("contentY", y);
                wait(100);
            }
            wait(400);
        }
        const auto sight = cardsInSight();
        std::optional<std::pair<QQuickItem*, QString>> pick;
        for (const auto& c : sight)
            if (!seen.contains(c.first->property("uri").toString()) && (!pick || (c.second == wanted && pick->second != wanted)))
                pick = c;
        if (!pick && !sight.isEmpty())
            pick = sight.first();
        if (!pick) {
            std::fprintf(stderr, "no card in sight\n");
            return 1;
        }
        card = pick->first;
        const QString uri = card->property("uri").toString();
        seen.insert(uri);
        const QPoint at = card->mapToScene(QPointF(card->width() / 2, card->height() / 3)).toPoint();

        // Hovered, pressed, released: the click.
        QTest::mouseMove(&window, at);
        wait(300);
        if (i == 0)
            std::printf("   the layers drawn ahead of the first flight: begun %.0f ms into the run, %s; "
                        "the first press at %.0f ms\n",
                        warmBeganMs,
                        warmEndedMs >= 0 ? qPrintable(QStringLiteral("ended at %1 ms").arg(warmEndedMs, 0, 'f', 0))
                                         : qPrintable(QStringLiteral("at part %1 of %2")
                                                          .arg(content->property("warmStage").toInt() + 1)
                                                          .arg(findItem(contentItem, "FlightWarmup")
                                                                   ->property("stageCount").toInt())),
                        clock.nsecsElapsed() / 1e6);
        if (i == 0 && printFrames) {
            std::printf("   its parts began at");
            for (double ms : warmParts)
                std::printf(" %.0f", ms);
            std::printf(" ms\n");
        }
        QTest::mousePress(&window, Qt::LeftButton, {}, at);
        wait(80);
        const FrameState beforeOpen = log.lastState().value_or(FrameState{});
        const qint64 clickNs = clock.nsecsElapsed();
        QTest::mouseRelease(&window, Qt::LeftButton, {}, at);
        if (!waitFor([&] { return navigator->clipOpen() && !navigator->heroVisible(); }, 10000)) {
            std::fprintf(stderr, "clip %d (%s) did not open\n", i + 1, qPrintable(pick->second));
            return 1;
        }
        wait(700);
        const Answer open = answerTo(log, screen.get(), clickNs, beforeOpen, true);

        const FrameState beforeClose = log.lastState().value_or(FrameState{});
        const qint64 escapeNs = clock.nsecsElapsed();
        QTest::keyClick(&window, Qt::Key_Escape);
        if (!waitFor([&] { return !navigator->hasOpenClip(); }, 10000)) {
            std::fprintf(stderr, "clip %d (%s) did not close on Escape\n", i + 1, qPrintable(pick->second));
            return 1;
        }
        wait(500);
        const Answer close = answerTo(log, screen.get(), escapeNs, beforeClose, false);
        if (printFrames) {
            std::printf("   click at %.0f ms, Escape at %.0f ms of the run\n", clickNs / 1e6, escapeNs / 1e6);
            // Where each long interval of a flight went: waiting for the GUI
            // thread, synchronising with it, recording the frame, drawing and swapping it.
            for (auto [t0, answer] : {std::pair{clickNs, open}, std::pair{escapeNs, close}}) {
                qint64 previous = -1;
                for (const auto& f : log.framesSince(t0)) {
                    if ((f.ns - t0) / 1e6 > answer.landedMs + 0.01)
                        break;
                    if (previous >= 0 && (f.ns - previous) / 1e6 > 33)
                        std::printf("   %.0f ms after the input, %.1f ms since the frame before: waiting %.1f, "
                                    "synchronising %.1f, recording %.1f, drawing and swapping %.1f\n",
                                    (f.ns - t0) / 1e6, (f.ns - previous) / 1e6, (f.phases.syncNs - previous) / 1e6,
                                    (f.phases.renderNs - f.phases.syncNs) / 1e6,
                                    (f.phases.renderedNs - f.phases.renderNs) / 1e6, (f.ns - f.phases.renderedNs) / 1e6);
                    previous = f.ns;
                }
            }
            for (auto [t0, name] : {std::pair{clickNs, "click"}, std::pair{escapeNs, "Escape"}}) {
                std::printf("   frames after the %s:", name);
                int n = 0;
                for (const auto& f : log.framesSince(t0)) {
                    if (++n > 12)
                        break;
                    std::printf(" %.0f%s", (f.ns - t0) / 1e6, f.state.heroShown ? "h" : "");
                }
                std::printf("\n");
            }
        }

        std::printf("%2d %-5s %-8s click: first change %6.1f ms, first moving frame %6.1f ms; "
                    "Escape: first change %6.1f ms, first moving frame %6.1f ms\n",
                    i + 1, qPrintable(pick->second), scrolled ? "scrolled" : "top", open.firstChangeMs,
                    open.firstMoveMs, close.firstChangeMs, close.firstMoveMs);
        std::printf("   longest frame interval: open %6.1f ms (screen still %6.1f ms, landed at %6.1f ms), "
                    "close %6.1f ms (screen still %6.1f ms, landed at %6.1f ms)\n",
                    open.longestFrameGapMs, open.longestScreenGapMs, open.landedMs, close.longestFrameGapMs,
                    close.longestScreenGapMs, close.landedMs);
        for (const Answer& a : {open, close}) {
            if (a.firstChangeMs < 0 || a.firstMoveMs < 0 || a.longestFrameGapMs < 0)
                failed = true;
            flightGaps.push_back(a.longestFrameGapMs < 0 ? 1e9 : a.longestFrameGapMs);
        }
        if (scrolled && firstScrolledGap < 0)
            firstScrolledGap = std::max(flightGaps[flightGaps.size() - 2], flightGaps.back());
        if (i == 0) {
            firstOpen = open;
            firstClose = close;
        }
        openChange.push_back(open.firstChangeMs < 0 ? 1e9 : open.firstChangeMs);
        openMove.push_back(open.firstMoveMs < 0 ? 1e9 : open.firstMoveMs);
        closeChange.push_back(close.firstChangeMs < 0 ? 1e9 : close.firstChangeMs);
        closeMove.push_back(close.firstMoveMs < 0 ? 1e9 : close.firstMoveMs);
    }

    int rc = 0;
    auto goal = [&](const char* what, double measured, double limit) {
        std::printf("%s: %.1f ms against %.0f ms -> %s\n", what, measured, limit,
                    bench::goalMargin(measured, limit).constData());
        if (measured > limit)
            rc = 1;
    };
    std::printf("%d clips opened and closed (%s render loop)\n", opens,
                qEnvironmentVariableIsSet("QSG_RENDER_LOOP") ? qgetenv("QSG_RENDER_LOOP").constData() : "default");
    // One input's times: "click" or "Escape", each input's change and move, the session's first.
    auto report = [&](const char* input, const std::vector<double>& change, const std::vector<double>& move,
                      const Answer& first) {
        const auto seen = [](double ms) { return ms < 0 ? 1e9 : ms; };
        std::printf("%s to first changed frame: p50 %.1f ms, max %.1f ms\n", input, percentile(change, 50),
                    percentile(change, 100));
        goal(qPrintable(QStringLiteral("%1 to first changed frame, p95").arg(input)), percentile(change, 95), 50);
        goal(qPrintable(QStringLiteral("%1 to the flight's first moving frame, p95").arg(input)), percentile(move, 95), 50);
        goal(qPrintable(QStringLiteral("first %1 of the session to its first changed frame").arg(input)),
             seen(first.firstChangeMs), 100);
        goal(qPrintable(QStringLiteral("first %1 of the session to its flight's first moving frame").arg(input)),
             seen(first.firstMoveMs), 100);
    };
    report("click", openChange, openMove, firstOpen);
    report("Escape", closeChange, closeMove, firstClose);
    std::printf("longest frame interval of a flight: p50 %.1f ms; the session's first flight %.1f ms (open) and "
                "%.1f ms (close), the first after a scroll %.1f ms\n",
                percentile(flightGaps, 50), flightGaps[0], flightGaps[1], firstScrolledGap);
    goal("longest frame interval of a flight, p95", percentile(flightGaps, 95), 33);
    goal("longest frame interval of any flight", percentile(flightGaps, 100), 100);
    std::printf("shader caches: %s; analyses in the background: %d started, %d finished by the last flight; "
                "processors kept busy by another process: %d\n",
                coldShaders ? "new and empty (--cold-shaders)" : "as found", background.started,
                background.progress.finished, busyCores);
    if (qEnvironmentVariableIsSet("KOVI_BENCH_SMOKE"))
        rc = 0; // a smoke run's times mean nothing; a flight that never showed still fails it
    if (failed) {
        std::printf("FAILED: a click or an Escape showed no changed frame, no moving flight or never landed\n");
        rc = 1;
    }
    content.reset();
    return rc;
}
