/*
 * Checks the SOUND panel widget for both trainer variants against a recording MIDI system.
 * PanelRig builds the panel inside a window, starts MIDI and clears the log, so each test sees
 * only the calls its own actions cause. The tests cover where each control sits at several screen
 * heights, the captions and memo text, and opening the panel with the device list. They also cover
 * the sound test tone on press and release, switching devices from the combo box, and the MIDI and
 * OK buttons.
 */
#include "widgets/sound_panel_widget.h"

#include "platform/midi_system_recording.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A window with the SOUND panel over a recording system with two synthesizers and the mapper.
struct PanelRig {
    // Members are built in declaration order: system, parameters, output, then sound_panel. Each
    // of these depends on the ones before it, so that order must be kept.
    explicit PanelRig(TrainerVariant variant, int screen_height = 768)
        : system({{"Synth A", MidiTechnology::synthesizer}, {"Synth B", MidiTechnology::synthesizer}},
                 RecordedDevice{"Mapper"}),
          parameters(variant == TrainerVariant::trainer1 ? trainer1_defaults() : trainer2_defaults()),
          output(system, variant), sound_panel(output, parameters) {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        // The window is the parent, so it owns the panel and deletes it, and panel only points to
        // it.
        panel = new SoundPanelWidget(sound_panel, screen_height, window.get());
        window->show();
        // The startup calls are cleared from the log so the tests compare only their own messages.
        output.midi_startup();
        system.clear_log();
    }

