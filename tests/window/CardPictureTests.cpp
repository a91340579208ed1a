// How a card shows its picture, read from the rendered grid: the card Kovi
// drew for a link (lettered with the page's host and title) is shown whole in
// a tile of any shape and width, a photo or a page's own picture covers its
// tile.
#include "WindowFixture.h"
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"
#include "support/SteppedAnimations.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {

// Every picture is as wide as a drawn link card (1200 × 630): a body with a
// red band along its left edge and a blue one along its right, so that a
// frame shows whether the picture's sides were cut.
const QColor kBody(40, 160, 60), kLeft(230, 20, 20), kRight(20, 40, 230);

class BandedPictures final : public QQuickImageProvider {
public:
    BandedPictures() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString&, QSize* size, const QSize&) override
    {
        QImage image(1200, 630, QImage::Format_RGB32);
        image.fill(kBody);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 60; ++x) {
                image.setPixelColor(x, y, kLeft);
                image.setPixelColor(image.width() - 1 - x, y, kRight);
            }
        *size = image.size();
        return image;
    }
};

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

// Clips 0-3 are links with the card Kovi drew, 4-7 links with a picture of
// the page, 8-11 photos.
struct CardPictureTest : WindowFixture {
    void adjust(WindowServices::Parts& parts) override
    {
        parts.makeData = [this] {
            auto d = std::make_unique<FakeLibraryData>();
            for (int i = 0; i < 12; ++i) {
                const QString file = QUuid::createUuidV5(QUuid(), QString::number(i)).toString(QUuid::WithoutBraces);
                d->clipList.push_back(i < 4   ? clip(i, QStringLiteral("link"), file + QStringLiteral("-card.png"))
                                      : i < 8 ? clip(i, QStringLiteral("link"), file + QStringLiteral("-link.png"))
                                              : clip(i, QStringLiteral("image"), file + QStringLiteral(".png")));
            }
            data = d.get();
            return d;
        };
    }
    void SetUp() override
    {
        WindowFixture::SetUp();
        model.reset(); // the view makes its own
    }
};

// What one card shows along its middle row and column.
struct CardReading {
    bool leftBand = false, rightBand = false; // at the card's own edges
    double pictureHeight = 0;                  // rows of the picture in the middle column
};

CardReading readCard(const QImage& frame, const QRectF& card)
{
    CardReading r;
    const int y = int(card.center().y()), x = int(card.center().x());
    // Within three pixels of each edge (the card's outline and smoothing aside).
    for (int dx = 0; dx < 4; ++dx) {
        r.leftBand = r.leftBand || near(frame.pixelColor(int(card.left()) + dx, y), kLeft);
        r.rightBand = r.rightBand || near(frame.pixelColor(int(std::ceil(card.right())) - 1 - dx, y), kRight);
    }
    for (int at = int(card.top()); at < int(card.bottom()); ++at)
        if (near(frame.pixelColor(x, at), kBody))
            ++r.pictureHeight;
    return r;
}

} // namespace

TEST_F(CardPictureTest, ADrawnLinkCardIsShownWholeInEveryTileAPhotoCoversItsTile)
{
    kovi::test::CollectedQmlWarnings warnings;
    {
        kovi::test::SteppedAnimations animations;
        animations.install();
        ShownLibraryView shown(services.get(), new BandedPictures, QSize(1200, 800));
        ASSERT_TRUE(shown.root) << qPrintable(shown.error);
        QQuickWindow& window = shown.window;
        QQuickItem* item = shown.item;
        auto* view = shown.model();
        ASSERT_TRUE(view);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QQuickItem* grid = kovi::test::findType(window.contentItem(), "MasonryGrid");
        ASSERT_TRUE(grid);

        const struct {
            const char* what;
            QSize window;
            bool squareTiles;
        } cases[] = {
            {"a wide window", {1200, 800}, false},
            {"a narrow window (tiles narrower than a card is tall)", {700, 500}, false},
            {"the narrowest window", {560, 420}, false},
            {"square tiles in a narrow window", {700, 500}, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            window.resize(c.window);
            item->setSize(c.window);
            view->grid()->setSquareTiles(c.squareTiles);
            QImage frame;
            QHash<QString, QRectF> cards;
            // Every card's picture decoded (on the loader's threads) and faded in.
            const auto allShown = [&] {
                for (QQuickItem* media : kovi::test::findAll(grid, "CardMedia"))
                    if (media->isVisible() && !media->property("pictureShown").toBool())
                        return false;
                return true;
            };
            for (int step = 0; step < 600 && !allShown(); ++step) {
                QCoreApplication::processEvents();
                QTest::qWait(2);
            }
            for (int step = 0; step < 30; ++step) {
                QCoreApplication::processEvents();
                animations.step(16);
            }
            frame = window.grabWindow().convertToFormat(QImage::Format_RGB32);
            
            const QRectF viewport = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
            for (QQuickItem* cell : kovi::test::findAll(grid, "CardCell")) {
                const QRectF rect = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
                if (cell->isVisible() && viewport.contains(rect))
                    cards.insert(cell->property("uri").toString(), rect);
            }
            int drawnSeen = 0;
            for (int row = 0; row < 12; ++row) {
                const auto card = cards.constFind(uri(row));
                if (card == cards.constEnd())
                    continue;
                SCOPED_TRACE(QStringLiteral("clip %1, card %2x%3").arg(row).arg(card->width()).arg(card->height()).toStdString());
                const CardReading r = readCard(frame, *card);
                const bool whole = row < 4 || (row < 8 && c.squareTiles);
                if (whole) {
                    drawnSeen += row < 4;
                    // Both of its sides in sight, and all of its height: the
                    // picture fitted to the tile's width, or its height.
                    EXPECT_TRUE(r.leftBand && r.rightBand) << "the picture's sides were cut";
                    const double fitted = std::min(card->height(), card->width() * 630.0 / 1200.0);
                    EXPECT_NEAR(r.pictureHeight, fitted, 3.0);
                } else {
                    // Covering the tile, keeping the picture's shape: its sides cut.
                    EXPECT_FALSE(r.leftBand || r.rightBand) << "the picture was not cropped to the tile";
                    EXPECT_NEAR(r.pictureHeight, card->height(), 3.0);
                }
            }
            EXPECT_GE(drawnSeen, 2) << "the drawn cards were in sight";

            // The flight from a card starts as the card shows its picture:
            // whole where the card shows it whole, cropped where it covers.
            QQuickItem* hero = kovi::test::findType(window.contentItem(), "HeroOverlay");
            ASSERT_TRUE(hero);
            for (int row : {0, 4, 8}) {
                if (!cards.contains(uri(row)))
                    continue;
                SCOPED_TRACE(QStringLiteral("flight of clip %1").arg(row).toStdString());
                view->navigator()->openClip(uri(row));
                ASSERT_TRUE(view->navigator()->heroVisible());
                const bool whole = row < 4 || (row < 8 && c.squareTiles);
                EXPECT_EQ(view->navigator()->heroFitsWhole(), whole);
                int pictures = 0;
                for (QObject* image : hero->findChildren<QObject*>())
                    if (image->inherits("QQuickImage")) {
                        ++pictures;
                        EXPECT_EQ(image->property("fillMode").toInt(), whole ? 1 /* PreserveAspectFit */ : 2 /* Crop */);
                    }
                EXPECT_EQ(pictures, 2) << "the picture from memory and the one asked for";
                view->navigator()->closeDetail();
                for (int step = 0; step < 120 && view->navigator()->heroVisible(); ++step) {
                    QCoreApplication::processEvents();
                    animations.step(16);
                }
            }
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}
