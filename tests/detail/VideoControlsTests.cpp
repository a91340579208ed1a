// The detail video's floating controls: time labels, scrubbing and seeking
// within the video, volume steps, the keys the focused player takes, what
// a narrow bar leaves out, and their colours over any frame; the detail's
// views load without a QML warning.
#include "detail/VideoControls.h"
#include "support/ControlLayout.h"
#include "window/Appearance.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// A static QML plugin is linked in only if something refers to it. These macros make that
// reference, so the imports in the QML below find their types.
Q_IMPORT_QML_PLUGIN(Kovi_DetailPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Kovi_FirstRunPlugin)

using kovi::detail::VideoControls;

TEST(VideoControls, TimesPositionsAndVolumeStayWithinTheVideo)
{
    // Milliseconds are cut to whole seconds, not rounded, so 999 still reads 0:00. Hours appear
    // from 3'600'000 on, and the minutes then take two digits: 3'725'000 is 1 hour, 2 minutes and
    // 5 seconds. A negative time reads as zero.
    const std::pair<qint64, const char*> times[] = {
        {0, "0:00"}, {999, "0:00"}, {5'000, "0:05"}, {61'000, "1:01"}, {3'599'000, "59:59"},
        {3'600'000, "1:00:00"}, {3'725'000, "1:02:05"}, {-4'000, "0:00"},
    };
    for (const auto& [ms, text] : times)
        EXPECT_EQ(VideoControls::timeText(ms), QString::fromLatin1(text)) << ms;

    EXPECT_EQ(VideoControls::positionAt(0.5, 80'000), 40'000);
    // A drag can run past either end of the track, so the fraction is held between 0 and 1: 1.7
    // gives the full 80'000 and -0.2 gives 0.
    EXPECT_EQ(VideoControls::positionAt(1.7, 80'000), 80'000);
    EXPECT_EQ(VideoControls::positionAt(-0.2, 80'000), 0);
    EXPECT_EQ(VideoControls::positionAt(0.5, 0), 0) << "no length known yet";

    // One step is 5 seconds in the direction of the sign. Near an end it is shortened: 2'000 back
    // stops at 0 and 78'000 forward stops at 80'000.
    EXPECT_EQ(VideoControls::stepped(10'000, 80'000, 1), 15'000);
    EXPECT_EQ(VideoControls::stepped(10'000, 80'000, -1), 5'000);
    EXPECT_EQ(VideoControls::stepped(2'000, 80'000, -1), 0);
    EXPECT_EQ(VideoControls::stepped(78'000, 80'000, 1), 80'000);

    double volume = 1.0;
    // Twelve steps of a tenth are two more than the way down needs. If the volume ran on to -0.2,
    // the ten steps up that follow would end at 0.8 instead of 1.0.
    for (int i = 0; i < 12; ++i)
        volume = VideoControls::steppedVolume(volume, -1);
    EXPECT_DOUBLE_EQ(volume, 0.0);
    for (int i = 0; i < 10; ++i)
        volume = VideoControls::steppedVolume(volume, 1);
    EXPECT_DOUBLE_EQ(volume, 1.0) << "ten steps reach full volume exactly";
    EXPECT_DOUBLE_EQ(VideoControls::steppedVolume(1.0, 1), 1.0);
}

TEST(VideoControls, TheFocusedPlayerTakesItsKeysOnlyWithoutModifiers)
{
    // Each row gives a key, its modifiers and the action expected. The keypad modifier only tells
    // where the key sits, so it does not count as one, while Shift or Control turns the key down.
    // None means that the player leaves the key to whatever is around it.
    const struct {
        int key;
        int modifiers;
        int action;
    } cases[] = {
        {Qt::Key_Space, Qt::NoModifier, VideoControls::TogglePlay},
        {Qt::Key_Left, Qt::NoModifier, VideoControls::SeekBack},
        {Qt::Key_Right, Qt::NoModifier, VideoControls::SeekForward},
        {Qt::Key_Up, Qt::NoModifier, VideoControls::VolumeUp},
        {Qt::Key_Down, Qt::NoModifier, VideoControls::VolumeDown},
        {Qt::Key_M, Qt::NoModifier, VideoControls::ToggleMute},
        {Qt::Key_Right, Qt::KeypadModifier, VideoControls::SeekForward},
        {Qt::Key_Left, Qt::ShiftModifier, VideoControls::None},
        {Qt::Key_C, Qt::ControlModifier, VideoControls::None}, // Copy stays the detail's
        {Qt::Key_Escape, Qt::NoModifier, VideoControls::None}, // closing stays the detail's
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoControls::keyAction(c.key, c.modifiers), c.action) << c.key << " " << c.modifiers;
}

// The bar is translucent: over the darkest and the lightest frame a video
// can show, in both appearances, its texts stand out at 4.5:1 and a
// slider's filled and unfilled track and handle at 3:1.
TEST(VideoControls, TheBarsTextsAndTracksStandOutOverABlackOrAWhiteFrame)
{
    // Lays a translucent colour over an opaque one, weighting each channel by the top colour's
    // alpha: black at 0.5 over white gives a mid grey of 0.5. The result is opaque, as a contrast
    // between two colours needs.
    const auto over = [](const QColor& top, const QColor& under) {
        const double a = top.alphaF();
        return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a), top.greenF() * a + under.greenF() * (1 - a),
                                top.blueF() * a + under.blueF() * (1 - a));
    };
    using kovi::window::Appearance;
    for (const bool dark : {false, true})
        for (const QColor& frame : {QColor(Qt::black), QColor(Qt::white)}) {
            SCOPED_TRACE((dark ? "dark, over " : "light, over ") + frame.name().toStdString());
            const kovi::window::ThemeColors& c = Appearance::colors(dark);
            // The layers are flattened from the bottom up: first the bar onto the frame, then the
            // unfilled track onto that result. Blending the track straight onto the frame would
            // measure a colour that is never on screen.
            const QColor bar = over(c.mediaBar, frame);
            EXPECT_GE(Appearance::contrast(c.mediaText, bar), 4.5) << "texts, symbols, the filled track and handle";
            EXPECT_GE(Appearance::contrast(over(c.mediaTrack, bar), bar), 3.0) << "the unfilled track";
        }
}

// The detail's views compile, and the controls bar runs the player's keys on
// a real player and audio output.
TEST(DetailQml, ViewsLoadAndTheControlsBarRunsItsKeys)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    for (const char* f : {"ClipDetailView", "MediaPane", "VideoControlsBar", "NoteCanvas", "InfoPanel", "ActionBar",
                          "PromptSheet", "SameLookSheet"}) {
        // This only compiles each view and creates nothing, so the views need no model here. Files
        // under qrc load at once, which is why the error state can be read on the next line.
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Detail/qml/%1.qml").arg(f)));
        EXPECT_FALSE(component.isError()) << f << qPrintable(component.errorString());
    }
    QQmlComponent component(&engine);
    // Ids cannot be reached from C++, so the aliases on the root hand out the bar and the audio
    // output. The volume starts at 0.5 to leave room for steps in both directions.
    component.setData(R"(
        import QtQuick
        import QtMultimedia
        import Kovi.Detail
        Item {
            width: 600; height: 400
            property alias bar: bar
            property alias audio: audio
            MediaPlayer { id: player; audioOutput: AudioOutput { id: audio; volume: 0.5 } }
            VideoControlsBar { id: bar; width: 500; player: player; audio: audio }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Detail/controls-harness.qml")));
    // The caller owns what create() returns. The bar and the audio output belong to this tree, so
    // the plain pointers below are good only as long as root lives. Declared after the engine,
    // root is also destroyed before it.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    QObject* bar = root->property("bar").value<QObject*>();
    QObject* audio = root->property("audio").value<QObject*>();
    // A function written in QML takes and returns QVariant when it is invoked by name, hence the
    // wrapped arguments. If the call failed, taken would stay empty and read as false, so the
    // checks for true also prove that the function was found.
    auto key = [&](int k) {
        QVariant taken;
        QMetaObject::invokeMethod(bar, "runKey", Q_RETURN_ARG(QVariant, taken), Q_ARG(QVariant, k),
                                  Q_ARG(QVariant, int(Qt::NoModifier)));
        return taken.toBool();
    };
    EXPECT_TRUE(bar->property("shown").toBool()) << "a paused video shows its controls";
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_TRUE(key(Qt::Key_Up));
    // Two steps of a tenth from 0.5. The tolerance is there because the audio output keeps its
    // volume as a float.
    EXPECT_NEAR(audio->property("volume").toDouble(), 0.7, 1e-6);
    EXPECT_TRUE(key(Qt::Key_M));
    EXPECT_TRUE(audio->property("muted").toBool());
    EXPECT_TRUE(key(Qt::Key_Up)) << "raising the volume unmutes";
    EXPECT_FALSE(audio->property("muted").toBool());
    EXPECT_FALSE(key(Qt::Key_Escape));
}

// The controls bar from the narrowest a video is shown to its widest: its
// controls lie whole on it, none over another, with play, a scrubber with
// room to be dragged and mute always there; what it leaves out goes in turn:
// the volume slider, then the length, then the time played.
TEST(DetailQml, TheControlsBarLeavesOutWhatItHasNoRoomForInTurn)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtMultimedia
        import Kovi.Detail
        Item {
            width: 700; height: 100
            property alias bar: bar
            MediaPlayer { id: player; audioOutput: AudioOutput { id: audio } }
            VideoControlsBar { id: bar; player: player; audio: audio }
        })",
                      QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Detail/controls-harness.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    auto* bar = root->property("bar").value<QQuickItem*>();
    ASSERT_TRUE(bar);
    // In a window, which lays the bar's row out.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Declared after root, so the window is destroyed first.
    QQuickWindow window;
    window.resize(700, 100);
    // This sets only the visual parent. The unique_ptr still owns the item.
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int most = 0;
    for (int width = 140; width <= 600; width += 10) {
        SCOPED_TRACE(width);
        bar->setWidth(width);
        // The image is not used: grabbing renders a frame, and that runs the layouts for the new
        // width. Without it the boxes read next could still be those of the width before.
        window.grabWindow();
        const QList<kovi::test::ShownControl> shown = kovi::test::shownControls(bar);
        // Picks the controls whose name starts with the given type and keeps their order. The
        // checks below count on the scrubber coming before the volume slider in that order.
        const auto of = [&](const char* type) {
            QList<kovi::test::ShownControl> out;
            for (const kovi::test::ShownControl& c : shown)
                if (c.name.startsWith(QLatin1String(type)))
                    out << c;
            return out;
        };
        const QRectF onBar = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        EXPECT_TRUE(kovi::test::notWhole(shown, onBar).isEmpty())
            << qPrintable(kovi::test::notWhole(shown, onBar).join(QLatin1Char('\n')));
        EXPECT_TRUE(kovi::test::overlapping(shown).isEmpty())
            << qPrintable(kovi::test::overlapping(shown).join(QLatin1Char('\n')));
        const auto buttons = of("BarButton"), sliders = of("BarSlider"), times = of("TimeLabel");
        ASSERT_EQ(buttons.size(), 2) << "play and mute";
        // This has to stop the test, because sliders[0] is read right after it.
        ASSERT_GE(sliders.size(), 1) << "the scrubber";
        EXPECT_GE(sliders[0].box.width(), 48) << "the scrubber has room to be dragged";
        // Two sliders mean that the volume slider is still there, so nothing that goes after it
        // may be missing yet.
        if (sliders.size() == 2)
            EXPECT_EQ(times.size(), 2) << "the volume slider goes first";
        // With a single label left, its place tells which one it is: the time played stands to the
        // left of the scrubber.
        if (times.size() == 1)
            EXPECT_LT(times[0].box.x(), sliders[0].box.x()) << "the length goes before the time played";
        // Keeps the largest count seen over all widths. Without it a bar that never showed more
        // than play, the scrubber and mute would pass every check in the loop.
        most = std::max(most, int(shown.size()));
    }
    EXPECT_EQ(most, 6) << "a wide bar holds play, the time, the scrubber, the length, mute and the volume";
}
