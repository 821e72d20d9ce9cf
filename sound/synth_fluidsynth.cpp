#include "sound/synth_fluidsynth.h"

#include "platform/midi_messages.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace klangor {

const char* const SynthFluidsynth::k_missing_notice =
    "Keine Klangdatei (Soundfont) gefunden – MIDI-Ausgabe stumm";

namespace {

// Output level at full device volume: loud, yet a few notes together do not clip.
constexpr double k_full_gain = 0.5;
// Commands kept while the soundfont loads: far more than the start-up messages and a first melody.
constexpr std::size_t k_backlog_capacity = 4096;
constexpr int k_channel_count = 16;
constexpr int k_controller_reset_all = 121;

struct SettingsDeleter {
    void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};

void silence_library_log() {
    // Our own notice says what matters; the library's messages would only reach a terminal nobody reads.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
}

void process_midi(fluid_synth_t* synth, std::uint32_t message) {
    const midi::Decoded m = midi::decode(message);
    switch (m.kind) {
    case midi::MessageKind::note_off:
        fluid_synth_noteoff(synth, m.channel, m.data1);
        break;
    case midi::MessageKind::note_on:
        fluid_synth_noteon(synth, m.channel, m.data1, m.data2);
        break;
    case midi::MessageKind::key_pressure:
        fluid_synth_key_pressure(synth, m.channel, m.data1, m.data2);
        break;
    case midi::MessageKind::controller:
        fluid_synth_cc(synth, m.channel, m.data1, m.data2);
        break;
    case midi::MessageKind::program_change:
        fluid_synth_program_change(synth, m.channel, m.data1);
        break;
    case midi::MessageKind::channel_pressure:
        fluid_synth_channel_pressure(synth, m.channel, m.data1);
        break;
    case midi::MessageKind::pitch_bend:
        fluid_synth_pitch_bend(synth, m.channel, m.data1 | (m.data2 << 7));
        break;
    case midi::MessageKind::other:
        break;
    }
}

// A command that sets the synthesizer up rather than sounding a tone: worth keeping while the soundfont
// loads. Tones kept then would all start together the moment it is ready.
bool is_setting(const EngineCommand& command) {
    if (command.kind != EngineCommand::Kind::midi) {
        return true; // gain and reset
    }
    const midi::MessageKind kind = midi::decode(command.message).kind;
    return kind == midi::MessageKind::controller || kind == midi::MessageKind::program_change;
}

} // namespace

struct SynthFluidsynth::Impl {
    Impl(int rate, std::vector<std::string> paths) : sample_rate(rate), soundfont_paths(std::move(paths)) {
        backlog.reserve(k_backlog_capacity);
        left.resize(k_max_render_frames);
        right.resize(k_max_render_frames);
    }

    void load();
    bool try_load(const std::string& path);
    void finish_loading(State result);
    void process_loaded_synth();
    void process_command_now(const EngineCommand& command);

    const int sample_rate;
    const std::vector<std::string> soundfont_paths;

    // Written by the loader before `published` is set; read by others only after that.
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> owned_synth;
    std::string path_in_use;

    // Atomic: the loader publishes the finished synthesizer (release), the audio thread takes it (acquire).
    std::atomic<fluid_synth_t*> published{nullptr};
    // Atomic: written by the loader (release) after everything it announces is in place.
    std::atomic<State> state{State::loading};
    mutable std::mutex loaded_mutex; // loader and waiting GUI thread only, never the audio thread
    mutable std::condition_variable loaded_signal;
    std::thread loader;

    // Audio thread only.
    fluid_synth_t* synth = nullptr;
    std::vector<EngineCommand> backlog; // capacity reserved up front: pushing never allocates
    std::vector<float> left;
    std::vector<float> right;
    std::atomic<std::uint64_t> kept{0};    // Atomic: audio thread counts, anyone reads.
    std::atomic<std::uint64_t> dropped{0}; // Atomic: audio thread counts, anyone reads.
};

void SynthFluidsynth::Impl::load() {
    for (const std::string& path : soundfont_paths) {
        if (try_load(path)) {
            path_in_use = path;
            // Release: the synthesizer is fully built and loaded before the audio thread can see it.
            published.store(owned_synth.get(), std::memory_order_release);
            finish_loading(State::ready);
            return;
        }
    }
    owned_synth.reset();
    settings.reset();
    finish_loading(State::missing);
}

