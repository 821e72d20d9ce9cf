/*
 * Tests the ALSA sequencer MIDI backend in three parts. A table of port type bits checks which
 * ports count as synthesizers and which as MIDI ports. On a machine without /dev/snd/seq, the
 * backend must be absent while the factory still gives an empty system. On a machine with a
 * sequencer, a second client with a synthesizer port is listed, opened, sent a note and a reset,
 * and then closed under the open device. Each hardware test skips itself on the kind of machine it
 * does not apply to.
 */
#include "platform/midi_system_alsa.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <poll.h>
#include <vector>

namespace klangor {
namespace {

// One table row: the label used in messages and test names, the raw port type bits, and the
// technology expected for them.
struct PortTypeCase {
    const char* what;
    unsigned int type;
    MidiTechnology expected;
};

class AlsaPortTechnology : public ::testing::TestWithParam<PortTypeCase> {};

// In these rows, any of the SYNTHESIZER, SYNTH or DIRECT_SAMPLE bits gives synthesizer; GENERIC,
// GM, HARDWARE, SOFTWARE, PORT and APPLICATION bits without them give midi_port, and so do no bits
// at all.
TEST_P(AlsaPortTechnology, SoundGeneratingPortsAreSynthesizers) {
    EXPECT_EQ(alsa_port_technology(GetParam().type), GetParam().expected) << GetParam().what;
}

// Type bits as the usual clients and drivers announce their ports.
INSTANTIATE_TEST_SUITE_P(
    KnownPorts, AlsaPortTechnology,
    ::testing::Values(
        PortTypeCase{"software synthesizer",
                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_MIDI_GM |
                         SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION,
                     MidiTechnology::synthesizer},
        PortTypeCase{"hardware synthesizer of a sound card",
                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_MIDI_GM | SND_SEQ_PORT_TYPE_HARDWARE |
                         SND_SEQ_PORT_TYPE_SYNTHESIZER,
                     MidiTechnology::synthesizer},
        PortTypeCase{"sample synthesizer", SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_MIDI_GENERIC,
                     MidiTechnology::synthesizer},
        PortTypeCase{"direct sample player", SND_SEQ_PORT_TYPE_DIRECT_SAMPLE, MidiTechnology::synthesizer},
        PortTypeCase{"hardware MIDI port",
                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT,
                     MidiTechnology::midi_port},
        PortTypeCase{"General MIDI keyboard port",
                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_MIDI_GM | SND_SEQ_PORT_TYPE_HARDWARE |
                         SND_SEQ_PORT_TYPE_PORT,
                     MidiTechnology::midi_port},
        PortTypeCase{"through port",
                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_PORT,
                     MidiTechnology::midi_port},
        PortTypeCase{"application port", SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION,
                     MidiTechnology::midi_port},
        PortTypeCase{"no type bits", 0, MidiTechnology::midi_port}),
    [](const ::testing::TestParamInfo<PortTypeCase>& info) {
        // Test names may hold only letters, digits and underscores, so each space of the label
        // becomes an underscore.
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Probes the device node directly; it opens non-blocking so the probe never waits, and closes at
// once. Any failure, including one from missing permissions, counts as no sequencer.
bool sequencer_present() {
    const int descriptor = ::open("/dev/snd/seq", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    return true;
}

// Skipped where a sequencer exists, since create would then succeed.
TEST(MidiSystemAlsa, IsAbsentWithoutSequencerAndTheFactoryThenGivesAnEmptySystem) {
    if (sequencer_present()) {
        GTEST_SKIP() << "this machine has a sequencer";
    }
    // The backend alone gives null, but the factory still gives a system: with no devices, no
    // capabilities for index 0 or the mapper id, and no device to open.
    EXPECT_EQ(MidiSystemAlsa::create(), nullptr);
    const std::unique_ptr<MidiSystem> ports = make_system_midi_ports();
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->device_count(), 0u);
    EXPECT_EQ(ports->capabilities(0), std::nullopt);
    EXPECT_EQ(ports->capabilities(k_midi_mapper_id), std::nullopt);
    EXPECT_EQ(ports->open(0), nullptr);
}

// A second sequencer client with one writable synthesizer port, reading what reaches it.
class ReceivingClient {
public:
    // Opens for input only and non-blocking, so received can drain events until none is left; on
    // failure handle_ stays null and ok reports false.
    ReceivingClient() {
        if (snd_seq_open(&handle_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
            handle_ = nullptr;
            return;
        }
        snd_seq_set_client_name(handle_, "klangor test synth");
        // WRITE and SUBS_WRITE let other clients send to and subscribe to the port; the
        // SYNTHESIZER type bit is what the listing test expects to be reported as synthesizer.
        port_ = snd_seq_create_simple_port(
            handle_, "test synth input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    ~ReceivingClient() { close(); }
    ReceivingClient(const ReceivingClient&) = delete;
    ReceivingClient& operator=(const ReceivingClient&) = delete;

    bool ok() const { return handle_ != nullptr && port_ >= 0; }
    // Safe to call twice, because handle_ is cleared; the test calls it early to make the client
    // leave while a device is still open.
    void close() {
        if (handle_ != nullptr) {
            snd_seq_close(handle_);
            handle_ = nullptr;
        }
    }

    // Note-on and controller events received so far as packed short messages (status | d1 << 8 | d2 << 16).
    // Waits at most a second for the first one, so a lost event fails the test instead of hanging it.
    std::vector<std::uint32_t> received() {
        // Waits up to a second for any descriptor, then reads without blocking until the queue is
        // empty; event types other than note-on and controller are dropped.
        std::vector<pollfd> descriptors(
            static_cast<std::size_t>(snd_seq_poll_descriptors_count(handle_, POLLIN)));
        snd_seq_poll_descriptors(handle_, descriptors.data(), static_cast<unsigned int>(descriptors.size()),
                                 POLLIN);
        ::poll(descriptors.data(), descriptors.size(), 1000);
        std::vector<std::uint32_t> messages;
        snd_seq_event_t* event = nullptr;
        while (snd_seq_event_input(handle_, &event) >= 0 && event != nullptr) {
            if (event->type == SND_SEQ_EVENT_NOTEON) {
                // For example, a note-on on channel index 0 with note 0x32 and velocity 0x7F packs
                // to 0x007F3290.
                messages.push_back(0x90u | event->data.note.channel | (event->data.note.note << 8) |
                                   (event->data.note.velocity << 16));
            } else if (event->type == SND_SEQ_EVENT_CONTROLLER) {
                // The controller value is cast to unsigned before the shift so that the packing
                // happens on an unsigned word.
                messages.push_back(0xB0u | event->data.control.channel | (event->data.control.param << 8) |
                                   (static_cast<std::uint32_t>(event->data.control.value) << 16));
            }
        }
        return messages;
    }

private:
    snd_seq_t* handle_ = nullptr;
    int port_ = -1;
};

TEST(MidiSystemAlsa, ListsAnotherClientsSynthesizerSendsToItAndSurvivesItsDeparture) {
    if (!sequencer_present()) {
        GTEST_SKIP() << "no ALSA sequencer on this machine";
    }
    ReceivingClient synth;
    ASSERT_TRUE(synth.ok());
    std::unique_ptr<MidiSystemAlsa> system = MidiSystemAlsa::create();
    ASSERT_NE(system, nullptr);

    // Every id below the count must answer with capabilities and a product name within
    // k_midi_product_name_length; the port created above is recognised by its name.
    std::optional<std::uint32_t> found;
    const std::uint32_t count = system->device_count();
    for (std::uint32_t id = 0; id < count; ++id) {
        const std::optional<MidiOutCaps> caps = system->capabilities(id);
        ASSERT_TRUE(caps.has_value());
        EXPECT_LE(caps->product_name.size(), k_midi_product_name_length);
        if (caps->product_name == "test synth input") {
            EXPECT_EQ(caps->technology, MidiTechnology::synthesizer);
            found = id;
        }
    }
    ASSERT_TRUE(found.has_value());

    std::unique_ptr<MidiOut> device = system->open(*found);
    ASSERT_NE(device, nullptr);
    // A note-on on the first channel, note 0x32, velocity 0x7F; the receiver must report the same
    // word back.
    device->short_message(0x007F3290);
    EXPECT_EQ(synth.received(), std::vector<std::uint32_t>{0x007F3290});
    // The device reports failure for patch caching.
    EXPECT_FALSE(device->cache_patches(0, {}, k_midi_cache_bestfit));
    device->reset();
    const std::vector<std::uint32_t> reset = synth.received();
    // Thirty-two messages: two controller messages on each of the 16 channels.
    ASSERT_EQ(reset.size(), 32u);
    EXPECT_EQ(reset.front(), 0x000079B0u); // reset controllers, then all notes off, channel 1 first
    EXPECT_EQ(reset[1], 0x00007BB0u);
    EXPECT_EQ(reset.back(), 0x00007BBFu);

    // After the receiving client closes, the device must still take messages and a reset, and the
    // system must still count devices and refuse an id far beyond the list.
    synth.close();
    device->short_message(0x007F3290); // nobody left to receive it: silently dropped
    device->reset();
    device.reset();
    system->device_count();
    EXPECT_EQ(system->open(*found + 1000), nullptr);
}

} // namespace
} // namespace klangor
