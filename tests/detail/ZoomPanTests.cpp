/*
 * Checks zooming by pinch and moving by drag on an image, with the scale and its limit held in the
 * window's chrome and the offset in the zoom object. A pinch or drag counts from where the last
 * one ended, so the tests close a gesture before they start the next. Changing the limit can also
 * change the scale.
 */
#include "detail/ZoomPan.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kovi::detail::test {

class ZoomPanTest : public ::testing::Test {
protected:
    // The chrome is declared before zoom and so outlives it.
    void SetUp() override { zoom.setChrome(&chrome); }
    window::DetailChrome chrome;
    ZoomPan zoom;
};

TEST_F(ZoomPanTest, PinchStaysBetweenOneAndTheLimit)
{
    zoom.updateMaxScale(100, 100, 1000, 800); // a small image: the smallest limit, 5
    EXPECT_DOUBLE_EQ(chrome.maxScale(), 5.0);
    zoom.magnify(8);
    EXPECT_DOUBLE_EQ(chrome.scale(), 5.0);
    // The factor counts from 1, as no pinch has ended yet, so 0.5 is raised to 1.
    zoom.magnify(0.5);
    EXPECT_DOUBLE_EQ(chrome.scale(), 1.0);
    zoom.drag(10, 10);
    zoom.magnifyEnded();
    EXPECT_DOUBLE_EQ(zoom.offsetX(), 0.0);
}

TEST_F(ZoomPanTest, PinchAfterToolbarZoomMultipliesTheLastPinch)
{
    zoom.magnify(2);
    zoom.magnifyEnded();
    chrome.setScale(3); // the window's zoom controls
    zoom.magnify(1.5);
    EXPECT_DOUBLE_EQ(chrome.scale(), 3.0); // 1.5 x the last pinch's 2, not 4.5
}

TEST_F(ZoomPanTest, DragMovesOnlyAZoomedImageFromWhereTheLastDragEnded)
{
    zoom.drag(40, 40);
    EXPECT_DOUBLE_EQ(zoom.offsetX(), 0.0);
    zoom.magnify(2);
    zoom.magnifyEnded();
    zoom.drag(30, -10);
    zoom.dragEnded();
    zoom.drag(5, 5);
    // 30 from the ended drag plus 5 from this one.
    EXPECT_DOUBLE_EQ(zoom.offsetX(), 35.0);
    EXPECT_DOUBLE_EQ(zoom.offsetY(), -5.0);
    zoom.reset();
    EXPECT_DOUBLE_EQ(chrome.scale(), 1.0);
    EXPECT_DOUBLE_EQ(zoom.offsetX(), 0.0);
    EXPECT_DOUBLE_EQ(zoom.lastScale(), 1.0);
}

TEST_F(ZoomPanTest, ShrinkingLimitPullsTheScaleDownAndAGrowingOneLeavesIt)
{
    zoom.updateMaxScale(8000, 8000, 400, 400); // fits at 1/20: limit 20
    EXPECT_DOUBLE_EQ(chrome.maxScale(), 20.0);
    zoom.magnify(12);
    zoom.magnifyEnded();
    // 8000 / 1000 gives 8, below the current 12.
    zoom.updateMaxScale(8000, 8000, 1000, 1000); // limit 8
    EXPECT_DOUBLE_EQ(chrome.scale(), 8.0);
    zoom.updateMaxScale(8000, 8000, 400, 400);
    EXPECT_DOUBLE_EQ(chrome.scale(), 8.0);
}

TEST_F(ZoomPanTest, ResetAtScaleOneDoesNotNotify)
{
    QSignalSpy spy(&chrome, &window::DetailChrome::scaleChanged);
    zoom.reset();
    EXPECT_EQ(spy.count(), 0);
}

} // namespace kovi::detail::test
