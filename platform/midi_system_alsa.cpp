/*
 * Lists the writable ports of other ALSA sequencer clients as MIDI output devices and sends short
 * messages to them. One sequencer connection, held through a shared pointer, serves the system
 * object and every device it opened. device_count() refreshes the port list that capabilities()
 * and open() index into. Opening a device creates a port of our own subscribed to the target. Each
 * message is then decoded, turned into a sequencer event and sent directly to that port's
 * subscribers.
 */
#include "platform/midi_system_alsa.h"

#include "platform/midi_messages.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace klangor {

// The connection to the sequencer, shared by the system and every device it opened, so a device
// may outlive the system. GUI thread only.
struct AlsaSequencer {
    snd_seq_t* handle = nullptr;
    // Our client number, read once so that port listing can skip our own ports.
    int own_client = -1;

    AlsaSequencer(snd_seq_t* seq) : handle(seq), own_client(snd_seq_client_id(seq)) {}
    // Closes the connection exactly once; copying is deleted so no second owner could close it
    // again.
    ~AlsaSequencer() { snd_seq_close(handle); }
    AlsaSequencer(const AlsaSequencer&) = delete;
    AlsaSequencer& operator=(const AlsaSequencer&) = delete;
};

namespace {

constexpr const char* k_sequencer_device = "/dev/snd/seq";
constexpr const char* k_client_name = "KLANGOR";
constexpr const char* k_output_port_name = "KLANGOR output";
constexpr int k_channel_count = 16;
// A port must accept both writes and write subscriptions, since open() subscribes our port to it.
constexpr unsigned int k_writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// Any one of these type bits marks a port as a synthesizer in alsa_port_technology.
constexpr unsigned int k_sound_generating = SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_SYNTH |
                                            SND_SEQ_PORT_TYPE_DIRECT_SAMPLE | SND_SEQ_PORT_TYPE_SAMPLE;

// A snapshot of one port taken by list_ports. open() copies it into the device, so a later refresh
// of the list does not change an open device's target.
struct AlsaPort {
    int client = 0;
    int port = 0;
    std::string name;
    unsigned int type = 0;
};

// Deleters, so the info records the library allocates are freed on every return path.
struct ClientInfoFree {
    void operator()(snd_seq_client_info_t* info) const { snd_seq_client_info_free(info); }
};
struct PortInfoFree {
    void operator()(snd_seq_port_info_t* info) const { snd_seq_port_info_free(info); }
};

// Asking the library first would make it print an error of its own where there is no sequencer.
bool sequencer_device_opens() {
    // Non-blocking and closed at once: this open only probes that the device exists and may be
    // opened.
    const int descriptor = ::open(k_sequencer_device, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    return true;
}

// Writable, subscribable ports of every client except the system client (timer, announce) and us,
// in client and port order.
std::vector<AlsaPort> list_ports(const AlsaSequencer& sequencer) {
    std::vector<AlsaPort> ports;
    snd_seq_client_info_t* raw_client = nullptr;
    snd_seq_port_info_t* raw_port = nullptr;
    // If either allocation fails, the list comes back empty, as if there were no ports.
    if (snd_seq_client_info_malloc(&raw_client) < 0) {
        return ports;
    }
    std::unique_ptr<snd_seq_client_info_t, ClientInfoFree> client_info(raw_client);
    if (snd_seq_port_info_malloc(&raw_port) < 0) {
        return ports;
    }
    std::unique_ptr<snd_seq_port_info_t, PortInfoFree> port_info(raw_port);

    // Client -1 starts the query before the first client; each query_next call then advances the
    // record in place.
    snd_seq_client_info_set_client(client_info.get(), -1);
    while (snd_seq_query_next_client(sequencer.handle, client_info.get()) >= 0) {
        const int client = snd_seq_client_info_get_client(client_info.get());
        if (client == SND_SEQ_CLIENT_SYSTEM || client == sequencer.own_client) {
            continue;
        }
        snd_seq_port_info_set_client(port_info.get(), client);
        // The port number is reset to -1 for each client so that the port walk starts over.
        snd_seq_port_info_set_port(port_info.get(), -1);
        while (snd_seq_query_next_port(sequencer.handle, port_info.get()) >= 0) {
            const unsigned int capability = snd_seq_port_info_get_capability(port_info.get());
            if ((capability & k_writable) != k_writable || (capability & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) {
                continue;
            }
            const char* port_name = snd_seq_port_info_get_name(port_info.get());
            const char* client_name = snd_seq_client_info_get_name(client_info.get());
            // The name falls back to the client's name when the port has none, then to an empty
            // string.
            ports.push_back(AlsaPort{client, snd_seq_port_info_get_port(port_info.get()),
                                     port_name != nullptr && *port_name != '\0' ? port_name
                                     : client_name != nullptr                   ? client_name
                                                                                : "",
                                     snd_seq_port_info_get_type(port_info.get())});
        }
    }
    return ports;
}

// Fills a sequencer event from a packed short message; false for a message we do not pass on
// (no status byte, system messages).
bool fill_event(snd_seq_event_t& event, std::uint32_t message) {
    const midi::Decoded m = midi::decode(message);
    const auto channel = static_cast<unsigned char>(m.channel);
    switch (m.kind) {
    case midi::MessageKind::note_off:
        snd_seq_ev_set_noteoff(&event, channel, m.data1, m.data2);
        return true;
    case midi::MessageKind::note_on:
        snd_seq_ev_set_noteon(&event, channel, m.data1, m.data2);
        return true;
    case midi::MessageKind::key_pressure:
        snd_seq_ev_set_keypress(&event, channel, m.data1, m.data2);
        return true;
    case midi::MessageKind::controller:
        snd_seq_ev_set_controller(&event, channel, m.data1, m.data2);
        return true;
    case midi::MessageKind::program_change:
        snd_seq_ev_set_pgmchange(&event, channel, m.data1);
        return true;
    case midi::MessageKind::channel_pressure:
        snd_seq_ev_set_chanpress(&event, channel, m.data1);
        return true;
    case midi::MessageKind::pitch_bend:
        // The data bytes form a 14-bit value, low 7 bits first, centred on 8192. data1 0 with
        // data2 64 gives 0, and data1 127 with data2 127 gives 8191.
        snd_seq_ev_set_pitchbend(&event, channel, (m.data1 | (m.data2 << 7)) - 8192);
        return true;
    case midi::MessageKind::other:
        return false;
    }
    return false;
}

// An open device: our own output port, subscribed to the device's port. Events go to the
// subscribers of our port, so when the device's port or client goes away the subscription ends
// and sends reach nobody. GUI thread only.
class MidiOutAlsa final : public MidiOut {
public:
    MidiOutAlsa(std::shared_ptr<AlsaSequencer> sequencer, int own_port, AlsaPort target)
        : sequencer_(std::move(sequencer)), own_port_(own_port), target_(std::move(target)) {}

    ~MidiOutAlsa() override {
        // Unsubscribes first, then deletes the port the subscription belongs to.
        snd_seq_disconnect_to(sequencer_->handle, own_port_, target_.client, target_.port);
        snd_seq_delete_simple_port(sequencer_->handle, own_port_);
    }
    MidiOutAlsa(const MidiOutAlsa&) = delete;
    MidiOutAlsa& operator=(const MidiOutAlsa&) = delete;

    void short_message(std::uint32_t message) override {
        snd_seq_event_t event;
        // Clearing zeroes the event, so fields that fill_event leaves alone hold no stale stack
        // data; messages it rejects are dropped.
        snd_seq_ev_clear(&event);
        if (fill_event(event, message)) {
            send(event);
        }
    }

    // Controllers first: a held sustain pedal would otherwise keep the notes sounding.
    void reset() override {
        for (int channel = 0; channel < k_channel_count; ++channel) {
            send_controller(channel, MIDI_CTL_RESET_CONTROLLERS);
            send_controller(channel, MIDI_CTL_ALL_NOTES_OFF);
        }
    }

    bool cache_patches(int /*bank*/, const std::array<std::uint16_t, 128>& /*patches*/,
                       int /*flags*/) override {
        // The sequencer has no patch cache, so the request is always refused.
        return false;
    }

private:
    void send_controller(int channel, unsigned int controller) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // Every controller sent this way carries the value 0.
        snd_seq_ev_set_controller(&event, channel, controller, 0);
        send(event);
    }

    // Direct and non-blocking: a full queue or a vanished receiver drops the event, never waits.
    void send(snd_seq_event_t& event) {
        snd_seq_ev_set_source(&event, static_cast<unsigned char>(own_port_));
        // Addressed to our port's subscribers rather than a fixed destination, so only the
        // connection made in open() carries the event.
        snd_seq_ev_set_subs(&event);
        // Direct delivery bypasses any sequencer queue, so the event sounds as it arrives.
        snd_seq_ev_set_direct(&event);
        snd_seq_event_output_direct(sequencer_->handle, &event);
    }

    std::shared_ptr<AlsaSequencer> sequencer_;
    int own_port_;
    AlsaPort target_;
};

} // namespace

struct MidiSystemAlsa::Impl {
    std::shared_ptr<AlsaSequencer> sequencer;
    std::vector<AlsaPort> ports; // as of the last device_count()

