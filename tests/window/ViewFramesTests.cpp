// What the library view draws, frame by frame: the animations are stepped by
// a test clock and each frame is grabbed from the offscreen window.
// - The hero flight: the flying copy's first frame covers the clicked card
//   where it is on screen (after scrolling, with more columns or square
//   tiles), its last frame the detail's rectangle, and the way back ends on
//   the card again without a jump; a card pushed out of sight is not flown to;
//   the flight draws the picture in memory from its first frame, however late
//   the image provider answers, and no frame leaves the card's place empty.
// - The light and the dark appearance: the surfaces in their colours, switched
//   live; note cards with an edge that stands out from the grid's background;
//   a very dark collection colour drawn white in the dark appearance.
#include "WindowFixture.h"
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"
#include "support/SteppedAnimations.h"
#include "support/TextContrast.h"
#include "media/ImageStore.h"
#include "window/Appearance.h"
#include "window/ClipMemoryProvider.h"
#include "window/NoteBlockList.h"

#include <QGuiApplication>
#include <cmath>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <functional>
#include <utility>

using kovi::test::findType;
using kovi::test::SteppedAnimations;

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {

// Each clip's picture is one flat colour of its own, so a frame tells which clip a pixel shows.
QColor clipColor(int row) { return QColor::fromHsv((row * 37) % 360, 210, 220); }

QImage flatPicture(const QColor& colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class FlatPictures final : public QQuickImageProvider {
public:
    FlatPictures() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize&) override
    {
        static const QRegularExpression row(QStringLiteral("Clip%2Fp(\\d+)"));
        const auto m = row.match(id);
        QImage image = flatPicture(m.hasMatch() ? clipColor(m.captured(1).toInt()) : QColor(Qt::gray));
        *size = image.size();
        return image;
    }
};

// The same pictures, answered only when the test lets them go (as the
// application's provider answers on a later turn of the event loop).
class HeldPictures final : public QQuickAsyncImageProvider {
    class Response final : public QQuickImageResponse {
    public:
        explicit Response(QImage image) : m_image(std::move(image)) {}
        QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }

    private:
        QImage m_image;
    };

public:
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& size) override
    {
        QSize ignored;
        auto* response = new Response(FlatPictures().requestImage(id, &ignored, size));
        QMutexLocker lock(&m_mutex);
        m_held.append(response);
        m_asked.append(id);
        return response;
    }
    // The ids asked for since the last call.
    QStringList asked()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_asked, {});
    }
    // Answers every request so far (on the GUI thread); how many.
    int release()
    {
        QList<QPointer<QQuickImageResponse>> held;
        {
            QMutexLocker lock(&m_mutex);
            held.swap(m_held);
        }
        for (const auto& response : held)
            if (response)
                emit response->finished();
        return int(held.size());
    }

private:
    QMutex m_mutex;
    QList<QPointer<QQuickImageResponse>> m_held;
    QStringList m_asked;
};

// The bounding box of the pixels of exactly this colour connected to the seed
// (a flood fill, so that another card of the same colour does not count).
QRect regionAround(const QImage& frame, QPoint seed, QRgb colour)
{
    if (!frame.rect().contains(seed) || frame.pixel(seed) != colour)
        return {};
    QRect box(seed, QSize(1, 1));
    std::vector<bool> seen(size_t(frame.width()) * size_t(frame.height()));
    std::vector<QPoint> pending{seed};
    seen[size_t(seed.y()) * size_t(frame.width()) + size_t(seed.x())] = true;
    while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        box = box.united(QRect(p, QSize(1, 1)));
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint n = p + d;
            if (!frame.rect().contains(n))
                continue;
            const size_t at = size_t(n.y()) * size_t(frame.width()) + size_t(n.x());
            if (seen[at] || frame.pixel(n) != colour)
                continue;
            seen[at] = true;
            pending.push_back(n);
        }
    }
    return box;
}

// Whether the drawn box covers the rectangle to within a pixel and a half on
// every side (antialiased edges and rounded corners aside).
::testing::AssertionResult covers(const QRect& drawn, const QRectF& expected)
{
    const double slack = 1.5;
    if (std::abs(drawn.left() - expected.left()) <= slack && std::abs(drawn.top() - expected.top()) <= slack
        && std::abs(drawn.right() + 1 - expected.right()) <= slack
        && std::abs(drawn.bottom() + 1 - expected.bottom()) <= slack)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "drawn " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
                                         << drawn.height() << ", expected " << expected.x() << "," << expected.y()
                                         << " " << expected.width() << "x" << expected.height();
}

// A library of 60 mixed clips: pictures of several shapes, every third a video, every seventh a note.
struct ViewFramesTest : WindowFixture {
    QTemporaryDir pictureRoot;
    std::unique_ptr<media::ImageStore> images = std::make_unique<media::ImageStore>(pictureRoot.path());