    // A missing name fails the test with that name and gives back null.
    template <typename Control> Control* control(const char* name) const {
        auto* found = window->findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString status() const { return control<QLineEdit>("Edit3")->text(); }

    MidiSystemRecording system;
    ExerciseParameters parameters;
    MidiOutput output;
    SoundPanel sound_panel;
    std::unique_ptr<QWidget> window;
    SoundPanelWidget* panel = nullptr;
};

struct PlacementCase {
    TrainerVariant variant;
    const char* name;
    // The rectangle before scaling. scale_rect maps it to each screen height.
    Rect design;
};

class SoundPanelPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(SoundPanelPlacement, ControlSitsAtItsScaledDesignRectangle) {
    for (const int screen_height : {600, 768, 1080}) {
        PanelRig rig(GetParam().variant, screen_height);
        const QWidget* widget = rig.control<QWidget>(GetParam().name);
        ASSERT_NE(widget, nullptr);
        // The same design rectangle is checked at three screen heights, so the scaling is checked
        // as well as the position.
        const Rect expected = scale_rect(GetParam().design, screen_height);
        EXPECT_EQ(widget->geometry(), QRect(expected.left, expected.top, expected.width, expected.height))
            << GetParam().name << " at " << screen_height;
    }
}

constexpr auto t1 = TrainerVariant::trainer1;
constexpr auto t2 = TrainerVariant::trainer2;

INSTANTIATE_TEST_SUITE_P(
    BothTrainers, SoundPanelPlacement,
    ::testing::Values(
        PlacementCase{t1, "Panel7", {20, 20, 762, 276}}, PlacementCase{t1, "Memo2", {16, 22, 411, 236}},
        PlacementCase{t1, "ComboBox1", {464, 20, 277, 24}}, PlacementCase{t1, "Edit3", {465, 56, 276, 24}},
        PlacementCase{t1, "Button9", {464, 104, 121, 57}}, PlacementCase{t1, "Button8", {624, 104, 121, 57}},
        PlacementCase{t1, "Button4", {464, 200, 121, 56}}, PlacementCase{t1, "Button5", {624, 200, 121, 56}},
        PlacementCase{t1, "Image4", {518, 65, 19, 21}}, PlacementCase{t2, "Panel7", {16, 12, 765, 284}},
        PlacementCase{t2, "Memo2", {16, 14, 420, 256}}, PlacementCase{t2, "ComboBox1", {463, 16, 265, 24}},
        PlacementCase{t2, "Edit3", {463, 174, 266, 24}}, PlacementCase{t2, "Button8", {464, 96, 105, 57}},
        PlacementCase{t2, "Button9", {616, 96, 113, 57}}, PlacementCase{t2, "Button2", {462, 216, 107, 53}},
        PlacementCase{t2, "Button4", {616, 216, 115, 52}}, PlacementCase{t2, "Image4", {455, 60, 19, 21}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
        // Test names join the variant and the control name, for example trainer2_Button9.
        return std::string(info.param.variant == t1 ? "trainer1_" : "trainer2_") + info.param.name;
    });

// Both trainers show the same captions on buttons with different object names, for example MIDI is
// Button9 in one and Button8 in the other.
TEST(SoundPanelWidget, ButtonCaptionsFollowEachTrainersControlNames) {
    PanelRig first(t1);
    EXPECT_EQ(first.control<QPushButton>("Button9")->text(), "MIDI");
    EXPECT_EQ(first.control<QPushButton>("Button8")->text(), "WAV");
    EXPECT_EQ(first.control<QPushButton>("Button4")->text(), "SOUND TEST");
    EXPECT_EQ(first.control<QPushButton>("Button5")->text(), "OK");
    PanelRig second(t2);
    EXPECT_EQ(second.control<QPushButton>("Button8")->text(), "MIDI");
    EXPECT_EQ(second.control<QPushButton>("Button9")->text(), "WAV");
    EXPECT_EQ(second.control<QPushButton>("Button2")->text(), "SOUND TEST");
    EXPECT_EQ(second.control<QPushButton>("Button4")->text(), "OK");
}

TEST(SoundPanelWidget, MemoKeepsBlanksUmlautsAndTrainerTwosExtraLine) {
    // Splitting on '\n' counts a trailing newline as one more empty line. Trainer two's text ends
    // with one, as the check below it requires.
    for (const auto& [variant, line_count] : {std::pair{t1, 20}, std::pair{t2, 21}}) {
        PanelRig rig(variant);
        const QStringList lines =
            rig.control<QPlainTextEdit>("Memo2")->toPlainText().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), line_count);
        EXPECT_EQ(lines[0], QString::fromUtf8("WENN KEIN TON ZU HÖREN IST, KANN EIN"));
        EXPECT_EQ(lines[1], QStringLiteral("EINSTELLUNGSFEHLER IHRES "));
        // The double space in the text is kept as it is.
        EXPECT_EQ(lines[3], QStringLiteral("START VERSUCHT KLANGOR  DEN SOG. "));
        EXPECT_EQ(lines[13], QString());
        EXPECT_EQ(lines[16], QString());
        EXPECT_EQ(lines[19], QString::fromUtf8("DIE LAUTSTÄRKE AUF NULL GEREGELT WURDE."));
        EXPECT_TRUE(rig.control<QPlainTextEdit>("Memo2")->isReadOnly());
    }
    EXPECT_EQ(PanelRig(t2).control<QPlainTextEdit>("Memo2")->toPlainText().back(), QLatin1Char('\n'));
}

TEST(SoundPanelWidget, HiddenUntilTheMenuOpensItWithTheDeviceList) {
    PanelRig rig(t1);
    EXPECT_FALSE(rig.panel->isVisible());
    // Opening the panel also fills the combo box: the two synthesizers, then the mapper, with the
    // first one selected.
    rig.panel->hae_midilaitteet();
    EXPECT_TRUE(rig.panel->isVisible());
    const QComboBox* combo = rig.control<QComboBox>("ComboBox1");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "Mapper");
    EXPECT_EQ(combo->currentText(), "Synth A");
}

class SoundTestButton : public ::testing::TestWithParam<Qt::MouseButton> {};

// Each of the three mouse buttons must send exactly one message on press and one more on release.
TEST_P(SoundTestButton, AnyMouseButtonSoundsAndStopsTheTestTone) {
    for (const auto& [variant, button_name] : {std::pair{t1, "Button4"}, std::pair{t2, "Button2"}}) {
        PanelRig rig(variant);
        rig.panel->hae_midilaitteet();
        rig.system.clear_log();
        QPushButton* button = rig.control<QPushButton>(button_name);

        QTest::mousePress(button, GetParam());
        // The message on press is expected at once, before the button is released.
        EXPECT_THAT(rig.system.log(), ElementsAre(MidiCall::short_message(0, 0x007F3290)));
        QTest::mouseRelease(button, GetParam());
        EXPECT_THAT(rig.system.log(), ElementsAre(MidiCall::short_message(0, 0x007F3290),
                                                  MidiCall::short_message(0, 0x00007BB0)));
    }
}

