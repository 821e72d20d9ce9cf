#include "sound/synth_fluidsynth.h"

#include "core/exercise_parameters.h"
#include "platform/file_open.h"
#include "platform/midi_messages.h"
#include "sound/instrument_files.h"
#include "sound/soundfont_subset.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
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
constexpr int k_controller_bank_select = 0;
constexpr int k_controller_bank_select_fine = 32;
constexpr int k_polyphony = 64;
constexpr int k_drum_channel = 9; // MIDI channel 10: bank 128, which no program here plays
// The synthesizer renders in blocks of this many frames and starts a note only at a block's start.
constexpr int k_synth_block_frames = 64;
// Below this a rendered block is silence even in a 16-bit file (its smallest step is 3e-5).
constexpr float k_silent_level = 1e-5F;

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

// The soundfont is read through these rather than the library's own, so its descriptor is close-on-exec
// like every other one the programs open, and so the synthesizer can be given a subset of it
// (SoundfontSubset): the library reopens the file by name whenever it reads a preset's samples, and its
// file functions carry nothing but that name, so a subset's name carries its address.
constexpr std::string_view k_subset_prefix = "klangor-subset:";

std::string subset_name(const SoundfontSubset& subset) {
    std::array<char, 2 * sizeof(std::uintptr_t) + 1> digits{};
    const auto address = reinterpret_cast<std::uintptr_t>(&subset);
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), address, 16).ptr;
    return std::string(k_subset_prefix) + std::string(digits.data(), end);
}

const SoundfontSubset* subset_of_name(std::string_view name) {
    if (name.substr(0, k_subset_prefix.size()) != k_subset_prefix) {
        return nullptr;
    }
    name.remove_prefix(k_subset_prefix.size());
    std::uintptr_t address = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), address, 16);
    if (error != std::errc() || end != name.data() + name.size()) {
        return nullptr;
    }
    return reinterpret_cast<const SoundfontSubset*>(address);
}

// An open soundfont: a file, or a subset read through its original file.
struct SoundfontHandle {
    std::FILE* file = nullptr;
    const SoundfontSubset* subset = nullptr;
    std::int64_t position = 0; // in the subset
};

void* open_soundfont(const char* name) {
    auto handle = std::make_unique<SoundfontHandle>();
    handle->subset = subset_of_name(name);
    handle->file = open_file_for_reading(handle->subset != nullptr ? handle->subset->path() : name);
    if (handle->file == nullptr) {
        return nullptr;
    }
    return handle.release(); // the library hands it back to close_soundfont
}

int read_soundfont(void* buffer, fluid_long_long_t count, void* opened) {
    auto* handle = static_cast<SoundfontHandle*>(opened);
    if (handle->subset == nullptr) {
        return std::fread(buffer, static_cast<std::size_t>(count), 1, handle->file) == 1 ? FLUID_OK
                                                                                         : FLUID_FAILED;
    }
    const std::span destination(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count));
    const std::size_t copied = handle->subset->read_at(handle->file, handle->position, destination);
    handle->position += static_cast<std::int64_t>(copied);
    return copied == destination.size() ? FLUID_OK : FLUID_FAILED;
}

int seek_soundfont(void* opened, fluid_long_long_t offset, int origin) {
    auto* handle = static_cast<SoundfontHandle*>(opened);
    if (handle->subset == nullptr) {
        return ::fseeko(handle->file, static_cast<off_t>(offset), origin) == 0 ? FLUID_OK : FLUID_FAILED;
    }
    const std::int64_t base = origin == SEEK_CUR   ? handle->position
                              : origin == SEEK_END ? handle->subset->size()
                                                   : 0;
    if (base + offset < 0) {
        return FLUID_FAILED;
    }
    handle->position = base + offset;
    return FLUID_OK;
}

int close_soundfont(void* opened) {
    const std::unique_ptr<SoundfontHandle> handle(static_cast<SoundfontHandle*>(opened));
    return std::fclose(handle->file) == 0 ? FLUID_OK : FLUID_FAILED;
}

fluid_long_long_t tell_soundfont(void* opened) {
    const auto* handle = static_cast<SoundfontHandle*>(opened);
    return handle->subset == nullptr ? ::ftello(handle->file) : handle->position;
}

