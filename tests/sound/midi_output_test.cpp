/*
 * Drives MidiOutput and SoundPanel over MidiSystemRecording, which plays a list of fake devices
 * and logs every call made to it. Each test compares the exact sequence of system calls. Rig
 * builds the objects in member order, because the output uses the system and the panel uses both
 * the output and the parameters. Most tests run midi_startup, fill the device list with
 * hae_midilaitteet and clear the log, then check only the calls caused by the step under test.
 */
#include "sound/midi_output.h"
#include "sound/sound_panel.h"

#include "platform/midi_system_recording.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Helpers for recorded devices: a synthesizer, an external port, a synthesizer whose capabilities
// query fails (third field) and one that cannot be opened (fourth field).
RecordedDevice synth(std::string name) {
    return {std::move(name), MidiTechnology::synthesizer};
}
RecordedDevice port(std::string name) {
    return {std::move(name), MidiTechnology::midi_port};
}
RecordedDevice caps_failing(std::string name) {
    return {std::move(name), MidiTechnology::synthesizer, true};
}
RecordedDevice unopenable(std::string name) {
    return {std::move(name), MidiTechnology::synthesizer, false, true};
}

// The programs of the seven instruments (0, 12, 56, 71, 80, 86 and 107) marked for channel 1 (bit 0);
// 16 programs a row.
constexpr std::array<std::uint16_t, 128> k_seven_patches{
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, // 0..15
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 16..31
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 32..47
    0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, // 48..63
    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, // 64..79
    1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 80..95
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, // 96..111
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 112..127
};

// One program's sound state over a recording system.
struct Rig {
    // The variant defaults to trainer1 and the mapper to a synthesizer named Mapper; pass
    // std::nullopt for a system without a mapper.
    explicit Rig(std::vector<RecordedDevice> devices, std::optional<RecordedDevice> mapper = synth("Mapper"),
                 TrainerVariant variant = TrainerVariant::trainer1)
        : system(std::move(devices), std::move(mapper)), parameters(trainer1_defaults()),
          output(system, variant), sound_panel(output, parameters) {}

    // Declaration order is construction order: output is built on system, and sound_panel on
    // output and parameters, so these members must keep their order.
    MidiSystemRecording system;
    ExerciseParameters parameters;
    MidiOutput output;
    SoundPanel sound_panel;
};

struct StartupCase {
    TrainerVariant variant;
    std::vector<std::uint32_t> channel_volumes; // in the order sent, after the volume of the device
};

class MidiStartup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(MidiStartup, OpensTheFirstSynthesizerAndSendsTheSetUpInOrder) {
    // Device 0 is a port, so Synth A at index 1 is the one expected to open.
    Rig rig({port("USB MIDI"), synth("Synth A"), synth("Synth B")}, synth("Mapper"), GetParam().variant);
    rig.output.midi_startup();