    void adjust(WindowServices::Parts& parts) override
    {
        parts.makeData = [this] {
            auto d = std::make_unique<FakeLibraryData>();
            for (int i = 0; i < 60; ++i) {
                d->clipList.push_back(clip(i, i % 7 == 4 ? "note" : i % 3 == 0 ? "video" : "image"));
                if (i % 7 == 4) {
                    d->clipList.back().title = QStringLiteral("Note %1").arg(i);
                    d->clipList.back().note = QStringLiteral("- [ ] first\n- [x] **second**");
                }
            }
            // A collection in a colour near black, and one of no colour.
            for (const auto& [name, colour] : {std::pair{"Night", "#101012"}, std::pair{"Plain", ""}}) {
                CollectionInfo c;
                c.objectURI = collectionURI(name);
                c.title = QString::fromLatin1(name);
                if (*colour)
                    c.colorHex = QString::fromLatin1(colour);
                d->collectionList.push_back(c);
            }
            data = d.get();
            return d;
        };
        parts.images = images.get();
    }

    void SetUp() override
    {
        WindowFixture::SetUp();
        model.reset();
    }

    void TearDown() override
    {
        model.reset();
        services.reset();
        WindowFixture::TearDown();
    }

    struct View {
        SteppedAnimations animations;
        QQmlEngine engine;
        std::unique_ptr<QQmlComponent> component;
        std::unique_ptr<QObject> root;
        QQuickWindow window;
        LibraryWindowModel* model = nullptr;
        QQuickItem* grid = nullptr;
        QQuickItem* detailSpace = nullptr; // the hero's coordinates: the grid area
        ~View() { animations.uninstall(); } // before the window and engine go
    };

    // pictures: the cards' image provider (the view's engine takes it), flat
    // pictures answered at once when none is given; inMemory: whether the
    // engine has the provider of pictures in memory, as the application's has.
    void show(View& view, QQmlImageProviderBase* pictures = nullptr, bool inMemory = true)
    {
        view.animations.install();
        view.engine.addImageProvider(QStringLiteral("kovi-clip"), pictures ? pictures : new FlatPictures);
        if (inMemory)
            view.engine.addImageProvider(ClipMemoryProvider::providerId(), new ClipMemoryProvider(*images));
        view.component = std::make_unique<QQmlComponent>(
            &view.engine, QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/qml/LibraryView.qml")));
        view.root.reset(view.component->createWithInitialProperties(
            {{QStringLiteral("services"), QVariant::fromValue<QObject*>(services.get())}}));
        ASSERT_TRUE(view.root) << qPrintable(view.component->errorString());
        auto* item = qobject_cast<QQuickItem*>(view.root.get());
        view.window.resize(1200, 800);
        item->setParentItem(view.window.contentItem());
        item->setSize(QSizeF(1200, 800));
        view.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.window));
        view.model = view.root->property("model").value<LibraryWindowModel*>();
        view.grid = findType(view.window.contentItem(), "MasonryGrid");
        QQuickItem* hero = findType(view.window.contentItem(), "HeroOverlay");
        ASSERT_TRUE(view.model && view.grid && hero);
        view.detailSpace = hero->parentItem();
        // The card pictures the application's image provider leaves in memory.
        for (int row = 0; row < 60; ++row)
            if (data->clipList[size_t(row)].kind != QLatin1String("note"))
                images->cache().setObject(uri(row), flatPicture(clipColor(row)), 40 * 30 * 4);
    }

    // Steps the animations until the condition holds (or gives up after a minute of animation).
    static bool stepUntil(View& view, const std::function<bool()>& done)
    {
        for (int frame = 0; frame < 3600; ++frame) {
            QCoreApplication::processEvents();
            if (done())
                return true;
            view.animations.step(16);
        }
        return done();
    }

    // The card of that clip as it is on screen, when all of it is in the grid's viewport.
    static std::optional<QRectF> cardOnScreen(View& view, const QString& uri)
    {
        const QList<QQuickItem*> cells = kovi::test::findAll(view.grid, "CardCell");
        const QRectF viewport = view.grid->mapRectToScene(QRectF(0, 0, view.grid->width(), view.grid->height()));
        for (QQuickItem* cell : cells) {
            if (cell->property("uri").toString() != uri || !cell->isVisible())
                continue;
            const QRectF rect = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
            if (viewport.contains(rect))
                return rect;
        }
        return std::nullopt;
    }

    // The first clip of that kind whose card is all in sight.
    std::optional<int> visibleClipOfKind(View& view, const QString& kind)
    {
        for (int row = 0; row < 60; ++row)
            if (data->clipList[size_t(row)].kind == kind && cardOnScreen(view, uri(row)))
                return row;
        return std::nullopt;
    }

    // Where the flight's drawing is in the frame: its picture's colour, or a
    // note's paper, grown from a point just inside the rectangle it should cover.
    static QRect drawnFlight(View& view, const QRectF& expected, int row, bool note, QImage* grabbed = nullptr)
    {
        const QImage frame = view.window.grabWindow().convertToFormat(QImage::Format_RGB32);
        if (grabbed)
            *grabbed = frame;
        const QRgb colour = note ? Appearance::colors(false).notePaper.rgb() : clipColor(row).rgb();
        const QPoint seed = (expected.topLeft() + QPointF(6, 6)).toPoint();
        return regionAround(frame, seed, colour);
    }
    // Where the flight is drawn, in the window.
    static QRectF flightOnScreen(View& view)
    {
        QQuickItem* hero = findType(view.window.contentItem(), "HeroOverlay");
        return hero->mapRectToScene(QRectF(0, 0, hero->width(), hero->height()));
    }
    // Where a flight from one rectangle to another is on its first frame: one
    // frame (16 ms) along its 420 ms out-cubic curve, the clock started by the
    // click or key itself.
    static QRectF oneFrameOn(const QRectF& from, const QRectF& to)
    {
        const double t = 1 - std::pow(1 - 16.0 / 420.0, 3);
        return {from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * t,
                from.width() + (to.width() - from.width()) * t, from.height() + (to.height() - from.height()) * t};
    }
    // The flight's first frame: one frame on from where it began (so the
    // answer to the input shows on the next frame), drawn whole.
    static void expectFirstFrameOn(View& view, const QRectF& from, const QRectF& to, int row, bool note, const char* way)
    {
        const QRectF at = flightOnScreen(view);
        const QRectF expected = oneFrameOn(from, to);
        EXPECT_LT((at.topLeft() - expected.topLeft()).manhattanLength() + std::abs(at.width() - expected.width()), 2.0)
            << way << ": drawn at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        if (from != to)
            EXPECT_NE(at, from) << way << ": the first frame has moved";
        EXPECT_TRUE(covers(drawnFlight(view, at, row, note), at)) << way;
    }
};

} // namespace

