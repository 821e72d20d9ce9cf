/*
 * Renders NoteAreaWidget into an image and checks single pixels. Notes must be in the note colour
 * with raised-edge corners on the window colour, rests are left undrawn, each area paints only its
 * own slots, the colour scheme is followed, and the trainer2 area is checked at window
 * coordinates. The fixture keeps trainer1 parameters, grid and screen at 600. show_task writes a
 * task's slots and then calls piirra_tehtava from the task's first slot. Each test calls
 * palauta_ruutu before writing tasks.
 */
#include "widgets/note_area_widget.h"

#include "core/trainer1_catalogue.h"
#include "core/trainer2_catalogue.h"

#include <QImage>

#include <gtest/gtest.h>

namespace klangor {
namespace {

// Converts to QRgb, the type QImage::pixel returns, so colours compare directly.
QRgb rgb_of(Colour colour) {
    return to_qcolor(colour).rgb();
}

class NoteAreaWidgetTest : public ::testing::Test {
protected:
    ExerciseParameters parameters = trainer1_defaults();
    LayoutGrid grid = LayoutGrid::trainer1(600);
    ExerciseScreen screen = ExerciseScreen::trainer1(600);

    QImage grab(NoteArea area) {
        NoteAreaWidget widget(screen, area, true);
        // Large enough to hold every sampled pixel, which go up to x 600 and y 103.
        widget.resize(761, 131);
        return widget.grab().toImage();
    }

    void show_task(int task) {
        trainer1::write_task_a(task, screen.note_slots, parameters, grid);
        screen.piirra_tehtava(trainer1::first_slot_of(task), parameters);
    }
};

TEST_F(NoteAreaWidgetTest, PaintsDrawnRectanglesInTheNoteColourOnTheWindowColour) {
    screen.palauta_ruutu(parameters);
    show_task(2); // slots 1..7, a rest in slot 4 at column 7
    const QImage image = grab(trainer1_slots::upper);

    // Slot 1: left 20, top 72, 38 x 21 at articulation 0.55.
    EXPECT_EQ(image.pixel(20 + 19, 72 + 10), rgb_of(colours::lime));
    EXPECT_EQ(image.pixel(20, 72), qRgb(255, 255, 255)) << "raised edge, light corner";
    EXPECT_EQ(image.pixel(20 + 37, 72 + 20), qRgb(128, 128, 128)) << "raised edge, shadow corner";
    // x 58 is the first column past the 38-pixel width.
    EXPECT_EQ(image.pixel(20 + 38, 72 + 10), rgb_of(colours::navy)) << "width 38 ends here";
    EXPECT_EQ(image.pixel(200 + 19, 72 + 10), rgb_of(colours::navy)) << "the rest is not drawn";
    EXPECT_EQ(image.pixel(380 + 19, 72 + 10), rgb_of(colours::lime)) << "the last note, column 13";
    EXPECT_EQ(image.pixel(600, 20), rgb_of(colours::navy));
}

TEST_F(NoteAreaWidgetTest, PaintsOnlyTheSlotsOfItsArea) {
    screen.palauta_ruutu(parameters);
    show_task(0);
    show_task(1);
    // Slot 22 is given the highlight colour; it is drawn at x 80 in the lower area.
    screen.note_slots[22].colour = parameters.highlight_colour;
    const QImage lower = grab(trainer1_slots::lower);
    EXPECT_EQ(lower.pixel(20 + 19, 72 + 10), rgb_of(colours::lime));
    EXPECT_EQ(lower.pixel(80 + 19, 72 + 10), rgb_of(colours::yellow)) << "a highlighted rectangle";
    EXPECT_EQ(lower.pixel(200 + 19, 72 + 10), rgb_of(colours::lime)) << "task 1 has a fourth note";

    // Resetting the screen and grabbing again must leave the slot unpainted.
    screen.palauta_ruutu(parameters);
    const QImage cleared = grab(trainer1_slots::lower);
    EXPECT_EQ(cleared.pixel(20 + 19, 72 + 10), rgb_of(colours::navy));
}

TEST_F(NoteAreaWidgetTest, FollowsTheColourScheme) {
    parameters.apply_scheme(colour_scheme(SchemeId::orange));
    screen.palauta_ruutu(parameters);
    // Task 46: soft, soft, loud; the loud tone is tall.
    trainer1::write_task_b(46, screen.note_slots, parameters, grid);
    screen.piirra_tehtava(1, parameters);
    const QImage image = grab(trainer1_slots::upper);
    EXPECT_EQ(image.pixel(20 + 19, 72 + 10), rgb_of(colours::blue));
    // y 100 lies inside a 32-high rectangle starting at 72 but below a 21-high one, which ends at
    // 92.
    EXPECT_EQ(image.pixel(140 + 19, 72 + 28), rgb_of(colours::blue)) << "tall: 32 high";
    EXPECT_EQ(image.pixel(20 + 19, 72 + 28), rgb_of(colours::orange)) << "normal: 21 high";
    // In this scheme the window colour is orange and the note colour blue.
    EXPECT_EQ(image.pixel(600, 20), rgb_of(colours::orange));
}

TEST(NoteAreaWidgetTrainer2Test, PaintsTheSingleAreaAtWindowCoordinates) {
    const ExerciseParameters parameters = trainer2_defaults();
    const LayoutGrid grid = LayoutGrid::trainer2(600);
    ExerciseScreen screen = ExerciseScreen::trainer2(600);
    screen.palauta_ruutu(parameters);
    trainer2::write_task_a(27, screen.note_slots, parameters, grid);
    screen.piirra_tehtava(1, parameters);
    NoteAreaWidget widget(screen, trainer2_slots::area, false);
    widget.resize(805, 606);
    const QImage image = widget.grab().toImage();
    // Reference panel 65 x 25; at 0.6 a normal rectangle is 52 wide. Level 6 at row 112, level 3 at 232.
    EXPECT_EQ(image.pixel(32 + 26, 112 + 12), rgb_of(colours::navy));
    EXPECT_EQ(image.pixel(272 + 26, 232 + 12), rgb_of(colours::navy));
    EXPECT_EQ(image.pixel(272 + 26, 112 + 12), rgb_of(colours::green));
    EXPECT_EQ(image.pixel(32 + 53, 112 + 12), rgb_of(colours::green)) << "52 wide";
}

} // namespace
} // namespace klangor