    // Startup queries devices up to the first synthesizer, opens it and queries it again. It then
    // resets it and sets program 0 on channels 1 and 2 (status bytes C0 and C1). Last it caches
    // the patch table and sets the device volume to full on both sides.
    std::vector<MidiCall> expected{
        MidiCall::device_count_query(),
        MidiCall::capabilities_query(0),
        MidiCall::capabilities_query(1),
        MidiCall::open(1),
        MidiCall::capabilities_query(1),
        MidiCall::reset(1),
        MidiCall::short_message(1, 0x007F00C0),
        MidiCall::short_message(1, 0x007F00C1),
        MidiCall::cache_patches(1, 0, k_seven_patches, 2),
        MidiCall::set_volume(1, 0xFFFFFFFF),
    };
    // The channel volume messages come last: trainer1 sets channel 1 only, trainer2 sets channel 2
    // and then channel 1.
    for (const std::uint32_t message : GetParam().channel_volumes) {
        expected.push_back(MidiCall::short_message(1, message));
    }
    EXPECT_EQ(rig.system.log(), expected);
    EXPECT_EQ(rig.output.midi_device_id(), 1u);
    EXPECT_EQ(rig.output.midi_device_name(), "Synth A");
    EXPECT_NE(rig.output.midi_out(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothTrainers, MidiStartup,
                         ::testing::Values(StartupCase{TrainerVariant::trainer1, {0x007F07B0}},
                                           StartupCase{TrainerVariant::trainer2, {0x007F07B1, 0x007F07B0}}),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                             // Names each instance after its variant.
                             return std::string(info.param.variant == TrainerVariant::trainer1 ? "trainer1"
                                                                                               : "trainer2");
                         });

TEST(MidiStartupFailure, AFailedOpenLeavesNoDeviceAndLaterSendsAreSilent) {
    // The first synthesizer cannot be opened, and startup does not fall back to Good Synth.
    Rig rig({unopenable("Broken Synth"), synth("Good Synth")});
    rig.output.midi_startup();

    // Only the calls by identifier remain; nothing is sent and nothing is shown.
    EXPECT_THAT(rig.system.log(), ElementsAre(MidiCall::device_count_query(), MidiCall::capabilities_query(0),
                                              MidiCall::open(0), MidiCall::capabilities_query(0),
                                              MidiCall::set_volume(0, 0xFFFFFFFF)));
    // No output object exists, but the name of the device tried is kept.
    EXPECT_EQ(rig.output.midi_out(), nullptr);
    EXPECT_EQ(rig.output.midi_device_name(), "Broken Synth");
    // Startup leaves the panel hidden.
    EXPECT_FALSE(rig.sound_panel.panel().visible);

    rig.system.clear_log();
    // Each of these would send a message if a device were open; with none, the log stays empty.
    rig.output.short_message(0x007F3290);
    rig.sound_panel.sound_test_press();
    // valitse_soitin still returns true for a valid program even though nothing is sent.
    EXPECT_TRUE(rig.output.valitse_soitin(12));
    EXPECT_THAT(rig.system.log(), IsEmpty());
}

TEST(MidiStartupFailure, NoDevicesAtAllKeepsDeviceZeroAndAnEmptyName) {
    // No devices and no mapper: the id keeps its starting 0 and the name stays empty.
    Rig rig({}, std::nullopt);
    rig.output.midi_startup();
    EXPECT_EQ(rig.output.midi_device_id(), 0u);
    EXPECT_EQ(rig.output.midi_device_name(), "");
    EXPECT_EQ(rig.output.midi_out(), nullptr);

    // Listing gives an empty combo and an empty id list, with no mapper entry to add.
    rig.sound_panel.hae_midilaitteet();
    EXPECT_THAT(rig.sound_panel.panel().combo_items, IsEmpty());
    EXPECT_THAT(rig.sound_panel.midi_device_ids(), IsEmpty());
}

struct DefaultDeviceCase {
    const char* what;
    std::vector<RecordedDevice> devices;
    std::uint32_t expected_id;
};

class DefaultDevice : public ::testing::TestWithParam<DefaultDeviceCase> {};

// The first device whose capabilities query succeeds and that is not a port wins; when none
// qualifies, the empty system included, the id falls back to 0.
TEST_P(DefaultDevice, IsTheFirstDeviceThatIsNotAnExternalPort) {
    Rig rig(GetParam().devices);
    rig.output.HaeOletuslaite();
    EXPECT_EQ(rig.output.midi_device_id(), GetParam().expected_id) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DefaultDevice,
    ::testing::Values(DefaultDeviceCase{"only ports", {port("P1"), port("P2")}, 0},
                      DefaultDeviceCase{"synth after ports", {port("P1"), port("P2"), synth("S")}, 2},
                      DefaultDeviceCase{"failing query skipped", {caps_failing("S1"), synth("S2")}, 1},
                      DefaultDeviceCase{
                          "port and failing query skipped", {port("P"), caps_failing("S1"), synth("S2")}, 2},
                      DefaultDeviceCase{"every query fails", {caps_failing("S1"), caps_failing("S2")}, 0},
                      DefaultDeviceCase{"first of two synths", {synth("S1"), synth("S2")}, 0},
                      DefaultDeviceCase{"no device", {}, 0}),
    [](const ::testing::TestParamInfo<DefaultDeviceCase>& info) {
        // Turns the description into a test name by replacing the spaces, which gtest rejects.
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(DeviceList, ListsSynthesizersInOrderWithTheMapperLast) {
    // Exactly 32 characters, the length names are cut to.
    const std::string name_32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // Device 1 is a port and device 2 fails its query, so both are left out. The embedded NUL at
    // index 5 ends that name at Nul. The mapper is listed even though it is a port.
    Rig rig({synth("Synth A"), port("USB MIDI"), caps_failing("Ghost"), synth(name_32),
             synth(name_32 + "6789"), synth(std::string("Nul\0Tail", 8)), synth("Synth B")},
            port("Mapper"));
    rig.sound_panel.hae_midilaitteet();

    EXPECT_THAT(rig.sound_panel.panel().combo_items,
                ElementsAre("Synth A", name_32, name_32, "Nul", "Synth B", "Mapper"));
    // Each combo row maps to a device id; the mapper's id is 0xFFFF.
    EXPECT_THAT(rig.sound_panel.midi_device_ids(), ElementsAre(0u, 3u, 4u, 5u, 6u, 0xFFFFu));
    EXPECT_TRUE(rig.sound_panel.panel().visible);
    // The mapper is queried last, after the numbered devices.
    EXPECT_EQ(rig.system.log().back(), MidiCall::capabilities_query(0xFFFF));
}

// Listing twice must still give ten rows, so the lists are cleared before each build.
TEST(DeviceList, HasRoomForEveryDeviceAndIsRebuiltEachTime) {
    std::vector<RecordedDevice> devices;
    for (int number = 0; number < 10; ++number) {
        devices.push_back(synth("Synth " + std::to_string(number)));
    }
    Rig rig(devices, std::nullopt);
    rig.sound_panel.hae_midilaitteet();
    rig.sound_panel.hae_midilaitteet();
    ASSERT_EQ(rig.sound_panel.panel().combo_items.size(), 10u);
    EXPECT_EQ(rig.sound_panel.panel().combo_items.back(), "Synth 9");
    EXPECT_EQ(rig.sound_panel.midi_device_ids().back(), 9u);
}

TEST(DeviceList, OpeningClearsTheStatusAndShowsTheCurrentDeviceName) {
    Rig rig({synth("Synth A"), synth("Synth B")});
    rig.output.midi_startup();
    rig.sound_panel.midi_button_click();
    // The MIDI button writes its own status first, so the listing is seen to clear it.
    ASSERT_EQ(rig.sound_panel.panel().edit3_text, "MIDI MODE");

    rig.sound_panel.hae_midilaitteet();
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "");
    // The combo text is the name of the device opened at startup.
    EXPECT_EQ(rig.sound_panel.panel().combo_text, "Synth A");
}

TEST(DeviceList, ShowsTheAudioNoticeWhenThereIsOne) {
    Rig rig({synth("Synth A")});
    std::string notice = "Keine Soundkarte gefunden: die Ausgabe bleibt stumm.";
    // The notice is read through the callback on each listing, so changing the string changes what
    // the panel shows.
    rig.sound_panel.set_audio_notice([&notice] { return notice; });
    rig.sound_panel.hae_midilaitteet();
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, notice);

    notice.clear();
    // A device choice writes its own status line; the next listing then finds the empty notice and
    // clears the line.
    rig.sound_panel.ComboBox1Change(0);
    rig.sound_panel.hae_midilaitteet();
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "");
}

