/*
 * Picks the first way to the sound card that opens and forwards every call to that chosen driver.
 * system_ways lists PipeWire (only where the socket check and server_reachable both pass), then
 * PulseAudio, then SDL when asked. Without a chosen driver, the queries give zero, empty or false
 * and start does nothing. stop destroys the chosen driver, so a later start needs open again.
 */
#include "sound/audio_driver_card.h"

#include "sound/audio_driver_sdl.h"
#ifdef KLANGOR_HAVE_PIPEWIRE
#include "sound/audio_driver_pipewire.h"
#endif
#ifdef KLANGOR_HAVE_PULSE
#include "sound/audio_driver_pulse.h"
#endif

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace klangor {

AudioDriverCard::AudioDriverCard(std::vector<Way> ways) : ways_(std::move(ways)) {}

std::vector<AudioDriverCard::Way> AudioDriverCard::system_ways(int sample_rate, const Clock& clock,
                                                               bool with_sdl) {
    std::vector<Way> ways;
#ifdef KLANGOR_HAVE_PIPEWIRE
    // The lambdas hold `clock` by reference, so the Clock must outlive the returned ways and any
    // driver they make.
    ways.emplace_back([sample_rate, &clock]() -> std::unique_ptr<AudioDriver> {
        // The cheap file check runs first, so PipeWire's library is started only where a socket
        // may be there.
        if (!pipewire_socket_may_exist([](const char* name) -> const char* { return std::getenv(name); }) ||
            !AudioDriverPipewire::server_reachable()) {
            return nullptr;
        }
        return std::make_unique<AudioDriverPipewire>(sample_rate, clock);
    });
#endif
#ifdef KLANGOR_HAVE_PULSE
    ways.emplace_back([sample_rate, &clock]() -> std::unique_ptr<AudioDriver> {
        return std::make_unique<AudioDriverPulse>(sample_rate, clock);
    });
#endif
    if (with_sdl) {
        ways.emplace_back([sample_rate, &clock]() -> std::unique_ptr<AudioDriver> {
            return std::make_unique<AudioDriverSdl>(sample_rate, clock);
        });
    }
    return ways;
}

bool AudioDriverCard::pipewire_socket_may_exist(const Environment& environment,
                                                const std::string& system_folder) {
    const auto set = [&environment](const char* name) {
        const char* value = environment(name);
        // An empty value counts the same as an unset one.
        return value != nullptr && *value != '\0' ? value : nullptr;
    };
    if (set("PIPEWIRE_REMOTE") != nullptr) {
        return true; // a server named or placed elsewhere: only the library knows where to look
    }
    std::vector<std::filesystem::path> folders;
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"}) {
        if (const char* folder = set(variable)) {
            folders.emplace_back(folder);
        }
    }
    // The system folder is looked in last, after any folder named by the environment.
    folders.emplace_back(system_folder);
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        // With the error_code overload, exists reports a failure through `error` instead of
        // throwing.
        const bool there = std::filesystem::exists(folder / "pipewire-0", error);
        // A folder that cannot be read may still hold the socket.
        if (there || (error && error != std::errc::no_such_file_or_directory)) {
            return true;
        }
    }
    return false;
}

bool AudioDriverCard::open(AudioRenderer& renderer) {
    // Reopening first stops and drops any earlier driver, so at most one driver ever holds the
    // renderer.
    stop();
    for (const Way& way : ways_) {
        // An empty Way is skipped like one whose server does not run; a driver that fails to open
        // is destroyed at the end of the turn.
        std::unique_ptr<AudioDriver> driver = way ? way() : nullptr;
        if (driver && driver->open(renderer)) {
            chosen_ = std::move(driver);
            return true;
        }
    }
    return false;
}

void AudioDriverCard::start() {
    if (chosen_) {
        chosen_->start();
    }
}

void AudioDriverCard::stop() {
    if (chosen_) {
        chosen_->stop();
        chosen_.reset();
    }
}

double AudioDriverCard::latency_ms() const {
    return chosen_ ? chosen_->latency_ms() : 0.0;
}

std::string AudioDriverCard::server_name() const {
    return chosen_ ? chosen_->server_name() : std::string();
}

bool AudioDriverCard::grow_after_starving() {
    return chosen_ && chosen_->grow_after_starving();
}

bool AudioDriverCard::lost() const {
    return chosen_ && chosen_->lost();
}

void AudioDriverCard::wake() {
    if (chosen_) {
        chosen_->wake();
    }
}

} // namespace klangor