TEST_F(ViewFramesTest, TheFlightStartsOnTheClickedCardLandsOnTheDetailAndComesBack)
{
    kovi::test::CollectedQmlWarnings warnings;
    const struct Layout {
        const char* name;
        int columns; // 0: as a new library has them
        bool square;
        double scroll; // points scrolled down from the top
    } layouts[] = {{"default", 0, false, 340}, {"six columns, square tiles", 6, true, 520}};
    for (const Layout& layout : layouts) {
        if (layout.columns)
            defaults->setValue(SettingsKey::GridColumnCount, layout.columns);
        defaults->setValue(SettingsKey::GridSquareTiles, layout.square);
        View view;
        ASSERT_NO_FATAL_FAILURE(show(view));
        DetailNavigator* navigator = view.model->navigator();
        view.grid->setProperty("contentY", -view.grid->property("topMargin").toDouble() + layout.scroll);
        for (const char* kind : {"image", "video", "note"}) {
            SCOPED_TRACE(std::string(layout.name) + ", " + kind);
            const bool note = QLatin1String(kind) == QLatin1String("note");
            std::optional<int> row;
            ASSERT_TRUE(stepUntil(view, [&] { return (row = visibleClipOfKind(view, QString::fromLatin1(kind))).has_value(); }));
            const QRectF card = *cardOnScreen(view, uri(*row));
            // The card shows its picture (or paper) before it is clicked.
            ASSERT_TRUE(stepUntil(view, [&] { return !drawnFlight(view, card, *row, note).isEmpty(); }));

            navigator->openClip(uri(*row));
            ASSERT_TRUE(navigator->heroVisible());
            // The detail's rectangle (in the grid area's coordinates).
            const QRectF landing = view.detailSpace->mapRectToScene(navigator->heroTo());
            // The first frame: one frame on from the card.
            expectFirstFrameOn(view, card, landing, *row, note, "first frame of the flight out");
            const QRectF first = flightOnScreen(view);
            clock.advance(0);
            view.animations.step(16);
            const QRectF second = flightOnScreen(view);
            EXPECT_TRUE(covers(drawnFlight(view, second, *row, note), second)) << "second frame of the flight out";
            EXPECT_LT((second.center() - first.center()).manhattanLength(),
                      2 * (first.center() - card.center()).manhattanLength() + 1)
                << "the flight moves smoothly from the card";

            // The last frame: the detail's rectangle.
            QRect last;
            ASSERT_TRUE(stepUntil(view, [&] {
                if (!navigator->heroVisible())
                    return true;
                last = drawnFlight(view, landing, *row, note);
                return false;
            }));
            EXPECT_TRUE(covers(last, landing)) << "last frame of the flight out";

            // The way back ends where the card is, in the same drawing as the card.
            navigator->closeDetail();
            ASSERT_TRUE(navigator->heroVisible()) << "the card is in sight: the clip flies back";
            expectFirstFrameOn(view, landing, card, *row, note, "first frame of the flight back");
            clock.advance(0);
            QRect back;
            QImage backFrame;
            ASSERT_TRUE(stepUntil(view, [&] {
                if (!navigator->heroVisible())
                    return true;
                back = drawnFlight(view, card, *row, note, &backFrame);
                return false;
            }));
            EXPECT_TRUE(covers(back, card)) << "last frame of the flight back";
            clock.advance(1500);
            ASSERT_TRUE(stepUntil(view, [&] { return !navigator->hasOpenClip(); }));
            // The card drawn in its place again, as the flight's last frame drew it:
            // a note's text too, laid out as the card lays it out.
            QImage settled;
            ASSERT_TRUE(stepUntil(view, [&] { return covers(drawnFlight(view, card, *row, note, &settled), card); }));
            ASSERT_TRUE(stepUntil(view, [&] {
                const auto now = cardOnScreen(view, uri(*row));
                // The grid's zoom back ended.
                return view.grid->parentItem()->opacity() == 1 && now && std::abs(now->x() - card.x()) < 0.01
                       && std::abs(now->width() - card.width()) < 0.01;
            }));
            drawnFlight(view, card, *row, note, &settled);
            // (The kind badge, drawn on the card only, sits in its bottom 34 points.)
            const QRect inside = card.toAlignedRect().adjusted(3, 3, -3, -34);
            int differing = 0;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QColor a = backFrame.pixelColor(x, y), b = settled.pixelColor(x, y);
                    differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60;
                }
            EXPECT_LT(differing, inside.width() * inside.height() / 200) << "the card as the flight back ended and as it is drawn then";
        }

        if (layout.square)
            continue;
        // A card pushed out of sight while its clip was open (clips added above
        // it) is not flown to: the detail fades.
        const std::optional<int> row = visibleClipOfKind(view, QStringLiteral("image"));
        ASSERT_TRUE(row);
        navigator->openClip(uri(*row));
        clock.advance(0);
        ASSERT_TRUE(stepUntil(view, [&] { return !navigator->heroVisible(); }));
        std::vector<ClipSnapshot> more;
        for (int i = 100; i < 160; ++i) {
            more.push_back(clip(i));
            more.back().createdAt = QDateTime::fromSecsSinceEpoch(1'800'000'000 + i, Qt::UTC); // newer: first
        }
        more.insert(more.end(), data->clipList.begin(), data->clipList.end());
        data->changeClips(std::move(more));
        navigator->closeDetail();
        EXPECT_FALSE(navigator->heroVisible());
        clock.advance(1500);
        EXPECT_FALSE(navigator->hasOpenClip());
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The flight draws the picture the card is showing from memory on its first
// frame, while the image provider has not answered; with nothing in memory it
// draws the card's placeholder colour there and flies at once, with the card
// image it asks for drawn when it comes. Either way the card's place is never
// empty and the flight never waits.
TEST_F(ViewFramesTest, AFlightDrawsThePictureInMemoryOnItsFirstFrame)
{
    kovi::test::CollectedQmlWarnings warnings;
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "the card's picture in memory" : "nothing in memory");
        auto* pictures = new HeldPictures;
        View view;
        ASSERT_NO_FATAL_FAILURE(show(view, pictures));
        std::optional<int> row;
        ASSERT_TRUE(stepUntil(view, [&] {
            pictures->release();
            return (row = visibleClipOfKind(view, QStringLiteral("image"))).has_value()
                   && !drawnFlight(view, *cardOnScreen(view, uri(*row)), *row, false).isEmpty();
        }));
        const QRectF card = *cardOnScreen(view, uri(*row));
        if (!inMemory)
            images->cache().removeObject(uri(*row));
        DetailNavigator* navigator = view.model->navigator();
        pictures->asked();
        navigator->openClip(uri(*row));
        ASSERT_TRUE(navigator->heroVisible());
        QImage frame;
        const QRectF first = flightOnScreen(view);
        EXPECT_LT((first.center() - card.center()).manhattanLength(), 0.5 * card.width()) << "one frame on from the card";
        const QRect drawn = drawnFlight(view, first, *row, false, &frame);
        if (inMemory) {
            EXPECT_TRUE(covers(drawn, first)) << "the first frame of the flight";
        } else {
            const QRgb placeholder = Appearance::colors(false).placeholder.rgb();
            EXPECT_TRUE(covers(regionAround(frame, (first.topLeft() + QPointF(6, 6)).toPoint(), placeholder), first))
                << "the first frame of the flight";
        }
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(uri(*row)));
        const QStringList asked = pictures->asked();
        if (inMemory)
            for (const QString& id : asked)
                EXPECT_FALSE(id.contains(encoded)) << "the flight asked the image provider for " << id.toStdString();
        // It flies at once, without waiting for an answer.
        clock.advance(0);
        for (int frame = 0; frame < 3; ++frame) {
            QCoreApplication::processEvents();
            view.animations.step(16);
        }
        QQuickItem* hero = findType(view.window.contentItem(), "HeroOverlay");
        EXPECT_GT(hero->property("progress").toDouble(), 0);
        if (!inMemory) {
            // The card image it asked for instead is drawn once it comes, mid-flight.
            EXPECT_GE(pictures->release(), 1) << "the flight asked for the card image";
            bool drawn = false;
            for (int frame = 0; frame < 10 && !drawn && navigator->heroVisible(); ++frame) {
                QCoreApplication::processEvents();
                const QRectF at = hero->mapRectToScene(QRectF(0, 0, hero->width(), hero->height()));
                drawn = covers(drawnFlight(view, at, *row, false), at);
                view.animations.step(16);
            }
            EXPECT_TRUE(drawn) << "the picture drawn as it came, mid-flight";
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// Frame by frame, after scrolling, for a picture, a video and a note: each
// frame of the way out and back draws the flight where it is, the first frame
// out and the frame the way back ends cover the card, and the card is drawn
// in its place again on the frame the flight ends.
TEST_F(ViewFramesTest, NoFrameOfAFlightLeavesTheCardsPlaceEmpty)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        // Answered a frame late, as the application's provider answers on a later turn.
        auto* pictures = new HeldPictures;
        View view;
        ASSERT_NO_FATAL_FAILURE(show(view, pictures));
        DetailNavigator* navigator = view.model->navigator();
        QQuickItem* hero = findType(view.window.contentItem(), "HeroOverlay");
        view.grid->setProperty("contentY", -view.grid->property("topMargin").toDouble() + 420);
        for (const char* kind : {"image", "video", "note"}) {
            SCOPED_TRACE(kind);
            const bool note = QLatin1String(kind) == QLatin1String("note");
            std::optional<int> row;
            ASSERT_TRUE(stepUntil(view, [&] {
                pictures->release();
                return (row = visibleClipOfKind(view, QString::fromLatin1(kind))).has_value();
            }));
            const QRectF card = *cardOnScreen(view, uri(*row));
            ASSERT_TRUE(stepUntil(view, [&] {
                pictures->release();
                return covers(drawnFlight(view, card, *row, note), card);
            }));
            // Every frame while the flight is shown draws it over the rectangle it is at.
            auto eachFrameDrawsTheFlight = [&](const char* way) {
                int frames = 0;
                while (navigator->heroVisible() && frames < 600) {
                    const QRectF at = hero->mapRectToScene(QRectF(0, 0, hero->width(), hero->height()));
                    const QRect drawn = drawnFlight(view, at, *row, note);
                    EXPECT_TRUE(covers(drawn, at)) << way << ", frame " << frames;
                    if (!covers(drawn, at))
                        return;
                    pictures->release();
                    QCoreApplication::processEvents();
                    view.animations.step(16);
                    ++frames;
                }
                EXPECT_GT(frames, 5) << way;
            };

            navigator->openClip(uri(*row));
            ASSERT_TRUE(navigator->heroVisible());
            expectFirstFrameOn(view, card, view.detailSpace->mapRectToScene(navigator->heroTo()), *row, note,
                               "the first frame out, one frame on from the card");
            clock.advance(0);
            eachFrameDrawsTheFlight("out");

            navigator->closeDetail();
            clock.advance(0);
            eachFrameDrawsTheFlight("back");
            EXPECT_FALSE(navigator->hasOpenClip()) << "the detail closes on the frame the flight ends";
            EXPECT_TRUE(covers(drawnFlight(view, card, *row, note), card)) << "the card drawn on the frame the flight ended";
            clock.advance(1500);
            ASSERT_TRUE(stepUntil(view, [&] {
                pictures->release();
                return view.grid->parentItem()->opacity() == 1;
            }));
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

namespace {
QColor pixel(const QImage& frame, QPointF at) { return frame.pixelColor(at.toPoint()); }
bool sameColour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}
} // namespace

// The palette itself: text and note card edges readable on the surfaces they
// sit on, in both appearances (WCAG: 4.5:1 for text, 3:1 for an edge).
TEST(ThemeColors, TextAndCardEdgesStandOutInBothAppearances)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ThemeColors& c = Appearance::colors(dark);
        const struct {
            const char* what;
            QColor front, back;
            double least;
        } pairs[] = {
            {"note card edge on the grid", c.cardEdge, c.background, 3},
            {"text on the grid", c.primary, c.background, 4.5},
            {"text on a card", c.primary, c.card, 4.5},
            {"text on a sheet", c.primary, c.sheet, 4.5},
            {"text on the sidebar", c.primary, c.sidebar, 4.5},
            {"secondary text on the grid", c.secondary, c.background, 4.5},
            {"secondary text on the sidebar", c.secondary, c.sidebar, 4.5},
            {"text on a note's paper", c.primary, c.notePaper, 4.5},
            {"a toast's text on its pill", c.pillText, c.pill, 4.5},
            {"white text on the accent", c.onAccent, c.accent, 4.5},
            {"the accent on a sheet", c.accent, c.sheet, 3},
            {"a disabled check box's tick on its fill", c.onAccent, c.tertiary, 3},
        };
        // The text colours on every surface and control they are drawn on.
        const QColor texts[] = {c.primary, c.secondary, c.danger, c.warning, c.success, c.accentText, c.aiText};
        const QColor surfaces[] = {c.background, c.sidebar, c.toolbar, c.card, c.sheet, c.field, c.notePaper, c.control, c.controlHover};
        for (const QColor& text : texts)
            for (const QColor& surface : surfaces)
                EXPECT_GE(Appearance::contrast(text, surface), 4.5) << qPrintable(text.name()) << " on " << qPrintable(surface.name());
        for (const auto& p : pairs)
            EXPECT_GE(Appearance::contrast(p.front, p.back), p.least) << p.what;
    }
}