// While the panel is open, a change of the sound output's state (the card opened, its server went away)
// is put on the status line once; a line of the panel's own stays until the notice changes again, and a
// closed panel shows the notice when it opens.
TEST(DeviceList, OpenPanelShowsEachChangeOfTheAudioNoticeOnce) {
    Rig rig({synth("Synth A")});
    std::string notice = "Ton wird noch eingerichtet …";
    rig.sound_panel.set_audio_notice([&notice] { return notice; });
    rig.sound_panel.hae_midilaitteet();
    // The listing already showed the current notice, so refresh reports no change.
    EXPECT_FALSE(rig.sound_panel.refresh_audio_notice()) << "nothing changed";

    notice = "Ausgabe: PulseAudio, 35 ms";
    // A new notice is written to the status line and refresh returns true.
    EXPECT_TRUE(rig.sound_panel.refresh_audio_notice());
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, notice);
    rig.sound_panel.midi_button_click();
    // The panel's own MIDI MODE line stays, because the notice has not changed since it was last
    // shown.
    EXPECT_FALSE(rig.sound_panel.refresh_audio_notice());
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "MIDI MODE") << "said once, not again";

    notice = "Verbindung zum Tonserver unterbrochen – Ausgabe stumm, neuer Versuch läuft …";
    EXPECT_TRUE(rig.sound_panel.refresh_audio_notice());
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, notice);

    // Once the panel is closed, refresh neither writes nor reports; the next opening shows the
    // latest notice.
    rig.sound_panel.ok_button_click();
    notice = "Ausgabe: PulseAudio, 70 ms";
    EXPECT_FALSE(rig.sound_panel.refresh_audio_notice()) << "the closed panel is left alone";
    rig.sound_panel.hae_midilaitteet();
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, notice);
}

