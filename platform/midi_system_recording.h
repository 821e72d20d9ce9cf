#pragma once

#include "platform/midi_out.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klangor {

// One device of the recording system's table.
struct RecordedDevice {
    std::string product_name; // returned as is, so tests can hand over names longer than a caps record holds
    MidiTechnology technology = MidiTechnology::synthesizer;
    bool capabilities_fail = false; // the capability query of this device fails
    bool open_fails = false;        // opening this device fails
};

// One call the program made, in the order it made it.
struct MidiCall {
    enum class Kind {
        device_count,
        capabilities,
        open,
        short_message,
        reset,
        set_volume,
        cache_patches,
        close
    };

    Kind kind = Kind::device_count;
    std::uint32_t device_id = 0; // asked device; for calls on an open handle, the device it was opened on
    std::uint32_t value = 0;     // short message, or volume of set_volume
    int bank = 0;                // cache_patches only
    int flags = 0;               // cache_patches only
    std::array<std::uint16_t, 128> patches{}; // cache_patches only

    static MidiCall device_count_query() { return make(Kind::device_count); }
    static MidiCall capabilities_query(std::uint32_t id) { return make(Kind::capabilities, id); }
    static MidiCall open(std::uint32_t id) { return make(Kind::open, id); }
    static MidiCall short_message(std::uint32_t id, std::uint32_t message) {
        return make(Kind::short_message, id, message);
    }
    static MidiCall reset(std::uint32_t id) { return make(Kind::reset, id); }
    static MidiCall set_volume(std::uint32_t id, std::uint32_t volume) {
        return make(Kind::set_volume, id, volume);
    }
    static MidiCall cache_patches(std::uint32_t id, int bank, const std::array<std::uint16_t, 128>& patches,
                                  int flags) {
        MidiCall call = make(Kind::cache_patches, id);
        call.bank = bank;
        call.flags = flags;
        call.patches = patches;
        return call;
    }
    static MidiCall close(std::uint32_t id) { return make(Kind::close, id); }
    static MidiCall make(Kind kind, std::uint32_t id = 0, std::uint32_t value = 0) {
        MidiCall call;
        call.kind = kind;
        call.device_id = id;
        call.value = value;
        return call;
    }

    friend bool operator==(const MidiCall&, const MidiCall&) = default;
};

// Readable form for test failures, e.g. "short_message(device 0, 0x007F00C0)".
std::string to_string(const MidiCall& call);
std::ostream& operator<<(std::ostream& out, const MidiCall& call);

struct MidiRecordingState;

// A MIDI system for tests: devices come from a table, and every call on the system or on a device it
// opened is appended to one log. Handles stay usable after the system is gone. GUI thread only.
class MidiSystemRecording final : public MidiSystem {
public:
    explicit MidiSystemRecording(std::vector<RecordedDevice> devices = {},
                                 std::optional<RecordedDevice> mapper = std::nullopt);

    std::uint32_t device_count() override;
    std::optional<MidiOutCaps> capabilities(std::uint32_t device_id) override;
    std::unique_ptr<MidiOut> open(std::uint32_t device_id) override;
    bool set_volume(std::uint32_t device_id, std::uint32_t volume) override;

    // Every call so far, oldest first.
    const std::vector<MidiCall>& log() const;
    void clear_log();

    // The device goes away as a removed port would: its queries and opens fail from now on, and
    // handles already open on it deliver nothing (their calls are still logged).
    void vanish(std::uint32_t device_id);
    // Messages that reached a device that was present, in order, as (device, message).
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& delivered() const;

private:
    std::shared_ptr<MidiRecordingState> state_; // shared with the devices it opened
};

} // namespace klangor
