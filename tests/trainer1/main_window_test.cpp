#include "trainer1/main_window.h"

#include "platform/event_pump_virtual.h"
#include "platform/midi_system_recording.h"
#include "tests/core/random_scripted.h"
#include "trainer1/settings_panel.h"
#include "widgets/note_area_widget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace klangor::trainer1 {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    ClockVirtual clock{1000};
    EventPumpVirtual pump{clock};
    klangor::testing::RandomScripted random;
    WavTonesSilent wav;
    MidiSystemRecording midi_system{{{"Synth", MidiTechnology::synthesizer}}};
    MainWindow window{600, {clock, pump, random, midi_system, {}, wav}};

    QRgb window_pixel() { return window.grab(QRect(400, 300, 1, 1)).toImage().pixel(0, 0); }
};

TEST_F(MainWindowTest, AWholeExerciseByKeys) {
    random.draws = {4, 1}; // tasks 8 and 9, the lower one played
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(window.screen().note_slots[21].visible);
    EXPECT_FALSE(window.settings_panel().new_exercise_button()->isEnabled());

    // Task 9 (level 6, MIDI key 60) is played on the device that start-up opened.
    const auto& delivered = midi_system.delivered();
    ASSERT_FALSE(delivered.empty());
    EXPECT_NE(
        std::find(delivered.begin(), delivered.end(), std::pair<std::uint32_t, std::uint32_t>{0, 0x00733C90}),
        delivered.end())
        << "note-on key 60 velocity 115";
    EXPECT_EQ(delivered.back(), (std::pair<std::uint32_t, std::uint32_t>{0, 0x00007BB0}));

    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(window_pixel(), qRgb(0, 0, 255)) << "the screen is lit in the flash colour";
    EXPECT_EQ(window.settings_panel().correct_field()->text(), "  1");
    EXPECT_EQ(window.settings_panel().percentage_field()->text(), "100 %");
    EXPECT_TRUE(window.settings_panel().new_exercise_button()->isEnabled());

    // The smiley at (0, 0) of the board: design 320, 16 in the settings panel.
    const QImage panel = window.settings_panel().grab().toImage();
    EXPECT_EQ(panel.pixel(320 + 9, 16 + 10), qRgb(0, 255, 0)) << "lime face";

    random.draws = {4, 0};
    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(window_pixel(), qRgb(0, 0, 128)) << "a new exercise clears the lit screen";
    QTest::keyClick(&window, Qt::Key_Down); // wrong: blink and replay
    EXPECT_EQ(window.settings_panel().percentage_field()->text(), "50 %");
    EXPECT_EQ(window.screen().note_slots[1].colour, window.parameters().highlight_colour);
    QTest::mouseClick(&window.upper_area(), Qt::LeftButton, {}, QPoint(700, 10));
    EXPECT_EQ(window_pixel(), qRgb(0, 0, 255)) << "a click on the correct area acknowledges the replay";
}

TEST_F(MainWindowTest, AClickOnARectangleIsNoAnswer) {
    random.draws = {0, 0};
    window.settings_panel().new_exercise_button()->click();
    QTest::mouseClick(&window.upper_area(), Qt::LeftButton, {}, QPoint(20 + 5, 72 + 5)); // slot 1
    EXPECT_EQ(window.score().answer_count, 0);
    QTest::mouseClick(&window.upper_area(), Qt::LeftButton, {}, QPoint(600, 100));
    EXPECT_EQ(window.score().correct_count, 1);
}

TEST_F(MainWindowTest, TheArticulationBarShowsThePreviewAtItsWidth) {
    window.settings_panel().articulation_bar()->setValue(30);
    EXPECT_DOUBLE_EQ(window.parameters().articulation, 0.30);
    EXPECT_TRUE(window.screen().note_slots[1].visible);
    EXPECT_EQ(window.screen().note_slots[1].width, 26) << "half the reference width 51, 25.5 to even";
    EXPECT_TRUE(window.screen().note_slots[24].visible);
    window.settings_panel().tempo_bar()->setValue(1800);
    EXPECT_DOUBLE_EQ(window.parameters().tempo, 200);
}

} // namespace
} // namespace klangor::trainer1