TEST(DeviceChange, ReopensOnTheChosenDeviceWithoutProgramChange) {
    Rig rig({synth("Synth A"), port("USB MIDI"), synth("Synth B")});
    rig.output.midi_startup();
    rig.sound_panel.hae_midilaitteet();
    rig.system.clear_log();

    // Combo row 1 maps to device 2 because the port at device 1 is not listed.
    rig.sound_panel.ComboBox1Change(1); // "Synth B", device 2
    // Unlike startup, a change closes the old device, then opens, resets and sets the volume of
    // the new one, with no program change and no patch caching.
    EXPECT_THAT(rig.system.log(), ElementsAre(MidiCall::close(0), MidiCall::open(2), MidiCall::reset(2),
                                              MidiCall::set_volume(2, 0xFFFFFFFF)));
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "Ihre Auswahl war erfolgreich");
    EXPECT_EQ(rig.output.midi_device_id(), 2u);
    EXPECT_EQ(rig.output.midi_device_name(), "Synth B");
    EXPECT_EQ(rig.sound_panel.panel().combo_text, "Synth B");
    EXPECT_TRUE(rig.sound_panel.panel().visible);
}

TEST(DeviceChange, ToTheMapperUsesItsIdentifier) {
    Rig rig({synth("Synth A")}, synth("Mapper"));
    rig.output.midi_startup();
    rig.sound_panel.hae_midilaitteet();
    // Row 1 is the mapper, after the only synthesizer.
    rig.sound_panel.ComboBox1Change(1);
    EXPECT_EQ(rig.output.midi_device_id(), 0xFFFFu);
    EXPECT_EQ(rig.system.log().back(), MidiCall::set_volume(0xFFFF, 0xFFFFFFFF));
}

TEST(DeviceChange, AFailedOpenSaysSoAndSilencesUntilAGoodChoice) {
    Rig rig({synth("Synth A"), unopenable("Broken Synth")});
    rig.output.midi_startup();
    rig.sound_panel.hae_midilaitteet();
    rig.system.clear_log();

    // After the failed open there is no reset, but the volume is still set by id.
    rig.sound_panel.ComboBox1Change(1);
    EXPECT_THAT(rig.system.log(),
                ElementsAre(MidiCall::close(0), MidiCall::open(1), MidiCall::set_volume(1, 0xFFFFFFFF)));
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "Ihre Auswahl war nicht erfolgreich");
    EXPECT_EQ(rig.output.midi_out(), nullptr);

    rig.system.clear_log();
    // With no output, the sound test sends nothing.
    rig.sound_panel.sound_test_press();
    rig.sound_panel.sound_test_release();
    EXPECT_THAT(rig.system.log(), IsEmpty());

    // Choosing a working device restores sending: the note-on for key 50 (0x32), velocity 127,
    // channel 1 reaches device 0.
    rig.sound_panel.ComboBox1Change(0);
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "Ihre Auswahl war erfolgreich");
    rig.sound_panel.sound_test_press();
    EXPECT_EQ(rig.system.log().back(), MidiCall::short_message(0, 0x007F3290));
}