TEST_F(ViewFramesTest, BothAppearancesDrawEverySurfaceInTheirColoursAndSwitchLive)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        View view;
        ASSERT_NO_FATAL_FAILURE(show(view));
        Appearance* appearance = Appearance::of(view.engine);
        ASSERT_TRUE(appearance);
        std::optional<int> note;
        ASSERT_TRUE(stepUntil(view, [&] { return (note = visibleClipOfKind(view, QStringLiteral("note"))).has_value(); }));
        const QRectF card = *cardOnScreen(view, uri(*note));
        QQuickItem* sidebar = findType(view.window.contentItem(), "Sidebar");
        ASSERT_TRUE(sidebar);
        const QList<QQuickItem*> rows = kovi::test::findAll(view.window.contentItem(), "CollectionRow");
        QQuickItem* night = nullptr;
        for (QQuickItem* row : rows)
            if (row->property("entry").toMap().value(QStringLiteral("title")).toString() == QLatin1String("Night"))
                night = row;
        ASSERT_TRUE(night);
        const QRectF nightIcon = night->mapRectToScene(QRectF(8, 0, 20, night->height()));

        // The light appearance first, then the dark one and back: live, in the same window.
        for (const bool dark : {false, true, false}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance->setDark(dark);
            const ThemeColors& c = Appearance::colors(dark);
            QImage frame;
            // The fade-ins done, the note card shows its paper in this appearance.
            ASSERT_TRUE(stepUntil(view, [&] {
                frame = view.window.grabWindow().convertToFormat(QImage::Format_RGB32);
                return sameColour(pixel(frame, card.topLeft() + QPointF(6, 6)), c.notePaper);
            }));
            const QRectF side = sidebar->mapRectToScene(QRectF(0, 0, sidebar->width(), sidebar->height()));
            EXPECT_TRUE(sameColour(pixel(frame, QPointF(side.center().x(), side.bottom() - 20)), c.sidebar)) << "sidebar";
            EXPECT_TRUE(sameColour(pixel(frame, QPointF(side.right() + 300, 4)), c.toolbar)) << "toolbar";
            const QColor background = pixel(frame, QPointF(card.left() - 3, card.center().y()));
            EXPECT_TRUE(sameColour(background, c.background)) << "grid background, between the cards";

            // The note card's edge: the strongest contrast across its left edge.
            double edge = 1;
            for (double dx : {-1.0, -0.5, 0.0, 0.5, 1.0, 1.5})
                edge = std::max(edge, Appearance::contrast(pixel(frame, QPointF(card.left() + dx, card.center().y())), background));
            EXPECT_GE(edge, 3.0) << "the note card's edge against the grid's background";

            // The very dark collection's icon: near black in the light appearance, white in the dark.
            double lightest = 0, darkest = 1;
            for (int y = int(nightIcon.top()); y < int(nightIcon.bottom()); ++y)
                for (int x = int(nightIcon.left()); x < int(nightIcon.right()); ++x) {
                    const double l = frame.pixelColor(x, y).lightnessF();
                    lightest = std::max(lightest, l);
                    darkest = std::min(darkest, l);
                }
            if (dark)
                EXPECT_GT(lightest, 0.9) << "a very dark collection colour turns white in the dark appearance";
            else
                EXPECT_LT(darkest, 0.2) << "and stays as it is in the light appearance";
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// Every text the library shows (the sidebar, the toolbar, the cards, the
// grid's sheets), read from the rendered frame in the light and the dark
// appearance, stands out from what is behind it.
TEST_F(ViewFramesTest, EveryTextOfTheLibraryIsReadableInBothAppearances)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        View view;
        ASSERT_NO_FATAL_FAILURE(show(view));
        Appearance* appearance = Appearance::of(view.engine);
        ASSERT_TRUE(appearance);
        const QPalette before = QGuiApplication::palette();
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance->setDark(dark);
            QGuiApplication::setPalette(Appearance::controlsPalette(dark)); // as the application does
            for (int frame = 0; frame < 60; ++frame) {
                QCoreApplication::processEvents();
                view.animations.step(16);
            }
            const QImage frame = view.window.grabWindow().convertToFormat(QImage::Format_RGB32);
            const QList<kovi::test::TextReading> texts = kovi::test::readTexts(view.window.contentItem(), frame);
            EXPECT_GE(texts.size(), 10) << "the sidebar's, the toolbar's and the cards' texts were read";
            EXPECT_TRUE(kovi::test::unreadable(texts).isEmpty()) << qPrintable(kovi::test::unreadable(texts));
        }
        QGuiApplication::setPalette(before);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// Soon after the window is up, the layers a flight draws are drawn once
