/*
 * Sends mouse gestures to a colour swatch and to a note area and counts how often each one acts.
 * Only a left press and release both inside the control counts as a click, and for the area both
 * must also land off its shown rectangles. Each gesture gets a fresh widget, so no press state
 * carries over between cases. The last test shows that a press dragged off does not arm a later
 * release.
 */
#include "core/exercise_screen.h"
#include "widgets/click_panel.h"
#include "widgets/note_area_widget.h"

#include <QTest>

#include <gtest/gtest.h>

namespace klangor {
namespace {

// One mouse gesture: press here with this button, release there with that one.
struct Gesture {
    const char* name;
    Qt::MouseButton press_button;
    QPoint press_at;
    Qt::MouseButton release_button;
    QPoint release_at;
    // How many times the callback is expected to run.
    int clicks;
};

// Points for a 200 x 100 control with a shown rectangle at (20, 20, 40 x 20).
const QPoint k_inside{150, 70};
// k_also_inside and k_inside both lie in the 200 x 100 control and off the rectangle.
const QPoint k_also_inside{120, 50};
// x 250 is beyond the 200-wide control.
const QPoint k_outside{250, 70};
// Inside the rectangle, which spans 20 to 60 across and 20 to 40 down.
const QPoint k_on_rectangle{30, 25};

// Shared by both tests. "release only" sends no press, so a stray release must not click.
const Gesture k_gestures[] = {
    {"left click", Qt::LeftButton, k_inside, Qt::LeftButton, k_inside, 1},
    {"left click moved within", Qt::LeftButton, k_inside, Qt::LeftButton, k_also_inside, 1},
    {"right click", Qt::RightButton, k_inside, Qt::RightButton, k_inside, 0},
    {"middle click", Qt::MiddleButton, k_inside, Qt::MiddleButton, k_inside, 0},
    {"press dragged off", Qt::LeftButton, k_inside, Qt::LeftButton, k_outside, 0},
    {"release only", Qt::NoButton, k_inside, Qt::LeftButton, k_inside, 0},
};

void perform(QWidget& control, const Gesture& gesture) {
    // NoButton means the gesture has no press at all.
    if (gesture.press_button != Qt::NoButton) {
        QTest::mousePress(&control, gesture.press_button, {}, gesture.press_at);
    }
    QTest::mouseRelease(&control, gesture.release_button, {}, gesture.release_at);
}

TEST(LeftClickTest, ASwatchActsOnALeftClickOnly) {
    for (const Gesture& gesture : k_gestures) {
        SCOPED_TRACE(gesture.name);
        int clicks = 0;
        ClickPanel swatch(colours::navy, [&clicks] { ++clicks; });
        swatch.resize(200, 100);
        perform(swatch, gesture);
        EXPECT_EQ(clicks, gesture.clicks);
    }
}

TEST(LeftClickTest, AnAreaActsOnALeftClickOffItsRectangles) {
    ExerciseScreen screen = ExerciseScreen::trainer1(600);
    // Makes slot 1 visible at the rectangle the points above assume.
    Tomapaneli& shown = screen.note_slots[1];
    shown.visible = true;
    shown.left = 20;
    shown.top = 20;
    shown.width = 40;
    shown.height = 20;
    std::vector<Gesture> gestures(std::begin(k_gestures), std::end(k_gestures));
    // These two cases matter only for the area, which has rectangles.
    gestures.push_back({"on a rectangle", Qt::LeftButton, k_on_rectangle, Qt::LeftButton, k_on_rectangle, 0});
    gestures.push_back(
        {"from a rectangle onto the area", Qt::LeftButton, k_on_rectangle, Qt::LeftButton, k_inside, 0});
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        int clicks = 0;
        NoteAreaWidget area(screen, trainer1_slots::upper, true);
        area.resize(200, 100);
        area.set_on_click([&clicks] { ++clicks; });
        perform(area, gesture);
        EXPECT_EQ(clicks, gesture.clicks);
    }
}

TEST(LeftClickTest, ADraggedOffPressDoesNotArmTheNextRelease) {
    int clicks = 0;
    ClickPanel swatch(colours::navy, [&clicks] { ++clicks; });
    swatch.resize(200, 100);
    QTest::mousePress(&swatch, Qt::LeftButton, {}, k_inside);
    QTest::mouseRelease(&swatch, Qt::LeftButton, {}, k_outside);
    // This release is inside the swatch but follows the dragged-off one, so no press is pending.
    QTest::mouseRelease(&swatch, Qt::LeftButton, {}, k_inside);
    EXPECT_EQ(clicks, 0);
}

} // namespace
} // namespace klangor