TEST(DeviceChange, AnIndexOutsideTheListChangesNothing) {
    Rig rig({synth("Synth A"), synth("Synth B")});
    rig.output.midi_startup();
    rig.sound_panel.hae_midilaitteet();
    rig.system.clear_log();

    // -1 lies before the list, and 3 and 1000 lie past its three rows (two synthesizers and the
    // mapper).
    for (const int index : {-1, 3, 1000}) {
        rig.sound_panel.ComboBox1Change(index);
    }
    EXPECT_THAT(rig.system.log(), IsEmpty());
    EXPECT_EQ(rig.output.midi_device_id(), 0u);
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "");
    // The device opened at startup stays open.
    EXPECT_NE(rig.output.midi_out(), nullptr);
}

TEST(DeviceChange, ADeviceThatVanishedWhileOpenIsSilentAndTheNextChoiceWorks) {
    Rig rig({synth("Synth A"), synth("Synth B")});
    rig.output.midi_startup();
    rig.sound_panel.hae_midilaitteet();
    rig.sound_panel.ComboBox1Change(1);
    rig.system.clear_log();

    // vanish removes device 1 while it is open; delivered lists the device and message pairs that
    // actually arrived.
    rig.system.vanish(1);
    rig.sound_panel.sound_test_press();
    rig.sound_panel.sound_test_release();
    EXPECT_THAT(rig.system.delivered(), IsEmpty());

    rig.sound_panel.hae_midilaitteet();
    // The vanished synthesizer is no longer listed.
    EXPECT_THAT(rig.sound_panel.panel().combo_items, ElementsAre("Synth A", "Mapper"));
    rig.sound_panel.ComboBox1Change(0);
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "Ihre Auswahl war erfolgreich");
    rig.sound_panel.sound_test_press();
    EXPECT_THAT(rig.system.delivered(), ElementsAre(std::pair<std::uint32_t, std::uint32_t>{0, 0x007F3290}));
}

TEST(MidiButton, SetsMidiModeAndPitchTableWithoutProgramChange) {
    Rig rig({synth("Synth A")});
    rig.output.midi_startup();
    rig.parameters.midi_mode = false;
    // Starting from WAV mode and its pitch table gives the button something to change.
    rig.parameters.MaaritaKorkeudet();
    rig.system.clear_log();

    rig.sound_panel.midi_button_click();
    EXPECT_TRUE(rig.parameters.midi_mode);
    EXPECT_EQ(rig.parameters.pitch_levels, k_midi_pitch_levels);
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "MIDI MODE");
    // Switching mode sends nothing.
    EXPECT_THAT(rig.system.log(), IsEmpty());
    EXPECT_NE(rig.output.midi_out(), nullptr);
}

TEST(SoundTest, InMidiModeSoundsKey50AndStopsAllNotes) {
    Rig rig({synth("Synth A")});
    rig.output.midi_startup();
    rig.system.clear_log();

    // Press sends a note-on (0x90, key 0x32 = 50, velocity 0x7F); release sends controller 123
    // (0x7B), all notes off, on channel 1.
    rig.sound_panel.sound_test_press();
    rig.sound_panel.sound_test_release();
    EXPECT_THAT(rig.system.log(),
                ElementsAre(MidiCall::short_message(0, 0x007F3290), MidiCall::short_message(0, 0x00007BB0)));
}

