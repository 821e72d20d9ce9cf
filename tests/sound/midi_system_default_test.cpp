/*
 * Tests MidiSystemDefault, which puts an embedded synthesizer feeding an AudioEngine source in
 * front of the platform's MIDI ports. Id 0 is the embedded synthesizer, system port n appears as
 * id n + 1, and the mapper id also reaches the embedded synthesizer. Messages to the embedded
 * device become EngineCommands stamped with the clock's time. They reach the CommandLog source
 * only when the manual output renders, so tests call render_all before reading the log.
 */
#include "sound/midi_system_default.h"

#include "platform/clock_virtual.h"
#include "sound/audio_engine.h"
#include "tests/support/manual_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace klangor {
namespace {

// The engine's sample rate; render_all's 4800 frames are 0.1 s at this rate.
constexpr int k_rate = 48000;

// Keeps every command the engine applies.
class CommandLog final : public AudioSource {
public:
    // Records each command without acting on it; where the command falls within the buffer is
    // ignored.
    void process_command(const EngineCommand& command, int /*frames_until_due*/) override {
        commands.push_back(command);
    }
    void render_add(float* /*mix*/, int /*frames*/) override {}
    std::vector<EngineCommand> commands;
};

// System ports: a hardware port with an over-long name and a software synthesizer.
class FakePorts final : public MidiSystem {
public:
    // An opened port appends each message to the messages list that FakePorts owns.
    struct Port final : MidiOut {
        explicit Port(std::vector<std::uint32_t>& sink) : sink_(sink) {}
        void short_message(std::uint32_t message) override { sink_.push_back(message); }
        void reset() override {}
        bool cache_patches(int, const std::array<std::uint16_t, 128>&, int) override { return false; }
        std::vector<std::uint32_t>& sink_;
    };

    // Two system ports, ids 0 and 1; any other id has no capabilities and cannot be opened.
    std::uint32_t device_count() override { return 2; }
    std::optional<MidiOutCaps> capabilities(std::uint32_t id) override {
        if (id == 0) {
            return MidiOutCaps{"Hardware Port With A Very Long Product Name", MidiTechnology::midi_port};
        }
        if (id == 1) {
            return MidiOutCaps{"Software Synth", MidiTechnology::synthesizer};
        }
        return std::nullopt;
    }
    std::unique_ptr<MidiOut> open(std::uint32_t id) override {
        // Records every open request, even the ones that fail.
        opened.push_back(id);
        return id < 2 ? std::make_unique<Port>(messages) : nullptr;
    }
    bool set_volume(std::uint32_t id, std::uint32_t volume) override {
        // Logs every volume request and always reports success.
        volumes.emplace_back(id, volume);
        return true;
    }

    std::vector<std::uint32_t> opened;
    std::vector<std::uint32_t> messages;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> volumes;
};

struct SystemRig {
    SystemRig() {
        auto owned_log = std::make_unique<CommandLog>();
        // The raw pointer is taken before ownership moves to the engine.
        log = owned_log.get();
        // A first source at index 0 puts the synthesizer's source at index 1, so commands sent to
        // the wrong index would show.
        engine.add_source(std::make_unique<CommandLog>()); // index 0: someone else
        synth_source = engine.add_source(std::move(owned_log));
        // The manual output renders only when render_all asks, so commands stay queued until then.
        manual = &start_manual_output(engine, 0);
        auto owned_ports = std::make_unique<FakePorts>();
        ports = owned_ports.get();
        // The system takes ownership of the ports; the raw pointer stays for inspection.
        system = std::make_unique<MidiSystemDefault>(engine, synth_source, clock, std::move(owned_ports));
    }

    void render_all() {
        // Interleaved stereo needs two floats per frame.
        std::vector<float> buffer(2 * 4800);
        manual->render(buffer.data(), 4800);
    }

