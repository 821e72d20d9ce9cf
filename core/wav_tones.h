#pragma once

#include <cstdint>

namespace klangor {

// The tone actions of the WAV voice that a playback uses in WAV mode. Each carries the clock time (ms)
// at which it is due; the voice places it there (plus the output's constant latency), so the caller
// may send it ahead of its time. None holds the caller. GUI thread only.
class WavTones {
public:
    virtual ~WavTones() = default;

    // A pitch level: `rate_hz` is the playback rate from the WAV pitch table.
    virtual void tone_start_level(std::int32_t rate_hz, std::uint32_t time_ms) = 0;
    virtual void tone_start_loud(std::uint32_t time_ms) = 0;
    virtual void tone_start_soft(std::uint32_t time_ms) = 0;
    // A rest silences the voice.
    virtual void tone_rest(std::uint32_t time_ms) = 0;
    // Fades the sounding tone out to silence within 100 ms, on the audio thread.
    virtual void tone_stop(std::uint32_t time_ms) = 0;
    // Takes back a stop sent ahead for `time_ms` before it acts; false when that cannot be done.
    virtual bool tone_stop_withdraw(std::uint32_t /*time_ms*/) { return false; }
};

// WAV mode before the voice exists: every action is silent.
class WavTonesSilent final : public WavTones {
public:
    void tone_start_level(std::int32_t /*rate_hz*/, std::uint32_t /*time_ms*/) override {}
    void tone_start_loud(std::uint32_t /*time_ms*/) override {}
    void tone_start_soft(std::uint32_t /*time_ms*/) override {}
    void tone_rest(std::uint32_t /*time_ms*/) override {}
    void tone_stop(std::uint32_t /*time_ms*/) override {}
};

} // namespace klangor