TEST(SoundTest, InWavModeGoesToTheWavHooksAndSendsNoMidi) {
    Rig rig({synth("Synth A")});
    rig.output.midi_startup();
    rig.parameters.midi_mode = false;
    rig.system.clear_log();

    rig.sound_panel.sound_test_press(); // no hooks yet: nothing at all
    rig.sound_panel.sound_test_release();

    std::vector<std::string> calls;
    bool wav_succeeds = false;
    // Hooks in order: WAV set-up returning success, sound-test start, sound-test stop, and switch
    // to MIDI.
    rig.sound_panel.set_wav_mode_hooks({[&] {
                                            calls.push_back("wav");
                                            return wav_succeeds;
                                        },
                                        [&calls] { calls.push_back("start"); },
                                        [&calls] { calls.push_back("stop"); },
                                        [&calls] { calls.push_back("midi"); }});
    rig.sound_panel.sound_test_press();
    rig.sound_panel.sound_test_release();
    // The WAV set-up fails on this first click.
    rig.sound_panel.wav_button_click();
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "") << "a failed set-up leaves the status line";
    wav_succeeds = true;
    rig.sound_panel.wav_button_click();
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "WAV MODE");
    rig.sound_panel.midi_button_click();
    EXPECT_EQ(rig.sound_panel.panel().edit3_text, "MIDI MODE");
    // Press and release went to the start and stop hooks, and each button click called its own
    // hook.
    EXPECT_THAT(calls, ElementsAre("start", "stop", "wav", "wav", "midi"));
    EXPECT_THAT(rig.system.log(), IsEmpty());
}

TEST(Instrument, ProgramChangeOnChannelOne) {
    Rig rig({synth("Synth A")});
    rig.output.midi_startup();
    rig.system.clear_log();

    // Program change on channel 1: status 0xC0, the program in the second byte and 0x7F in the
    // third; e.g. 12 gives 0x007F0CC0 and 127 gives 0x007F7FC0.
    for (const int program : {0, 12, 56, 71, 88, 80, 107, 127}) {
        EXPECT_TRUE(rig.output.valitse_soitin(program));
    }
    EXPECT_THAT(rig.system.log(),
                ElementsAre(MidiCall::short_message(0, 0x007F00C0), MidiCall::short_message(0, 0x007F0CC0),
                            MidiCall::short_message(0, 0x007F38C0), MidiCall::short_message(0, 0x007F47C0),
                            MidiCall::short_message(0, 0x007F58C0), MidiCall::short_message(0, 0x007F50C0),
                            MidiCall::short_message(0, 0x007F6BC0), MidiCall::short_message(0, 0x007F7FC0)));
}

TEST(Instrument, AProgramOutsideTheMidiRangeIsRefused) {
    Rig rig({synth("Synth A")});
    rig.output.midi_startup();
    rig.system.clear_log();

    // Negative values and values past 127 are refused before anything is sent.
    for (const int program : {-1, 128, 255, 256}) {
        EXPECT_FALSE(rig.output.valitse_soitin(program)) << program;
    }
    EXPECT_THAT(rig.system.log(), IsEmpty());
}

TEST(Patches, ArrayMarksTheSevenCachedPatchesForChannelOne) {
    Rig rig({synth("Synth A")});
    // lataa_patchit fills the table without a startup; each marked entry has bit 0 set for channel
    // 1.
    rig.output.lataa_patchit();
    EXPECT_EQ(rig.output.patches(), k_seven_patches);
    EXPECT_EQ(rig.output.patches()[88], 0); // KEYBOARD 1's program is not cached
}

TEST(PanelButtons, OkHidesThePanelAndTouchesNothingElse) {
    Rig rig({synth("Synth A")});
    rig.output.midi_startup();
    rig.sound_panel.hae_midilaitteet();
    rig.system.clear_log();

    // OK only hides the panel; the device stays open and nothing is logged.
    rig.sound_panel.ok_button_click();
    EXPECT_FALSE(rig.sound_panel.panel().visible);
    EXPECT_THAT(rig.system.log(), IsEmpty());
}

TEST(Closing, ClosesOnceAndLaterSendsAreSilent) {
    Rig rig({synth("Synth A")});
    rig.output.midi_startup();
    rig.system.clear_log();

    // The second close does nothing, so the log shows a single close of device 0.
    rig.output.close_device();
    rig.output.close_device();
    rig.sound_panel.sound_test_press();
    EXPECT_THAT(rig.system.log(), ElementsAre(MidiCall::close(0)));
    EXPECT_EQ(rig.output.midi_out(), nullptr);
}

} // namespace
} // namespace klangor
