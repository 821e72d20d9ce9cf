/*
 * Implements a table-driven MIDI system for tests that logs every call made on it or on its
 * handles. The system and each handle it opens share one MidiRecordingState through a shared_ptr,
 * so handles keep logging after the system is destroyed. Queries, opens and volume calls look
 * devices up through find, which honours the vanished set and the separate mapper entry. Short
 * messages are always logged but reach delivered only while their device is present. to_string
 * renders a logged call for test output.
 */
#include "platform/midi_system_recording.h"

#include <cstdio>
#include <ostream>
#include <set>

namespace klangor {

// Owned jointly by the system and every open handle; the last owner to go destroys it.
struct MidiRecordingState {
    std::vector<RecordedDevice> devices;
    std::optional<RecordedDevice> mapper;
    // Ids passed to vanish; find treats them as absent even when the table or the mapper holds
    // them.
    std::set<std::uint32_t> vanished;
    std::vector<MidiCall> log;
    // (device, message) pairs of short messages whose device was present when they were sent.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> delivered;

    // The table entry of a device that is present, or nullptr.
    const RecordedDevice* find(std::uint32_t device_id) const {
        if (vanished.contains(device_id)) {
            return nullptr;
        }
        // The mapper id is checked before the table, so it reaches the mapper entry rather than
        // being used as an index.
        if (device_id == k_midi_mapper_id) {
            return mapper ? &*mapper : nullptr;
        }
        // Ids index the table directly: with three devices, ids 0 to 2 are found and 3 gives
        // nullptr.
        return device_id < devices.size() ? &devices[device_id] : nullptr;
    }
};

namespace {

// A device opened on the recording system; logs into the system's shared state. GUI thread only.
class MidiOutRecording final : public MidiOut {
public:
    MidiOutRecording(std::shared_ptr<MidiRecordingState> state, std::uint32_t device_id)
        : state_(std::move(state)), device_id_(device_id) {}
    // Closing is logged when the handle is destroyed, so a test sees close after the handle's last
    // call.
    ~MidiOutRecording() override { state_->log.push_back(MidiCall::close(device_id_)); }

    void short_message(std::uint32_t message) override {
        state_->log.push_back(MidiCall::short_message(device_id_, message));
        // A handle on a vanished device still logs the message but delivers nothing.
        if (state_->find(device_id_) != nullptr) {
            state_->delivered.emplace_back(device_id_, message);
        }
    }
    void reset() override { state_->log.push_back(MidiCall::reset(device_id_)); }
    bool cache_patches(int bank, const std::array<std::uint16_t, 128>& patches, int flags) override {
        state_->log.push_back(MidiCall::cache_patches(device_id_, bank, patches, flags));
        return false; // like most devices: no patch cache
    }

private:
    std::shared_ptr<MidiRecordingState> state_;
    std::uint32_t device_id_;
};

// Gives each kind its name for to_string; "?" comes only from a value outside the enumeration.
const char* kind_name(MidiCall::Kind kind) {
    switch (kind) {
    case MidiCall::Kind::device_count:
        return "device_count";
    case MidiCall::Kind::capabilities:
        return "capabilities";
    case MidiCall::Kind::open:
        return "open";
    case MidiCall::Kind::short_message:
        return "short_message";
    case MidiCall::Kind::reset:
        return "reset";
    case MidiCall::Kind::set_volume:
        return "set_volume";
    case MidiCall::Kind::cache_patches:
        return "cache_patches";
    case MidiCall::Kind::close:
        return "close";
    }
    return "?";
}

std::string hex32(std::uint32_t value) {
    char text[16];
    // Always 0x and eight uppercase hex digits, ten characters plus the terminator, which fits the
    // 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

} // namespace

// Examples: "device_count()", and for cache_patches only nonzero entries as index:value, e.g.
// "cache_patches(device 0x00000000, bank 0, flags 0, patches 5:12)".
std::string to_string(const MidiCall& call) {
    std::string text = kind_name(call.kind);
    if (call.kind == MidiCall::Kind::device_count) {
        return text + "()";
    }
    text += "(device " + hex32(call.device_id);
    if (call.kind == MidiCall::Kind::short_message || call.kind == MidiCall::Kind::set_volume) {
        text += ", " + hex32(call.value);
    }
    if (call.kind == MidiCall::Kind::cache_patches) {
        text += ", bank " + std::to_string(call.bank) + ", flags " + std::to_string(call.flags) + ", patches";
        for (std::size_t patch = 0; patch < call.patches.size(); ++patch) {
            if (call.patches[patch] != 0) {
                text += " " + std::to_string(patch) + ":" + std::to_string(call.patches[patch]);
            }
        }
    }
    return text + ")";
}

std::ostream& operator<<(std::ostream& out, const MidiCall& call) {
    return out << to_string(call);
}

MidiSystemRecording::MidiSystemRecording(std::vector<RecordedDevice> devices,
                                         std::optional<RecordedDevice> mapper)
    : state_(std::make_shared<MidiRecordingState>()) {
    state_->devices = std::move(devices);
    state_->mapper = std::move(mapper);
}

std::uint32_t MidiSystemRecording::device_count() {
    state_->log.push_back(MidiCall::device_count_query());
    // Counts the table only; the mapper and vanished devices leave the count unchanged.
    return static_cast<std::uint32_t>(state_->devices.size());
}

std::optional<MidiOutCaps> MidiSystemRecording::capabilities(std::uint32_t device_id) {
    state_->log.push_back(MidiCall::capabilities_query(device_id));
    const RecordedDevice* device = state_->find(device_id);
    // capabilities_fail makes the query of a device that is present fail as well.
    if (device == nullptr || device->capabilities_fail) {
        return std::nullopt;
    }
    return MidiOutCaps{device->product_name, device->technology};
}

std::unique_ptr<MidiOut> MidiSystemRecording::open(std::uint32_t device_id) {
    state_->log.push_back(MidiCall::open(device_id));
    const RecordedDevice* device = state_->find(device_id);
    if (device == nullptr || device->open_fails) {
        return nullptr;
    }
    // The handle takes its own reference to the state, which keeps the log alive past the system.
    return std::make_unique<MidiOutRecording>(state_, device_id);
}

bool MidiSystemRecording::set_volume(std::uint32_t device_id, std::uint32_t volume) {
    state_->log.push_back(MidiCall::set_volume(device_id, volume));
    // Succeeds for any present device; the volume is only logged, never stored.
    return state_->find(device_id) != nullptr;
}

const std::vector<MidiCall>& MidiSystemRecording::log() const {
    return state_->log;
}

void MidiSystemRecording::clear_log() {
    state_->log.clear();
    // Delivered is emptied along with the log so both start over together; vanished devices stay
    // vanished.
    state_->delivered.clear();
}

void MidiSystemRecording::vanish(std::uint32_t device_id) {
    state_->vanished.insert(device_id);
}

const std::vector<std::pair<std::uint32_t, std::uint32_t>>& MidiSystemRecording::delivered() const {
    return state_->delivered;
}

} // namespace klangor