INSTANTIATE_TEST_SUITE_P(EachButton, SoundTestButton,
                         ::testing::Values(Qt::LeftButton, Qt::RightButton, Qt::MiddleButton),
                         [](const ::testing::TestParamInfo<Qt::MouseButton>& info) {
                             return info.param == Qt::LeftButton    ? std::string("left")
                                    : info.param == Qt::RightButton ? std::string("right")
                                                                    : std::string("middle");
                         });

// The double-click event between the second press and its release must add no message of its own,
// so the log holds exactly two pairs.
TEST(SoundPanelWidget, ADoubleClickOnSoundTestGivesTwoPressesAndTwoReleases) {
    PanelRig rig(t1);
    rig.panel->hae_midilaitteet();
    rig.system.clear_log();
    QPushButton* button = rig.control<QPushButton>("Button4");

    // What a window system delivers for a double click: the second press is followed by a
    // double-click event of its own.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mousePress(button, Qt::LeftButton);
    const QPointF centre = QRectF(button->rect()).center();
    QMouseEvent double_click(QEvent::MouseButtonDblClick, centre, button->mapToGlobal(centre), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &double_click);
    QTest::mouseRelease(button, Qt::LeftButton);

    EXPECT_THAT(rig.system.log(),
                ElementsAre(MidiCall::short_message(0, 0x007F3290), MidiCall::short_message(0, 0x00007BB0),
                            MidiCall::short_message(0, 0x007F3290), MidiCall::short_message(0, 0x00007BB0)));
}

TEST(SoundPanelWidget, ChoosingAnEntrySwitchesTheDeviceAndShowsTheResult) {
    PanelRig rig(t2);
    rig.panel->hae_midilaitteet();
    QComboBox* combo = rig.control<QComboBox>("ComboBox1");
    // Emitting activated stands in for the user picking the second entry, which switches to device
    // 1 and reports success.
    emit combo->activated(1);
    EXPECT_EQ(rig.output.midi_device_id(), 1u);
    EXPECT_EQ(rig.status(), "Ihre Auswahl war erfolgreich");
    EXPECT_EQ(combo->currentText(), "Synth B");
    EXPECT_TRUE(rig.panel->isVisible());
}

TEST(SoundPanelWidget, TypingIntoTheDeviceBoxDoesNothing) {
    PanelRig rig(t1);
    rig.panel->hae_midilaitteet();
    rig.system.clear_log();
    QComboBox* combo = rig.control<QComboBox>("ComboBox1");
    combo->setFocus();
    combo->lineEdit()->selectAll();
    // Typed text and Return in the editable box must not switch the device, add an entry or change
    // the status.
    QTest::keyClicks(combo, QStringLiteral("xyz"));
    QTest::keyClick(combo, Qt::Key_Return);

    EXPECT_THAT(rig.system.log(), IsEmpty());
    EXPECT_EQ(rig.output.midi_device_id(), 0u);
    EXPECT_EQ(rig.status(), "");
    EXPECT_EQ(combo->count(), 3);
}

TEST(SoundPanelWidget, MidiButtonSetsMidiModeAndOkHidesThePanel) {
    PanelRig rig(t1);
    rig.panel->hae_midilaitteet();
    // midi_mode is cleared first, so the click itself is what sets it.
    rig.parameters.midi_mode = false;
    rig.system.clear_log();

    QTest::mouseClick(rig.control<QPushButton>("Button9"), Qt::LeftButton);
    EXPECT_TRUE(rig.parameters.midi_mode);
    EXPECT_EQ(rig.status(), "MIDI MODE");
    QTest::mouseClick(rig.control<QPushButton>("Button8"), Qt::LeftButton); // WAV: nothing yet
    EXPECT_THAT(rig.system.log(), IsEmpty());

    // Button5 is OK for trainer one, and it hides the panel.
    QTest::mouseClick(rig.control<QPushButton>("Button5"), Qt::LeftButton);
    EXPECT_FALSE(rig.panel->isVisible());
}

} // namespace
} // namespace klangor
