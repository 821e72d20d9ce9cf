#pragma once

#include <cstdint>

namespace klangor {

// The tone actions of the WAV voice that a playback uses in WAV mode. GUI thread only.
class WavTones {
public:
    virtual ~WavTones() = default;

    // A pitch level: `rate_hz` is the playback rate from the WAV pitch table.
    virtual void tone_start_level(std::int32_t rate_hz) = 0;
    virtual void tone_start_loud() = 0;
    virtual void tone_start_soft() = 0;
    // A rest silences the voice.
    virtual void tone_rest() = 0;
    // Fades the sounding tone out; may hold the caller for up to about 100 ms.
    virtual void tone_stop() = 0;
};

// WAV mode before the voice exists: every action is silent.
class WavTonesSilent final : public WavTones {
public:
    void tone_start_level(std::int32_t /*rate_hz*/) override {}
    void tone_start_loud() override {}
    void tone_start_soft() override {}
    void tone_rest() override {}
    void tone_stop() override {}
};

} // namespace klangor
