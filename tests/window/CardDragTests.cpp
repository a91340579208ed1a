// Cards dragged onto a collection's row with the pointer itself: the library
// view over a real library in a window on an X display, the mouse driven by
// XTEST (xdotool) as a person drags, at a person's pace with a pause before
// letting go and quickly in one sweep; what the drop filed is read back from
// the store file through a connection of its own. The cases: one card onto a
// collection, three selected cards, a card onto a collection the New
// Collection sheet made a moment before, and a card held over a row while
// the library changes under the drag. Offscreen there is no
// pointer to drive: the test runs on a virtual X display (CMakeLists.txt).
#include "support/QmlTree.h"
#include "support/QmlWarnings.h"
#include "support/TempRoot.h"

#include "collections/CollectionSheet.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "window/CollectionPane.h"
#include "window/LibraryWindowModel.h"
#include "window/StatusToast.h"
#include "window/WindowGrid.h"
#include "window/WindowSelection.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

using namespace kovi;
using namespace kovi::window;

namespace {

// How the pointer goes from the card to the row.
struct Pace {
    const char* name;
    int steps;
    int stepMs;  // between two moves
    int pauseMs; // held still over the row before the release
};
constexpr Pace kPaces[] = {{"at a person's pace", 24, 18, 400}, {"quickly", 20, 0, 0}};

class CardDrag : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display to drive the pointer on";
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        auto opened = os::PersistentStore::open(store::clipModel(), root.file(QStringLiteral("ClipModel.sqlite")),
                                                {clock, *defaults});
        ASSERT_TRUE(opened.ok());
        storeFile = std::move(opened.value());
        os::Context& ctx = storeFile->mainContext();
        // Pictures with their files (a card of one drags its file) and notes.
        for (int i = 0; i < 10; ++i) {
            auto* clip = ctx.insert<store::Clip>();
            clip->setId(QUuid::createUuid());
            clip->setTitle(QStringLiteral("Clip %1").arg(i));
            clip->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-i));
            if (i % 2 == 0) {
                const QString name = QStringLiteral("picture%1.png").arg(i);
                QImage picture(120, 90, QImage::Format_RGB32);
                picture.fill(QColor::fromHsv(i * 30, 200, 200));
                ASSERT_TRUE(picture.save(root.file(name)));
                clip->setKind(store::ClipKind::Image);
                clip->setFileName(name);
            } else {
                clip->setKind(store::ClipKind::Note);
                clip->setNote(QStringLiteral("note %1").arg(i));
            }
            clips << clip;
        }
        for (const char* title : {"Moodboard", "Type"}) {
            auto* c = ctx.insert<store::ClipCollection>();
            c->setTitle(QString::fromLatin1(title));
            c->setCreatedAt(QDateTime::currentDateTimeUtc());
            c->setSortIndex(sortIndex++);
        }
        ASSERT_TRUE(ctx.save().ok());

        WindowServices::Parts parts;
        parts.store = storeFile.get();
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.storageRoot = root.path();
        services = std::make_unique<WindowServices>(parts);

        engine.addImageProvider(QStringLiteral("kovi-clip"), new kovi::test::GreyPictures);
        component = std::make_unique<QQmlComponent>(&engine,
                                                    QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/qml/LibraryView.qml")));
        view.reset(component->createWithInitialProperties(
            {{QStringLiteral("services"), QVariant::fromValue<QObject*>(services.get())}}));
        ASSERT_TRUE(view) << qPrintable(component->errorString());
        auto* item = qobject_cast<QQuickItem*>(view.get());
        // No window manager places it: it stays where it is put.
        window.setFlag(Qt::FramelessWindowHint);
        window.setGeometry(0, 0, 1200, 800);
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1200, 800));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        model = view->property("model").value<LibraryWindowModel*>();
        ASSERT_TRUE(model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cardCentre(clips[0]).has_value(); }, 10000));
    }

    void TearDown() override
    {
        window.hide();
        view.reset();
        component.reset();
        services.reset();
        storeFile.reset();
    }

    static QString uriOf(const os::Object* object) { return object->objectID().uriString(); }

    // Where a card is on the screen, while all of it shows.
    std::optional<QPoint> cardCentre(const store::Clip* clip)
    {
        const QString uri = uriOf(clip);
        QQuickItem* grid = kovi::test::findType(window.contentItem(), "MasonryGrid");
        if (!grid)
            return std::nullopt;
        const QRectF viewport = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
        for (QQuickItem* cell : kovi::test::findAll(grid, "CardCell")) {
            if (cell->property("uri").toString() != uri || !cell->isVisible() || cell->opacity() < 1)
                continue;
            const QRectF rect = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
            if (viewport.contains(rect))
                return window.mapToGlobal(rect.center().toPoint());
        }
        return std::nullopt;
    }

    QQuickItem* row(const QString& title)
    {
        for (QQuickItem* r : kovi::test::findAll(window.contentItem(), "CollectionRow"))
            if (r->property("entry").toMap().value(QStringLiteral("title")).toString() == title && r->isVisible())
                return r;
        return nullptr;
    }

    // Where the row of the collection with that title is drawn: a row just
    // made is laid out before the next frame.
    std::optional<QPoint> rowCentre(const QString& title)
    {
        if (!QTest::qWaitFor([&] { return row(title) != nullptr; }, 5000))
            return std::nullopt;
        nextFrame();
        QQuickItem* r = row(title);
        return window.mapToGlobal(r->mapToScene(QPointF(r->width() / 2, r->height() / 2)).toPoint());
    }

    // Returns once the window has drawn a frame more.
    void nextFrame()
    {
        bool swapped = false;
        const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        window.update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return swapped; }, 5000));
        QObject::disconnect(connection);
    }

    // Runs xdotool with those commands; returns when it is done (the
    // window's events are handled meanwhile).
    void xdo(const QStringList& args)
    {
        QProcess run;
        run.start(xdotool, args);
        ASSERT_TRUE(run.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    }

    // What happened to the row let go on while the drag was under way.
    struct Watched {
        bool highlighted = false; // the row showed that it takes the drop
        bool atRelease = false;   // and showed it as the button went up
    };

    // Presses on the card, moves to the row's centre in steps and lets go;
    // returns when the drag is over. `held`, when given, runs once the
    // moves are made, inside the drag, and the button goes up when what it
    // returns holds and the row shows it takes the card (or after 5 s).
    Watched drag(const store::Clip* card, const QString& onto, const Pace& pace,
                 const std::function<std::function<bool()>()>& held = {})
    {
        Watched watched;
        const auto from = cardCentre(card);
        const auto to = rowCentre(onto);
        EXPECT_TRUE(from && to);
        if (!from || !to)
            return watched;
        QStringList args{QStringLiteral("mousemove"), QString::number(from->x()), QString::number(from->y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")};
        for (int i = 1; i <= pace.steps; ++i) {
            const QPoint at = *from + (*to - *from) * i / pace.steps;
            args << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
            if (pace.stepMs > 0)
                args << QStringLiteral("sleep") << QString::number(pace.stepMs / 1000.0);
        }
        if (pace.pauseMs > 0)
            args << QStringLiteral("sleep") << QString::number(pace.pauseMs / 1000.0);

        // The row the pointer is over when the button goes up: looked up
        // again, as the rows may change under the drag.
        const auto highlighted = [&] {
            QQuickItem* target = row(onto);
            return target && target->property("highlighted").toBool();
        };
        // It is not highlighted before: any change of it is its highlight.
        QQuickItem* target = row(onto);
        const QMetaProperty property = target->metaObject()->property(target->metaObject()->indexOfProperty("highlighted"));
        EXPECT_FALSE(property.read(target).toBool());
        QSignalSpy changes(target, property.notifySignal());

        QProcess press;
        QProcess release;
        // The drag's own loop runs from the first moves until the button goes
        // up, so what comes between runs from the events it handles.
        std::function<bool()> ready;
        QTimer poll;
        QDeadlineTimer giveUp;
        if (!held) {
            args << QStringLiteral("mouseup") << QStringLiteral("1");
        } else {
            poll.setInterval(5);
            QObject::connect(&press, &QProcess::finished, [&] {
                ready = held();
                giveUp.setRemainingTime(5000);
                poll.start();
            });
            // Up once the change shows and the pointer is over the row, or
            // when the row never shows it takes the card again.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!(ready() && highlighted()) && !giveUp.hasExpired())
                    return;
                poll.stop();
                watched.atRelease = highlighted();
                release.start(xdotool, {QStringLiteral("mouseup"), QStringLiteral("1")});
            });
        }
        press.start(xdotool, args);
        EXPECT_TRUE(press.waitForStarted(10000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return press.state() == QProcess::NotRunning && (!held || release.state() == QProcess::NotRunning)
                    && model->selection()->draggingClipID().isEmpty();
            },
            30000));
        EXPECT_EQ(press.exitCode(), 0) << press.readAllStandardError().constData();
        watched.highlighted = !changes.isEmpty();
        return watched;
    }

    // The titles of the clips the store file holds in that collection, read
    // through a connection of its own.
    QStringList filedIn(const QString& title)
    {
        auto reader = storeFile->openContext();
        if (!reader.ok())
            return {QStringLiteral("(the store did not open)")};
        auto found = reader.value()->fetch<store::ClipCollection>();
        if (!found.ok())
            return {QStringLiteral("(the collections could not be read)")};
        QStringList out;
        for (const store::ClipCollection* c : found.value())
            if (c->title() == title)
                for (const store::Clip* clip : c->clips())
                    out << clip->title().value_or(QString());
        out.sort();
        return out;
    }

    QStringList titles(std::initializer_list<int> rows) const
    {
        QStringList out;
        for (int row : rows)
            out << clips[row]->title().value_or(QString());
        out.sort();
        return out;
    }

    // Waits until the store holds exactly those clips in that collection.
    ::testing::AssertionResult holds(const QString& collection, const QStringList& expected)
    {
        if (QTest::qWaitFor([&] { return filedIn(collection) == expected; }, 5000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << qPrintable(collection) << " holds \""
                                             << qPrintable(filedIn(collection).join(", ")) << "\", not \""
                                             << qPrintable(expected.join(", ")) << "\"";
    }

    // Ready for the next drag: nothing selected, no toast.
    void settle()
    {
        model->selection()->clear();
        model->toast()->clear();
    }

    kovi::test::TempRoot root;
    SystemClock clock;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<os::PersistentStore> storeFile;
    std::unique_ptr<WindowServices> services;
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QObject> view;
    QQuickWindow window;
    LibraryWindowModel* model = nullptr;
    QString xdotool;
    QList<store::Clip*> clips;
    int sortIndex = 0;
};

} // namespace