void add_soundfont_reader(fluid_synth_t* synth, fluid_settings_t* settings) {
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (loader == nullptr) {
        return; // the library's own reader remains
    }
    fluid_sfloader_set_callbacks(loader, open_soundfont, read_soundfont, seek_soundfont, tell_soundfont,
                                 close_soundfont);
    fluid_synth_add_sfloader(synth, loader); // the synthesizer owns it now, and asks it first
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
    Impl(int rate, std::vector<std::string> paths, std::vector<int> programs, const HeardNotes& notes)
        : sample_rate(rate), soundfont_paths(std::move(paths)), ready_programs(std::move(programs)),
          heard_notes(notes) {
        std::sort(ready_programs.begin(), ready_programs.end());
        ready_programs.erase(std::unique(ready_programs.begin(), ready_programs.end()), ready_programs.end());
        backlog.reserve(k_backlog_capacity);
        left.resize(k_max_render_frames);
        right.resize(k_max_render_frames);
    }

    void load();
    bool try_load(const std::string& path);
    void hold_ready_programs(int sfont_id);
    bool selects_missing_samples(const EngineCommand& command) const;
    void finish_loading(State result);
    void process_loaded_synth();
    void process_command_now(const EngineCommand& command);

    const int sample_rate;
    const std::vector<std::string> soundfont_paths;
    std::vector<int> ready_programs; // Read-only after construction: sorted, each once.
    const HeardNotes heard_notes;

    // Written by the loader before `published` is set; read by others only after that.
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings;
    std::optional<SoundfontSubset> subset; // outlives the synthesizer, which reads its samples through it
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
    std::atomic<std::uint64_t> refused{0}; // Atomic: audio thread counts, anyone reads.
    bool tail_silent = true;               // Audio thread only: the last rendered block was silence.
    // Audio thread only: frames left out while idle, modulo the synthesizer's block.
    int skipped_phase = 0;

    void process_skipped_phase();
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
        // Samples are read when a preset is selected and freed when none selects it any more, so only
        // the instruments in use take memory. Channels past the sixteen of MIDI hold those presets.
        fluid_settings_setint(settings.get(), "synth.dynamic-sample-loading", 1);
        // A melody is one tone at a time with the release tails of a few before it; each voice costs
        // memory whether it sounds or not (256, the library's default, took 2 MB more).
        fluid_settings_setint(settings.get(), "synth.polyphony", k_polyphony);
        const auto holders = static_cast<int>(ready_programs.size());
        fluid_settings_setint(settings.get(), "synth.midi-channels",
                              k_channel_count * (1 + (holders + k_channel_count - 1) / k_channel_count));
        owned_synth.reset(new_fluid_synth(settings.get()));
        if (!owned_synth) {
            return false;
        }
        add_soundfont_reader(owned_synth.get(), settings.get());
    }
    // The synthesizer keeps every preset of the file it loads in memory; given a subset with only the
    // programs it is made for, it keeps those. A soundfont whose structure the subset does not understand
    // is loaded whole.
    subset = SoundfontSubset::read(path, ready_programs, heard_notes);
    int sfont_id = FLUID_FAILED;
    if (subset) {
        sfont_id = fluid_synth_sfload(owned_synth.get(), subset_name(*subset).c_str(), 1);
    }
    if (sfont_id == FLUID_FAILED) {
        subset.reset();
        sfont_id = fluid_synth_sfload(owned_synth.get(), path.c_str(), 1);
    }
    if (sfont_id == FLUID_FAILED) {
        return false;
    }
    hold_ready_programs(sfont_id);
    return true;
}

// Runs on the loader thread before the audio thread can see the synthesizer: every sample a program
// change may need is read now, and stays, because a channel no message reaches keeps its preset selected.
void SynthFluidsynth::Impl::hold_ready_programs(int sfont_id) {
    fluid_synth_t* synth = owned_synth.get();
    const int channels = fluid_synth_count_midi_channels(synth);
    fluid_synth_unset_program(synth, k_drum_channel);
    for (int channel = k_channel_count; channel < channels; ++channel) {
        const auto holder = static_cast<std::size_t>(channel - k_channel_count);
        if (holder < ready_programs.size()) {
            fluid_synth_program_select(synth, channel, sfont_id, 0, ready_programs[holder]);
        } else {
            fluid_synth_unset_program(synth, channel);
        }
    }
}