    // Starts at 0 and moves only when a test sets it.
    ClockVirtual clock{0};
    AudioEngine engine{k_rate};
    CommandLog* log = nullptr;
    AudioDriverManual* manual = nullptr;
    int synth_source = 0;
    FakePorts* ports = nullptr;
    std::unique_ptr<MidiSystemDefault> system;
};

TEST(MidiSystemDefault, ListsEmbeddedSynthFirstThenPortsAndTheMapper) {
    SystemRig rig;
    // Two system ports plus the embedded synthesizer; the mapper is not counted.
    ASSERT_EQ(rig.system->device_count(), 3U);
    const auto synth = rig.system->capabilities(0);
    ASSERT_TRUE(synth.has_value());
    EXPECT_EQ(synth->product_name, "KLANGOR Synthesizer");
    EXPECT_LE(synth->product_name.size(), k_midi_product_name_length);
    EXPECT_EQ(synth->technology, MidiTechnology::synthesizer);

    const auto port = rig.system->capabilities(1);
    ASSERT_TRUE(port.has_value());
    // System port 0 appears as id 1, with its name cut to 32 characters.
    EXPECT_EQ(port->product_name, std::string("Hardware Port With A Very Long Product Name").substr(0, 32));
    EXPECT_EQ(port->technology, MidiTechnology::midi_port);
    EXPECT_EQ(rig.system->capabilities(2)->product_name, "Software Synth");
    // Id 3 would be system port 2, which does not exist.
    EXPECT_FALSE(rig.system->capabilities(3).has_value());

    const auto mapper = rig.system->capabilities(k_midi_mapper_id);
    ASSERT_TRUE(mapper.has_value());
    EXPECT_EQ(mapper->product_name, "MIDI-Mapper");
}

TEST(MidiSystemDefault, WithoutSystemPortsOnlyTheEmbeddedSynthIsListed) {
    ClockVirtual clock;
    AudioEngine engine(k_rate);
    // With no port system only the embedded synthesizer remains, and every other id fails.
    MidiSystemDefault system(engine, 0, clock, nullptr);
    EXPECT_EQ(system.device_count(), 1U);
    EXPECT_FALSE(system.capabilities(1).has_value());
    EXPECT_EQ(system.open(1), nullptr);
    EXPECT_FALSE(system.set_volume(1, 0));
}

TEST(MidiSystemDefault, EmbeddedDeviceStampsMessagesWithTheClockAndGoesToTheSynthSource) {
    SystemRig rig;
    auto device = rig.system->open(0);
    ASSERT_NE(device, nullptr);
    // Each command takes the clock time of the call, not of rendering.
    rig.clock.set(42);
    device->short_message(0x007F00C0);
    rig.clock.set(57);
    device->reset();
    // Caching succeeds on the embedded synthesizer but queues no command, so three commands are
    // expected, not four.
    EXPECT_TRUE(device->cache_patches(0, {}, k_midi_cache_bestfit));
    device.reset(); // closing silences the device's notes
    rig.render_all();

    ASSERT_EQ(rig.log->commands.size(), 3U);
    EXPECT_EQ(rig.log->commands[0].kind, EngineCommand::Kind::midi);
    EXPECT_EQ(rig.log->commands[0].message, 0x007F00C0U);
    EXPECT_EQ(rig.log->commands[0].time_ms, 42U);
    EXPECT_EQ(rig.log->commands[0].source, rig.synth_source);
    EXPECT_EQ(rig.log->commands[1].kind, EngineCommand::Kind::all_channels_reset);
    EXPECT_EQ(rig.log->commands[1].time_ms, 57U);
    EXPECT_EQ(rig.log->commands[2].kind, EngineCommand::Kind::all_channels_reset);
    // Opening id 0 never touches the system ports.
    EXPECT_TRUE(rig.ports->opened.empty());
}

TEST(MidiSystemDefault, MapperRoutesToTheEmbeddedSynthesizer) {
    SystemRig rig;
    auto device = rig.system->open(k_midi_mapper_id);
    ASSERT_NE(device, nullptr);
    // The mapper's messages reach the synthesizer's source, not a port.
    device->short_message(0x403C90);
    rig.render_all();
    EXPECT_TRUE(rig.ports->opened.empty());
    ASSERT_FALSE(rig.log->commands.empty());
    EXPECT_EQ(rig.log->commands[0].message, 0x403C90U);
}

TEST(MidiSystemDefault, PortsAreOpenedAndSetWithTheirOwnNumbers) {
    SystemRig rig;
    // Id 1 opens system port 0.
    auto port = rig.system->open(1);
    ASSERT_NE(port, nullptr);
    port->short_message(0x403C90);
    // Id 3 is refused before any port is asked, so opened holds only 0.
    EXPECT_EQ(rig.system->open(3), nullptr);
    // The volume for id 2 goes unchanged to system port 1.
    EXPECT_TRUE(rig.system->set_volume(2, 0x12345678));
    EXPECT_EQ(rig.ports->opened, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(rig.ports->messages, (std::vector<std::uint32_t>{0x403C90}));
    ASSERT_EQ(rig.ports->volumes.size(), 1U);
    EXPECT_EQ(rig.ports->volumes[0], std::make_pair(1U, 0x12345678U));
}

TEST(MidiSystemDefault, EmbeddedVolumeBecomesAGainCommand) {
    SystemRig rig;
    ASSERT_TRUE(rig.system->set_volume(0, 0x0000FFFF)); // left full, right off
    rig.render_all();
    ASSERT_EQ(rig.log->commands.size(), 1U);
    EXPECT_EQ(rig.log->commands[0].kind, EngineCommand::Kind::gain);
    // The test expects a gain of 0.5 for one full side and one silent side.
    EXPECT_FLOAT_EQ(rig.log->commands[0].value, 0.5F);
    // Volume for the embedded synthesizer is not forwarded to the ports.
    EXPECT_TRUE(rig.ports->volumes.empty());
}

} // namespace
} // namespace klangor