TEST_F(CardDrag, ACardDraggedOntoACollectionRowIsFiledThere)
{
    kovi::test::CollectedQmlWarnings warnings;
    QStringList filed;
    int next = 0;
    for (const Pace& pace : kPaces) {
        for (const char* kind : {"a picture", "a note"}) {
            SCOPED_TRACE(std::string(pace.name) + ", " + kind);
            const int card = next++;
            const Watched watched = drag(clips[card], QStringLiteral("Moodboard"), pace);
            EXPECT_TRUE(watched.highlighted) << "the row showed it takes the card";
            filed << titles({card});
            filed.sort();
            EXPECT_TRUE(holds(QStringLiteral("Moodboard"), filed));
            EXPECT_EQ(model->toast()->message().toStdString(), QString(QStringLiteral("Added to Moodboard")).toStdString());
            settle();
        }
    }
    EXPECT_TRUE(filedIn(QStringLiteral("Type")).isEmpty()) << "only the row let go on";
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

TEST_F(CardDrag, ThreeSelectedCardsDraggedOntoARowAreFiledTogether)
{
    kovi::test::CollectedQmlWarnings warnings;
    const std::initializer_list<int> sets[] = {{0, 3, 4}, {1, 2, 5}};
    QStringList filed;
    int at = 0;
    for (const Pace& pace : kPaces) {
        SCOPED_TRACE(pace.name);
        const std::initializer_list<int> chosen = sets[at++];
        for (int card : chosen)
            model->selection()->toggle(uriOf(clips[card]));
        // Dragged by the middle one of the three.
        const Watched watched = drag(clips[*(chosen.begin() + 1)], QStringLiteral("Type"), pace);
        EXPECT_TRUE(watched.highlighted);
        filed << titles(chosen);
        filed.sort();
        EXPECT_TRUE(holds(QStringLiteral("Type"), filed));
        EXPECT_EQ(model->toast()->message().toStdString(), QString(QStringLiteral("Added 3 items to Type")).toStdString());
        settle();
    }
    EXPECT_TRUE(filedIn(QStringLiteral("Moodboard")).isEmpty());
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// The collection is made as a person makes it: the sidebar's button, its
// name typed into the sheet, Return; the card is dragged onto its row as
// soon as the row is drawn.
TEST_F(CardDrag, ACardDraggedOntoACollectionMadeAMomentBeforeIsFiledThere)
{
    kovi::test::CollectedQmlWarnings warnings;
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    collections::CollectionSheet* sheet = model->collections()->collectionSheet();
    ASSERT_TRUE(sheet);
    int next = 6;
    for (const Pace& pace : kPaces) {
        SCOPED_TRACE(pace.name);
        const int card = next++;
        const QString title = QStringLiteral("Fresh %1").arg(card);
        QQuickItem* plus = nullptr;
        for (QQuickItem* button : kovi::test::findAll(window.contentItem(), "HeaderButton"))
            if (button->property("tip").toString() == QLatin1String("New collection"))
                plus = button;
        ASSERT_TRUE(plus);
        const QPoint button = window.mapToGlobal(plus->mapToScene(QPointF(plus->width() / 2, plus->height() / 2)).toPoint());
        ASSERT_NO_FATAL_FAILURE(xdo({QStringLiteral("mousemove"), QString::number(button.x()), QString::number(button.y()),
                                     QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isOpen(); }, 5000));
        ASSERT_NO_FATAL_FAILURE(xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), title}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->title() == title; }, 5000));
        ASSERT_NO_FATAL_FAILURE(xdo({QStringLiteral("key"), QStringLiteral("Return")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isOpen(); }, 5000));

        const Watched watched = drag(clips[card], title, pace);
        EXPECT_TRUE(watched.highlighted);
        EXPECT_TRUE(holds(title, titles({card})));
        EXPECT_EQ(model->toast()->message().toStdString(), QString(QStringLiteral("Added to ") + title).toStdString());
        settle();
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}

