#pragma once

#include "sound/audio_driver.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klangor {

class Clock;

// The sound card, reached the best way this machine offers: each way is tried in turn and the first that
// opens carries the sound. One thread at a time (the one that opens it); the chosen driver renders on its
// own thread.
class AudioDriverCard final : public AudioDriver {
public:
    // One way to the card; it gives no driver where its server does not run.
    using Way = std::function<std::unique_ptr<AudioDriver>()>;

    explicit AudioDriverCard(std::vector<Way> ways);

    // The ways of this system, best first: PipeWire's own stream where a PipeWire server runs, the
    // PulseAudio server (or PipeWire's layer for it), then SDL unless `with_sdl` is false (a server's
    // return is waited for on the servers alone: SDL would reach the same server, and its own connection
    // to a server that does not answer waits without end).
    static std::vector<Way> system_ways(int sample_rate, const Clock& clock, bool with_sdl = true);

    // Reads an environment variable; null when it is not set.
    using Environment = std::function<const char*(const char*)>;
    // False only where no PipeWire server can answer: no socket of its name in any folder its clients
    // look in. Starting PipeWire's library to ask costs the process close to a megabyte for good, so
    // this file check comes first; where a socket is there, the library decides.
    static bool pipewire_socket_may_exist(const Environment& environment,
                                          const std::string& system_folder = "/run/pipewire");

    bool open(AudioRenderer& renderer) override;
    void start() override;
    void stop() override;
    double latency_ms() const override;
    std::string description() const override { return "Soundkarte"; }
    std::string server_name() const override;
    bool grow_after_starving() override;
    void wake() override;
    bool lost() const override;

    // The driver that opened; null before open and when none did.
    AudioDriver* chosen() const { return chosen_.get(); }

private:
    std::vector<Way> ways_;
    std::unique_ptr<AudioDriver> chosen_;
};

} // namespace klangor