// A program change to a program not held, on the drum channel, or a bank select: FluidSynth would read
// samples from the disk right here on the audio thread.
bool SynthFluidsynth::Impl::selects_missing_samples(const EngineCommand& command) const {
    if (command.kind != EngineCommand::Kind::midi) {
        return false;
    }
    const midi::Decoded m = midi::decode(command.message);
    if (m.kind == midi::MessageKind::controller) {
        return m.data1 == k_controller_bank_select || m.data1 == k_controller_bank_select_fine;
    }
    if (m.kind != midi::MessageKind::program_change) {
        return false;
    }
    return m.channel == k_drum_channel ||
           !std::binary_search(ready_programs.begin(), ready_programs.end(), m.data1);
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

// Renders (and drops) the silent remainder of what was left out, so the synthesizer's blocks fall on the
// same frames as if it had rendered all along: a tone starts where it would have started.
void SynthFluidsynth::Impl::process_skipped_phase() {
    if (skipped_phase == 0 || synth == nullptr) {
        return;
    }
    fluid_synth_write_float(synth, skipped_phase, left.data(), 0, 1, right.data(), 0, 1);
    skipped_phase = 0;
}

void SynthFluidsynth::Impl::process_command_now(const EngineCommand& command) {
    if (selects_missing_samples(command)) {
        refused.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
        return;
    }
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

SynthFluidsynth::SynthFluidsynth(int sample_rate, std::vector<std::string> soundfont_paths, Loading loading,
                                 std::vector<int> ready_programs, HeardNotes heard_notes)
    : impl_(std::make_unique<Impl>(sample_rate, std::move(soundfont_paths), std::move(ready_programs),
                                   heard_notes)) {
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

std::vector<int> SynthFluidsynth::instrument_programs() {
    std::vector<int> programs;
    for (const Instrument& instrument : k_instruments) {
        programs.push_back(instrument.program);
    }
    return programs;
}

HeardNotes SynthFluidsynth::program_notes() {
    HeardNotes notes;
    const auto add = [&notes](std::uint32_t message) {
        const midi::Decoded decoded = midi::decode(message);
        notes.add(decoded.data1, decoded.data2);
    };
    for (const auto& levels : {k_midi_pitch_levels, k_wav_pitch_levels}) {
        for (const std::int32_t pitch : levels) {
            add(midi::pack(midi::k_note_on, static_cast<std::uint8_t>(pitch & 0xFF), midi::k_level_velocity));
        }
    }
    add(midi::pack(midi::k_note_on, midi::k_accent_key, midi::k_loud_velocity));
    add(midi::pack(midi::k_note_on, midi::k_accent_key, midi::k_soft_velocity));
    add(midi::k_test_tone_on);
    return notes;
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

std::uint64_t SynthFluidsynth::refused_programs() const {
    return impl_->refused.load(std::memory_order_relaxed);
}

std::string SynthFluidsynth::notice() const {
    return state() == State::missing ? k_missing_notice : "";
}

void SynthFluidsynth::process_command(const EngineCommand& command) {
    impl_->process_loaded_synth();
    if (impl_->synth != nullptr) {
        impl_->process_skipped_phase();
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
    impl_->process_skipped_phase();
    frames = std::clamp(frames, 0, k_max_render_frames);
    float* left = impl_->left.data();
    float* right = impl_->right.data();
    fluid_synth_write_float(impl_->synth, frames, left, 0, 1, right, 0, 1);
    float peak = 0.0F;
    for (int frame = 0; frame < frames; ++frame) {
        mix[2 * frame] += left[frame];
        mix[2 * frame + 1] += right[frame];
        peak = std::max({peak, std::abs(left[frame]), std::abs(right[frame])});
    }
    impl_->tail_silent = peak < k_silent_level;
}

void SynthFluidsynth::render_skip(int frames) {
    impl_->process_loaded_synth();
    if (impl_->synth != nullptr) {
        impl_->skipped_phase = (impl_->skipped_phase + frames) % k_synth_block_frames;
    }
}

bool SynthFluidsynth::render_idle() const {
    // A voice that has ended may leave reverberation behind: idle only once that has died away too.
    return impl_->synth == nullptr ||
           (fluid_synth_get_active_voice_count(impl_->synth) == 0 && impl_->tail_silent);
}

} // namespace klangor
