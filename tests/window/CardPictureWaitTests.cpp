// A card's picture that is still waiting for its decode when a scroll
// carries the card out of view is given up, so that the decodes go to the
// cards in view and ahead; the card asks again when it comes back. Pictures
// here come from a provider that answers only when the test says so.
#include "WindowFixture.h"
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"

#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickTextureFactory>
#include <QQuickWindow>
#include <QTest>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {

// The requests for card pictures ("grid/…"), held until answered; the tiny
// previews are answered at once.
class HeldPictures final : public QQuickAsyncImageProvider {
public:
    class Response final : public QQuickImageResponse {
    public:
        explicit Response(HeldPictures& owner, QString id) : m_owner(owner), m_id(std::move(id)) {}
        QQuickTextureFactory* textureFactory() const override
        {
            QImage image(40, 40, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            return QQuickTextureFactory::textureFactoryForImage(image);
        }
        void cancel() override
        {
            m_owner.cancelled(m_id, this);
            emit finished(); // a cancelled response still ends
        }

    private:
        HeldPictures& m_owner;
        const QString m_id;
    };

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize&) override
    {
        auto* response = new Response(*this, id);
        if (!id.startsWith(QLatin1String("grid/"))) {
            QMetaObject::invokeMethod(response, &QQuickImageResponse::finished, Qt::QueuedConnection);
            return response;
        }
        QMutexLocker lock(&m_mutex);
        m_asked.append(uriOf(id));
        m_waiting.insert(uriOf(id), response);
        return response;
    }

    void cancelled(const QString& id, Response* response)
    {
        QMutexLocker lock(&m_mutex);
        if (id.startsWith(QLatin1String("grid/"))) {
            m_cancelled.append(uriOf(id));
            m_waiting.remove(uriOf(id), response);
        }
    }
    // Every held picture, answered.
    void answerAll()
    {
        QMutexLocker lock(&m_mutex);
        for (Response* r : std::as_const(m_waiting))
            emit r->finished();
        m_waiting.clear();
    }
    QStringList asked() const { QMutexLocker lock(&m_mutex); return m_asked; }
    QStringList cancelledURIs() const { QMutexLocker lock(&m_mutex); return m_cancelled; }
    QSet<QString> waiting() const
    {
        QMutexLocker lock(&m_mutex);
        const QList<QString> keys = m_waiting.uniqueKeys();
        return {keys.begin(), keys.end()};
    }

private:
    // "grid/<encoded URI>[/<attempt>]"
    static QString uriOf(const QString& id)
    {
        return QUrl::fromPercentEncoding(id.section(QLatin1Char('/'), 1, 1).toLatin1());
    }
    mutable QMutex m_mutex;
    QStringList m_asked;
    QStringList m_cancelled;
    QMultiHash<QString, Response*> m_waiting; // a card asks again when its size changes
};

// Sixty photos: a few screens of cards.
struct CardPictureWaitTest : WindowFixture {
    void adjust(WindowServices::Parts& parts) override
    {
        parts.makeData = [this] {
            auto d = std::make_unique<FakeLibraryData>();
            for (int i = 0; i < 60; ++i)
                d->clipList.push_back(clip(i, QStringLiteral("image"), QStringLiteral("photo-%1.jpg").arg(i)));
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

bool until(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        QTest::qWait(5);
    return done();
}

// The cards the grid holds, by where they are against its viewport.
struct CardsAround {
    QSet<QString> above, inView, below;
};

CardsAround cardsAround(QQuickItem* grid)
{
    CardsAround out;
    const double top = grid->property("contentY").toDouble(), bottom = top + grid->height();
    for (QQuickItem* cell : kovi::test::findAll(grid, "CardCell")) {
        const QString uri = cell->property("uri").toString();
        const double y = cell->property("cardY").toDouble(), h = cell->property("cardHeight").toDouble();
        if (y + h <= top)
            out.above.insert(uri);
        else if (y >= bottom)
            out.below.insert(uri);
        else
            out.inView.insert(uri);
    }
    return out;
}

} // namespace

TEST_F(CardPictureWaitTest, APictureStillWaitingIsGivenUpWhenTheScrollLeavesItsCardBehind)
{
    kovi::test::CollectedQmlWarnings warnings;
    auto* pictures = new HeldPictures;
    {
        ShownLibraryView shown(services.get(), pictures, QSize(1000, 700));
        ASSERT_TRUE(shown.root) << qPrintable(shown.error);
        QQuickWindow& window = shown.window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QQuickItem* grid = kovi::test::findType(window.contentItem(), "MasonryGrid");
        ASSERT_TRUE(grid);

        // The first screen and the cards below it ask for their pictures.
        ASSERT_TRUE(until([&] {
            const CardsAround now = cardsAround(grid);
            return !now.inView.isEmpty() && !now.below.isEmpty() && pictures->waiting().contains(now.inView + now.below);
        }));
        const QSet<QString> firstScreen = cardsAround(grid).inView;

        // Down by a screen and a half, a step a frame, nothing answered yet.
        const double screen = grid->height();
        for (double y = 0; y <= screen * 1.5; y += 100) {
            grid->setProperty("contentY", y);
            QTest::qWait(16);
        }
        const CardsAround down = cardsAround(grid);
        ASSERT_FALSE(down.above.isEmpty());
        ASSERT_FALSE(down.inView.isEmpty());
        const QSet<QString> leftBehind = firstScreen - down.inView;
        ASSERT_FALSE(leftBehind.isEmpty());
        EXPECT_TRUE(until([&] { return (pictures->waiting() & leftBehind).isEmpty(); }));
        for (const QString& uri : leftBehind)
            EXPECT_TRUE(pictures->cancelledURIs().contains(uri)) << qPrintable(uri) << " left behind, still waited for";
        for (const QString& uri : down.inView + down.below)
            EXPECT_FALSE(pictures->cancelledURIs().contains(uri)) << qPrintable(uri) << " in view or ahead, given up";
        EXPECT_TRUE(until([&] { return pictures->waiting().contains(down.inView); }))
            << "the cards in view wait for their pictures";

        // Back up: the first screen asks again, and the cards now below the
        // view, still waiting, are given up in turn.
        const int askedBefore = int(pictures->asked().size());
        for (double y = screen * 1.5; y >= 0; y -= 100) {
            grid->setProperty("contentY", std::max(0.0, y));
            QTest::qWait(16);
        }
        grid->setProperty("contentY", 0.0);
        ASSERT_TRUE(until([&] { return pictures->waiting().contains(firstScreen); }));
        EXPECT_GT(int(pictures->asked().size()), askedBefore);
        const CardsAround up = cardsAround(grid);
        for (const QString& uri : down.inView - up.inView) {
            if (up.below.contains(uri)) {
                EXPECT_TRUE(pictures->cancelledURIs().contains(uri)) << qPrintable(uri) << " left below, still waited for";
            }
        }

        // Answered, the cards in view show their pictures.
        pictures->answerAll();
        EXPECT_TRUE(until([&] {
            for (QQuickItem* media : kovi::test::findAll(grid, "CardMedia")) {
                const QQuickItem* cell = media->parentItem() ? media->parentItem()->parentItem() : nullptr;
                if (cell && up.inView.contains(cell->property("uri").toString()) && !media->property("pictureShown").toBool())
                    return false;
            }
            return true;
        })) << "a card in view never showed its picture";
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char(10)));
}