// ahead of the first click: that frame looks as the window at rest (the
// grid's layer on the grid, the mask under the background), and it is one
// frame. Where the scene graph runs no shaders nothing is drawn ahead; the
// test runs again on a virtual X display, where it does.
TEST_F(ViewFramesTest, TheLayersDrawnAheadOfTheFirstFlightLeaveTheWindowAsItLooks)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        View view;
        ASSERT_NO_FATAL_FAILURE(show(view));
        if (!view.root->property("layersWarmable").toBool())
            GTEST_SKIP() << "the scene graph runs no shaders here";
        const auto grab = [&] { return view.window.grabWindow().convertToFormat(QImage::Format_RGB32); };
        // The window at rest: two grabs a second of animation apart alike.
        QImage rest;
        ASSERT_TRUE(stepUntil(view, [&] {
            for (int frame = 0; frame < 60; ++frame) {
                QCoreApplication::processEvents();
                view.animations.step(16);
            }
            QImage now = grab();
            const bool still = now == rest;
            rest = std::move(now);
            return still;
        }));
        view.root->setProperty("warmingLayers", true);
        QQuickItem* warmup = findType(view.window.contentItem(), "FlightWarmup");
        ASSERT_TRUE(warmup);
        const int stages = warmup->property("stageCount").toInt();
        EXPECT_GT(stages, 1);
        // Each part as it is drawn.
        for (int stage = 0; stage < stages; ++stage) {
            view.root->setProperty("warmStage", stage);
            const QImage warming = grab();
            ASSERT_EQ(rest.size(), warming.size());
            int differing = 0;
            int most = 0;
            for (int y = 0; y < rest.height(); ++y)
                for (int x = 0; x < rest.width(); ++x) {
                    const QRgb a = rest.pixel(x, y);
                    const QRgb b = warming.pixel(x, y);
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b))});
                    most = std::max(most, d);
                    differing += d > 2 ? 1 : 0;
                }
            EXPECT_EQ(differing, 0) << "part " << stage << ": apart by up to " << most;
        }
        view.root->setProperty("warmStage", 0);
        view.window.update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.root->property("warmingLayers").toBool(); }, 5000))
            << "the layers stay on after their frame";
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// A window whose engine has no provider of pictures in memory (a view
// made without the application's) is never handed their sources: the
// layers drawn ahead draw no picture from memory there, and warn of none.
TEST_F(ViewFramesTest, TheLayersDrawnAheadAskNoPictureInMemoryOfAWindowWithoutThem)
{
    kovi::test::CollectedQmlWarnings warnings;
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "with pictures in memory" : "without");
        View view;
        ASSERT_NO_FATAL_FAILURE(show(view, nullptr, inMemory));
        for (const QString& source : {view.model->memoryImageSource(uri(0)), view.model->warmingImageSource(18, 14)})
            EXPECT_EQ(source.startsWith(QStringLiteral("image://kovi-memory/")), inMemory) << qPrintable(source);
        if (!view.root->property("layersWarmable").toBool())
            continue; // no shaders here: nothing is drawn ahead
        view.root->setProperty("warmingLayers", true);
        QQuickItem* warmup = findType(view.window.contentItem(), "FlightWarmup");
        ASSERT_TRUE(warmup);
        for (int stage = 0; stage < warmup->property("stageCount").toInt(); ++stage) {
            view.root->setProperty("warmStage", stage);
            view.window.grabWindow();
        }
        view.root->setProperty("warmingLayers", false);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The layers drawn ahead wait from a press in the grid (most often the start
// of the click that opens a card) until a moment after it and the grid is
// back at rest, so that a flight and the detail never wait for a part of
// them; and they go on then.
TEST_F(ViewFramesTest, TheLayersDrawnAheadWaitFromAPressUntilTheGridIsBackAtRest)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        View view;
        ASSERT_NO_FATAL_FAILURE(show(view));
        DetailNavigator* navigator = view.model->navigator();
        // (Set again each time: on a display the parts may all be drawn meanwhile.)
        const auto warmingNow = [&] {
            view.root->setProperty("warmingLayers", true);
            return view.root->property("warmingNow").toBool();
        };
        // (A moment after a press: the animations stepped, and time, which
        // a timer on its own waits in.)
        const auto warmingSoon = [&] {
            return QTest::qWaitFor([&] {
                view.animations.step(16);
                return warmingNow();
            }, 5000);
        };
        std::optional<int> row;
        ASSERT_TRUE(stepUntil(view, [&] { return (row = visibleClipOfKind(view, QStringLiteral("image"))).has_value(); }));
        const QPoint at = cardOnScreen(view, uri(*row))->center().toPoint();
        EXPECT_TRUE(warmingSoon()) << "at rest";
        QTest::mouseMove(&view.window, at);
        QTest::mousePress(&view.window, Qt::LeftButton, {}, at);
        EXPECT_FALSE(warmingNow()) << "pressed";
        QTest::mouseRelease(&view.window, Qt::LeftButton, {}, at);
        ASSERT_TRUE(navigator->heroVisible()) << "the click opens the card";
        EXPECT_FALSE(warmingNow()) << "flying";
        // (Each frame drawn: the flight goes on from its first frame shown.)
        ASSERT_TRUE(stepUntil(view, [&] {
            view.window.grabWindow();
            return !navigator->heroVisible();
        }));
        EXPECT_FALSE(warmingNow()) << "the detail shown";
        navigator->closeDetail();
        EXPECT_FALSE(warmingNow()) << "flying back";
        ASSERT_TRUE(stepUntil(view, [&] {
            view.window.grabWindow();
            return !navigator->heroVisible();
        }));
        clock.advance(1500);
        ASSERT_TRUE(stepUntil(view, [&] { return !navigator->hasOpenClip(); }));
        EXPECT_TRUE(warmingNow()) << "the grid at rest again";
        // A press let go without a flight (in the gap beside the card).
        const QRectF card = *cardOnScreen(view, uri(*row));
        const QPoint margin = QPointF(card.right() + 5, card.center().y()).toPoint();
        QTest::mousePress(&view.window, Qt::LeftButton, {}, margin);
        EXPECT_FALSE(warmingNow()) << "pressed on the margin";
        QTest::mouseRelease(&view.window, Qt::LeftButton, {}, margin);
        ASSERT_FALSE(navigator->hasOpenClip()) << "nothing was clicked but the gap";
        EXPECT_TRUE(warmingSoon()) << "let go";
        view.root->setProperty("warmingLayers", false);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// GL programs alive, counted on the render thread after each frame: the
// scene graph links one for each way it draws (shader, blending, clipping),
// and the driver compiles each on its first use.
struct ProgramCount {
    std::atomic<int> programs{-1};
    QMetaObject::Connection connection;
    explicit ProgramCount(QQuickWindow& window)
    {
        connection = QObject::connect(
            &window, &QQuickWindow::afterRendering, &window,
            [this] {
                QOpenGLContext* gl = QOpenGLContext::currentContext();
                if (!gl)
                    return;
                QOpenGLFunctions* f = gl->functions();
                int n = 0;
                for (GLuint name = 1; name < 2048; ++name)
                    n += f->glIsProgram(name) ? 1 : 0;
                programs = n;
            },
            Qt::DirectConnection);
    }
    ~ProgramCount() { QObject::disconnect(connection); }
};

// The layers drawn ahead by themselves, soon after the first cards: the
// first flights out and back of each kind then draw in no way the window has
// not drawn before, so the driver compiles nothing while they fly.
TEST_F(ViewFramesTest, TheFirstFlightsDrawOnlyWhatTheLayersDrawnAheadDrew)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        View view;
        ProgramCount count(view.window);
        ASSERT_NO_FATAL_FAILURE(show(view));
        if (!view.root->property("layersWarmable").toBool())
            GTEST_SKIP() << "the scene graph runs no shaders here";
        ASSERT_TRUE(QTest::qWaitFor([&] {
            view.window.update();
            return view.root->property("layersWarmed").toBool() && !view.root->property("warmingLayers").toBool();
        }, 30000)) << "the layers were never drawn ahead";
        view.window.grabWindow();
        const int before = count.programs;
        if (before < 0)
            GTEST_SKIP() << "not drawn with OpenGL";
        DetailNavigator* navigator = view.model->navigator();
        for (const char* kind : {"image", "video", "note"}) {
            SCOPED_TRACE(kind);
            std::optional<int> row;
            ASSERT_TRUE(stepUntil(view, [&] { return (row = visibleClipOfKind(view, QString::fromLatin1(kind))).has_value(); }));
            // Every frame of the flight out, and of the flight back.
            navigator->openClip(uri(*row));
            ASSERT_TRUE(navigator->heroVisible());
            ASSERT_TRUE(stepUntil(view, [&] {
                view.window.grabWindow();
                return !navigator->heroVisible();
            }));
            EXPECT_EQ(count.programs, before) << "ways of drawing first used on the flight out";
            navigator->closeDetail();
            ASSERT_TRUE(stepUntil(view, [&] {
                view.window.grabWindow();
                return !navigator->heroVisible();
            }));
            clock.advance(1500);
            ASSERT_TRUE(stepUntil(view, [&] { return !navigator->hasOpenClip(); }));
            view.window.grabWindow();
            EXPECT_EQ(count.programs, before) << "ways of drawing first used on the flight back";
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// A note's inline markdown as its paper and its card draw it (styled text);
// everything else shows as typed.
TEST(NoteMarkup, InlineMarkdownIsDrawnAndEverythingElseShowsAsTyped)
{
    const struct {
        const char* text;
        const char* markup;
    } cases[] = {
        {"plain words", "plain words"},
        {"**bold** and __bold__", "<b>bold</b> and <b>bold</b>"},
        {"*italic* and _italic_", "<i>italic</i> and <i>italic</i>"},
        {"~~gone~~ now", "<s>gone</s> now"},
        {"***both***", "<i><b>both</b></i>"},
        {"snake_case_name stays", "snake_case_name stays"},
        {"2 * 3 * 4", "2 * 3 * 4"},                       // spaced stars are not emphasis
        {"**not closed", "**not closed"},
        {"**across\nlines**", "**across<br>lines**"},    // never across a line break
        {"<b>typed</b> & more", "&lt;b&gt;typed&lt;/b&gt; &amp; more"},
        {"  indented  twice", "&nbsp;&nbsp;indented &nbsp;twice"},
        {"one\n\nthree", "one<br><br>three"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noteMarkup(QString::fromUtf8(c.text)), QString::fromUtf8(c.markup)) << c.text;
}