// While the card is held still over a row, the library changes under the
// drag, saved in another context (as a sync, another window or the analysis
// saves): a collection comes into the list above the row, or the dragged
// clip's analysis lands. The row keeps its highlight, letting go there files
// the card into it, and a row that came in takes cards as well.
TEST_F(CardDrag, ARowHighlightedWhenTheLibraryChangesUnderTheDragStillTakesTheCard)
{
    kovi::test::CollectedQmlWarnings warnings;
    // Rows of their own for each drag, listed before the drags begin.
    for (int i = 0; i < 4; ++i) {
        auto* c = storeFile->mainContext().insert<store::ClipCollection>();
        c->setTitle(QStringLiteral("Target %1").arg(i));
        c->setCreatedAt(QDateTime::currentDateTimeUtc());
        c->setSortIndex(sortIndex++);
    }
    ASSERT_TRUE(storeFile->mainContext().save().ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("Target 3")) != nullptr; }, 5000));

    enum class Change { CollectionAbove, ClipAnalysed };
    int drags = 0;
    for (const Change change : {Change::CollectionAbove, Change::ClipAnalysed}) {
        for (const Pace& pace : kPaces) {
            const int card = drags;
            const QString target = QStringLiteral("Target %1").arg(drags++);
            const QString arrived = QStringLiteral("Arrived %1").arg(card);
            const QString analysed = QStringLiteral("A title from the analysis %1").arg(card);
            SCOPED_TRACE(std::string(pace.name) + (change == Change::CollectionAbove ? ", a collection comes in" : ", the clip is analysed"));
            const Watched watched = drag(clips[card], target, pace, [&] {
                auto other = storeFile->newContext();
                if (change == Change::CollectionAbove) {
                    auto* c = other->insert<store::ClipCollection>();
                    c->setTitle(arrived);
                    c->setCreatedAt(QDateTime::currentDateTimeUtc());
                    c->setSortIndex(-1 - card); // above every row
                } else {
                    auto* c = static_cast<store::Clip*>(other->existingObject(clips[card]->objectID()));
                    EXPECT_TRUE(c);
                    if (c)
                        c->setAiTitle(analysed);
                }
                EXPECT_TRUE(other->save().ok());
                // Up once the window shows the change.
                return std::function<bool()>([this, change, arrived, analysed, card] {
                    if (change == Change::CollectionAbove)
                        return row(arrived) != nullptr;
                    const ClipSnapshot* shown = model->grid()->clipByURI(uriOf(clips[card]));
                    return shown && shown->aiTitle == analysed;
                });
            });
            EXPECT_TRUE(watched.atRelease) << "the row still showed it takes the card as the button went up";
            EXPECT_TRUE(holds(target, titles({card})));
            EXPECT_EQ(model->toast()->message().toStdString(), QString(QStringLiteral("Added to ") + target).toStdString());
            settle();
            if (change != Change::CollectionAbove)
                continue;
            EXPECT_TRUE(filedIn(arrived).isEmpty());
            const Watched again = drag(clips[card + 5], arrived, kPaces[1]);
            EXPECT_TRUE(again.highlighted);
            EXPECT_TRUE(holds(arrived, titles({card + 5})));
            settle();
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << qPrintable(warnings.list().join(QLatin1Char('\n')));
}
