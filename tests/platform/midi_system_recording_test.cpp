/*
 * Tests MidiSystemRecording, which answers queries from a table of RecordedDevice entries plus a
 * separate mapper entry. It logs every call as a MidiCall, in order, and keeps the messages it
 * delivers as (device, message) pairs. A device can be made to vanish, and an open handle may
 * outlive the system.
 */
#include "platform/midi_system_recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

using ::testing::ElementsAre;

TEST(MidiSystemRecording, LogsEveryCallInOrderAndAnswersFromItsTable) {
    // As the checks below show, the flag on "Port" makes its capabilities query fail, and the
    // later flag on "Locked" makes opening it fail.
    MidiSystemRecording system({{"Synth", MidiTechnology::synthesizer},
                                {"Port", MidiTechnology::midi_port, true},
                                {"Locked", MidiTechnology::synthesizer, false, true}},
                               RecordedDevice{"Mapper"});
    EXPECT_EQ(system.device_count(), 3u);
    EXPECT_EQ(system.capabilities(0)->product_name, "Synth");
    EXPECT_EQ(system.capabilities(1), std::nullopt);
    EXPECT_EQ(system.capabilities(3), std::nullopt);
    // The mapper id is answered from the separate entry and appears in the log as 0xFFFF.
    EXPECT_EQ(system.capabilities(k_midi_mapper_id)->product_name, "Mapper");
    EXPECT_EQ(system.open(2), nullptr);
    std::unique_ptr<MidiOut> device = system.open(0);
    ASSERT_NE(device, nullptr);
    device->short_message(0x007F3290);
    device->reset();
    EXPECT_TRUE(system.set_volume(0, k_midi_full_volume));
    device.reset();

    // Failed queries and the failed open are logged as well; destroying the handle logs close(0),
    // and set_volume's full volume appears as 0xFFFFFFFF.
    EXPECT_THAT(system.log(),
                ElementsAre(MidiCall::device_count_query(), MidiCall::capabilities_query(0),
                            MidiCall::capabilities_query(1), MidiCall::capabilities_query(3),
                            MidiCall::capabilities_query(0xFFFF), MidiCall::open(2), MidiCall::open(0),
                            MidiCall::short_message(0, 0x007F3290), MidiCall::reset(0),
                            MidiCall::set_volume(0, 0xFFFFFFFF), MidiCall::close(0)));
    // to_string prints the device id as eight hex digits.
    EXPECT_EQ(to_string(system.log()[7]), "short_message(device 0x00000000, 0x007F3290)");
}

TEST(MidiSystemRecording, AVanishedDeviceReceivesNothingAndAHandleMayOutliveTheSystem) {
    auto system = std::make_unique<MidiSystemRecording>(std::vector<RecordedDevice>{{"Synth"}});
    std::unique_ptr<MidiOut> device = system->open(0);
    device->short_message(1);
    // Once the device has vanished, message 2 is not delivered, so only the pair (0, 1) is
    // recorded.
    system->vanish(0);
    device->short_message(2);
    EXPECT_EQ(system->capabilities(0), std::nullopt);
    EXPECT_EQ(system->open(0), nullptr);
    EXPECT_EQ(system->delivered(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}}));

    // With the system gone first, the handle's later message and its destruction must still run
    // without touching the system.
    system.reset();
    device->short_message(3);
    device.reset();
}

} // namespace
} // namespace klangor