bool SynthFluidsynth::Impl::try_load(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || fluid_is_soundfont(path.c_str()) == 0) {
        return false;
    }
    if (!owned_synth) {
        settings.reset(new_fluid_settings());
        if (!settings) {
            return false;
        }
        fluid_settings_setnum(settings.get(), "synth.sample-rate", sample_rate);
        fluid_settings_setnum(settings.get(), "synth.gain", k_full_gain);
        // Only the audio thread touches the synthesizer, so its internal locking is not needed.
        fluid_settings_setint(settings.get(), "synth.threadsafe-api", 0);
        owned_synth.reset(new_fluid_synth(settings.get()));
        if (!owned_synth) {
            return false;
        }
    }
    return fluid_synth_sfload(owned_synth.get(), path.c_str(), 1) != FLUID_FAILED;
}

void SynthFluidsynth::Impl::finish_loading(State result) {
    {
        const std::lock_guard lock(loaded_mutex);
        state.store(result, std::memory_order_release);
    }
    loaded_signal.notify_all();
}

void SynthFluidsynth::Impl::process_loaded_synth() {
    if (synth != nullptr) {
        return;
    }
    synth = published.load(std::memory_order_acquire);
    if (synth == nullptr) {
        return;
    }
    for (const EngineCommand& command : backlog) {
        process_command_now(command);
    }
    backlog.clear();
}

void SynthFluidsynth::Impl::process_command_now(const EngineCommand& command) {
    switch (command.kind) {
    case EngineCommand::Kind::midi:
        process_midi(synth, command.message);
        break;
    case EngineCommand::Kind::all_channels_reset:
        for (int channel = 0; channel < k_channel_count; ++channel) {
            fluid_synth_all_notes_off(synth, channel);
            fluid_synth_cc(synth, channel, k_controller_reset_all, 0);
        }
        break;
    case EngineCommand::Kind::gain:
        fluid_synth_set_gain(synth, static_cast<float>(k_full_gain * std::clamp(command.value, 0.0F, 1.0F)));
        break;
    default: // the WAV voice's commands
        break;
    }
}

SynthFluidsynth::SynthFluidsynth(int sample_rate, std::vector<std::string> soundfont_paths, Loading loading)
    : impl_(std::make_unique<Impl>(sample_rate, std::move(soundfont_paths))) {
    if (loading == Loading::never) {
        impl_->state.store(State::off, std::memory_order_relaxed); // before any other thread exists
        return;
    }
    if (loading == Loading::at_once) {
        start_loading();
    }
}

void SynthFluidsynth::start_loading() {
    if (impl_->loader.joinable() || state() != State::loading) {
        return;
    }
    silence_library_log();
    impl_->loader = std::thread([impl = impl_.get()] { impl->load(); });
}

SynthFluidsynth::SynthFluidsynth(int sample_rate) : SynthFluidsynth(sample_rate, default_soundfont_paths()) {}

SynthFluidsynth::~SynthFluidsynth() {
    // Loading cannot be cut short; the owner's output has stopped, so only the loader may still run.
    if (impl_->loader.joinable()) {
        impl_->loader.join();
    }
}

std::vector<std::string> SynthFluidsynth::default_soundfont_paths() {
    return {
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
    };
}

SynthFluidsynth::State SynthFluidsynth::state() const {
    return impl_->state.load(std::memory_order_acquire);
}

bool SynthFluidsynth::wait_until_loaded(std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->loaded_mutex);
    return impl_->loaded_signal.wait_for(lock, limit, [this] { return state() != State::loading; });
}

std::string SynthFluidsynth::soundfont_path() const {
    return state() == State::ready ? impl_->path_in_use : std::string();
}

std::uint64_t SynthFluidsynth::kept_while_loading() const {
    return impl_->kept.load(std::memory_order_relaxed);
}

std::uint64_t SynthFluidsynth::dropped_while_loading() const {
    return impl_->dropped.load(std::memory_order_relaxed);
}

std::string SynthFluidsynth::notice() const {
    return state() == State::missing ? k_missing_notice : "";
}

void SynthFluidsynth::process_command(const EngineCommand& command) {
    impl_->process_loaded_synth();
    if (impl_->synth != nullptr) {
        impl_->process_command_now(command);
        return;
    }
    if (state() != State::loading) {
        return; // silent for good: nothing to keep
    }
    if (impl_->backlog.size() < k_backlog_capacity && is_setting(command)) {
        impl_->backlog.push_back(command);
        impl_->kept.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
    } else {
        impl_->dropped.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
    }
}

void SynthFluidsynth::render_add(float* mix, int frames) {
    impl_->process_loaded_synth();
    if (impl_->synth == nullptr) {
        return;
    }
    frames = std::clamp(frames, 0, k_max_render_frames);
    float* left = impl_->left.data();
    float* right = impl_->right.data();
    fluid_synth_write_float(impl_->synth, frames, left, 0, 1, right, 0, 1);
    for (int frame = 0; frame < frames; ++frame) {
        mix[2 * frame] += left[frame];
        mix[2 * frame + 1] += right[frame];
    }
}

} // namespace klangor