    // Ids beyond the current list give null, and so does every id before the first device_count()
    // call.
    const AlsaPort* port(std::uint32_t device_id) const {
        return device_id < ports.size() ? &ports[device_id] : nullptr;
    }
};

std::unique_ptr<MidiSystemAlsa> MidiSystemAlsa::create() {
    if (!sequencer_device_opens()) {
        return nullptr;
    }
    snd_seq_t* handle = nullptr;
    // Opened for output only and non-blocking, as the one client behind every device this system
    // opens.
    if (snd_seq_open(&handle, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) {
        return nullptr;
    }
    snd_seq_set_client_name(handle, k_client_name);
    auto impl = std::make_unique<Impl>();
    // The constructor is private, so create() is the only way to obtain a system.
    impl->sequencer = std::make_shared<AlsaSequencer>(handle);
    return std::unique_ptr<MidiSystemAlsa>(new MidiSystemAlsa(std::move(impl)));
}

MidiSystemAlsa::MidiSystemAlsa(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MidiSystemAlsa::~MidiSystemAlsa() = default;

std::uint32_t MidiSystemAlsa::device_count() {
    // Each call replaces the list, so an id taken from an earlier list may now name a different
    // port.
    impl_->ports = list_ports(*impl_->sequencer);
    return static_cast<std::uint32_t>(impl_->ports.size());
}

std::optional<MidiOutCaps> MidiSystemAlsa::capabilities(std::uint32_t device_id) {
    const AlsaPort* port = impl_->port(device_id);
    if (port == nullptr) {
        return std::nullopt;
    }
    // The name is clipped to the length a capability record holds, and the port's type bits pick
    // the technology.
    return MidiOutCaps{clip_product_name(port->name), alsa_port_technology(port->type)};
}

std::unique_ptr<MidiOut> MidiSystemAlsa::open(std::uint32_t device_id) {
    const AlsaPort* port = impl_->port(device_id);
    if (port == nullptr) {
        return nullptr;
    }
    snd_seq_t* handle = impl_->sequencer->handle;
    // Our port is readable and subscribable for reading, so the device's port can be connected as
    // its subscriber.
    const int own_port = snd_seq_create_simple_port(
        handle, k_output_port_name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (own_port < 0) {
        return nullptr;
    }
    if (snd_seq_connect_to(handle, own_port, port->client, port->port) < 0) {
        // When the connection fails, the port just created is deleted again so no unconnected port
        // is left behind.
        snd_seq_delete_simple_port(handle, own_port);
        return nullptr;
    }
    return std::make_unique<MidiOutAlsa>(impl_->sequencer, own_port, *port);
}

bool MidiSystemAlsa::set_volume(std::uint32_t /*device_id*/, std::uint32_t /*volume*/) {
    return false;
}

MidiTechnology alsa_port_technology(unsigned int port_type) {
    // A port whose type is only MIDI_GENERIC has none of the sound-generating bits and is reported
    // as a midi_port.
    return (port_type & k_sound_generating) != 0 ? MidiTechnology::synthesizer : MidiTechnology::midi_port;
}

} // namespace klangor
