#include "sound/synth_fluidsynth.h"

#include "core/exercise_parameters.h"
#include "platform/file_open.h"
#include "platform/large_file_seek.h"
#include "platform/memory_trim.h"
#include "platform/midi_messages.h"
#include "sound/instrument_files.h"
#include "sound/soundfont_subset.h"
#include "sound/spsc_queue.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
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
constexpr int k_polyphony = 32;   // on each of an instance's two synthesizers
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
// file functions carry nothing but that name, so a subset's name carries the address of its source.
constexpr std::string_view k_subset_prefix = "klangor-subset:";

// Which thread renders, so that a read of the soundfont there is seen.
struct ReadWatch {
    static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the audio thread writes it");

    std::atomic<std::thread::id> audio_thread{}; // Atomic: the audio thread writes it, the loader reads.
    std::atomic<std::uint64_t> reads_on_audio_thread{0}; // Atomic: any thread counts, anyone reads.

    void note_read() {
        if (audio_thread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            reads_on_audio_thread.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
        }
    }
};

// What a subset's name stands for. Read-only once named.
struct SubsetSource {
    const SoundfontSubset* subset = nullptr;
    ReadWatch* watch = nullptr;
};

std::string subset_name(const SubsetSource& source) {
    std::array<char, 2 * sizeof(std::uintptr_t) + 1> digits{};
    const auto address = reinterpret_cast<std::uintptr_t>(&source);
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), address, 16).ptr;
    return std::string(k_subset_prefix) + std::string(digits.data(), end);
}

const SubsetSource* source_of_name(std::string_view name) {
    if (name.substr(0, k_subset_prefix.size()) != k_subset_prefix) {
        return nullptr;
    }
    name.remove_prefix(k_subset_prefix.size());
    std::uintptr_t address = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), address, 16);
    if (error != std::errc() || end != name.data() + name.size()) {
        return nullptr;
    }
    return reinterpret_cast<const SubsetSource*>(address);
}

// An open soundfont: a file, or a subset read through its original file.
struct SoundfontHandle {
    std::FILE* file = nullptr;
    const SoundfontSubset* subset = nullptr;
    ReadWatch* watch = nullptr;
    std::int64_t position = 0; // in the subset
};

void* open_soundfont(const char* name) {
    auto handle = std::make_unique<SoundfontHandle>();
    if (const SubsetSource* source = source_of_name(name)) {
        handle->subset = source->subset;
        handle->watch = source->watch;
        handle->watch->note_read();
    }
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
    handle->watch->note_read();
    const std::span destination(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count));
    const std::size_t copied = handle->subset->read_at(handle->file, handle->position, destination);
    handle->position += static_cast<std::int64_t>(copied);
    return copied == destination.size() ? FLUID_OK : FLUID_FAILED;
}

int seek_soundfont(void* opened, fluid_long_long_t offset, int origin) {
    auto* handle = static_cast<SoundfontHandle*>(opened);
    if (handle->subset == nullptr) {
        return seek_large_file(handle->file, offset, origin) ? FLUID_OK : FLUID_FAILED;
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
    return handle->subset == nullptr ? tell_large_file(handle->file) : handle->position;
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

// A message that neither starts a tone nor selects a program: the same on every synthesizer.
void process_channel_message(fluid_synth_t* synth, const midi::Decoded& m) {
    switch (m.kind) {
    case midi::MessageKind::note_off:
        fluid_synth_noteoff(synth, m.channel, m.data1);
        break;
    case midi::MessageKind::key_pressure:
        fluid_synth_key_pressure(synth, m.channel, m.data1, m.data2);
        break;
    case midi::MessageKind::controller:
        fluid_synth_cc(synth, m.channel, m.data1, m.data2);
        break;
    case midi::MessageKind::channel_pressure:
        fluid_synth_channel_pressure(synth, m.channel, m.data1);
        break;
    case midi::MessageKind::pitch_bend:
        fluid_synth_pitch_bend(synth, m.channel, m.data1 | (m.data2 << 7));
        break;
    default:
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

// A controller whose value is a channel's lasting setting, carried over to a new synthesizer as it
// stands. Not the bank selects (refused), the portamento source key, the parameter numbers and data entries
// (the pitch bend range they set is carried over as such) and the channel mode messages, which act rather
// than set.
bool is_carried_controller(int controller) {
    constexpr int k_data_entry = 6;
    constexpr int k_data_entry_fine = 38;
    constexpr int k_first_parameter_controller = 96; // data increment .. registered parameter number
    constexpr int k_last_parameter_controller = 101;
    constexpr int k_portamento_source = 84; // the key the next tone glides from: an act, not a setting
    constexpr int k_first_mode_message = 120;
    return controller != k_controller_bank_select && controller != k_portamento_source &&
           controller != k_controller_bank_select_fine && controller != k_data_entry &&
           controller != k_data_entry_fine &&
           (controller < k_first_parameter_controller || controller > k_last_parameter_controller) &&
           controller < k_first_mode_message;
}

using ProgramSet = std::bitset<128>;

// One synthesizer and the grid of blocks it renders on.
struct SynthCore {
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth;
    int sfont_id = FLUID_FAILED;
    int phase = 0;           // Audio thread: frames rendered, modulo the synthesizer's block.
    int block_start = 0;     // Audio thread: the output's phase at which its blocks start.
    bool tail_silent = true; // Audio thread: the last rendered block was silence.

    bool sounding() const { return fluid_synth_get_active_voice_count(synth.get()) > 0 || !tail_silent; }
};

// A tone starts only where a block of its synthesizer starts, and the blocks of one that still sounds
// cannot move. So each instance has two synthesizers and a tone starts on the other one while the tone
// before it rings out: one that is silent moves its blocks to start the tone on its very frame. The
// library keeps a file's samples once however many synthesizers load it.
constexpr std::size_t k_core_count = 2;

// The synthesizers for one set of programs, with the samples of the programs they hold. Made and freed
// by the loader thread; in between the audio thread alone touches it.
struct SynthInstance {
    SubsetSource source;                   // read through the subset's name
    std::optional<SoundfontSubset> subset; // outlives the synthesizers, which read their samples through it
    std::array<SynthCore, k_core_count> cores;
    std::size_t starting = 0; // Audio thread: the core that started the last tone.
    ProgramSet built_for;     // the programs asked for
    ProgramSet held;          // those the soundfont has, held by channels no message reaches

    bool sounding() const {
        return std::any_of(cores.begin(), cores.end(), [](const SynthCore& core) { return core.sounding(); });
    }
};

// The programs set on each channel and which channels play, as the audio thread has seen them.
struct ChannelPrograms {
    std::array<int, k_channel_count> program{}; // -1: none (the drum channel)
    std::array<int, k_channel_count> pressure{};
    std::bitset<k_channel_count> played;
    int chosen_last = 0;

    ChannelPrograms() { program[k_drum_channel] = -1; }

    // The programs the channel chosen last and every channel that has played need.
    ProgramSet in_use() const {
        ProgramSet programs;
        for (int channel = 0; channel < k_channel_count; ++channel) {
            const int p = program[static_cast<std::size_t>(channel)];
            if (p >= 0 && (channel == chosen_last || played.test(static_cast<std::size_t>(channel)))) {
                programs.set(static_cast<std::size_t>(p));
            }
        }
        return programs;
    }
};

// Synthesizers that ring out after their successor took over, or wait to go back to the loader.
constexpr std::size_t k_fading_capacity = 4;

} // namespace

struct SynthFluidsynth::Impl {
    Impl(int rate, std::vector<std::string> paths, std::vector<int> programs, const HeardNotes& notes,
         Holding holding_mode)
        : sample_rate(rate), soundfont_paths(std::move(paths)), ready_programs(std::move(programs)),
          heard_notes(notes), holding(holding_mode) {
        std::erase_if(ready_programs, [](int p) { return p < 0 || p >= HeardNotes::k_values; });
        std::sort(ready_programs.begin(), ready_programs.end());
        ready_programs.erase(std::unique(ready_programs.begin(), ready_programs.end()), ready_programs.end());
        for (const int p : ready_programs) {
            ready_set.set(static_cast<std::size_t>(p));
        }
        backlog.reserve(k_backlog_capacity);
        left.resize(k_max_render_frames);
        right.resize(k_max_render_frames);
        wanted = wanted_now();
        publish_wanted();
    }
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Loader thread.
    void run_loader();
    bool make_settings();
    std::unique_ptr<SynthInstance> build(const std::string& path, const ProgramSet& programs);
    static bool load_soundfont(SynthInstance& instance, const std::string& name);
    void hold(SynthInstance& instance, const std::vector<int>& programs);
    void publish(std::unique_ptr<SynthInstance> instance);
    void free_retired();
    ProgramSet read_wanted() const;
    void finish_loading(State result);

    // Audio thread.
    ProgramSet wanted_now() const;
    void publish_wanted();
    void wake_loader();
    void take_published();
    std::unique_ptr<SynthInstance>* free_fading_slot();
    void carry_over(SynthInstance& next);
    void select_program(SynthInstance& instance, int channel, int program) const;
    void catch_up(SynthCore& core);
    void start_block_in(SynthCore& core, int frames);
    void choose_core(SynthInstance& instance, int frames_until_due);
    void render_into(SynthCore& core, float* mix, int frames);
    void render_into(SynthInstance& instance, float* mix, int frames);
    void ring_out(float* mix, int frames);
    bool selects_missing_samples(const EngineCommand& command) const;
    void follow(const EngineCommand& command);
    void process_command_now(const EngineCommand& command);
    void process_midi(const midi::Decoded& m);
    template <typename Action> void for_each_instance(Action action) {
        if (current) {
            action(*current);
        }
        for (auto& instance : fading) {
            if (instance) {
                action(*instance);
            }
        }
    }
    template <typename Action> void for_each_core(Action action) {
        for_each_instance([&action](SynthInstance& instance) {
            for (SynthCore& core : instance.cores) {
                action(core);
            }
        });
    }

    const int sample_rate;
    const std::vector<std::string> soundfont_paths;
    std::vector<int> ready_programs; // Read-only after construction: sorted, each once.
    ProgramSet ready_set;            // Read-only after construction.
    const HeardNotes heard_notes;
    const Holding holding;
    ReadWatch watch;

    // Loader thread; settings outlive every synthesizer made with them.
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings;
    ProgramSet last_built;
    std::string path_in_use; // written by the loader before the state is ready; read only after that

    // Atomic: the loader publishes a finished synthesizer (release), the audio thread takes it (acquire).
    std::atomic<SynthInstance*> published{nullptr};
    // Synthesizers the audio thread is done with, for the loader to free.
    SpscQueue<SynthInstance*, 8> retired;
    // Atomic: the programs the audio thread needs, bit p of program p; it writes, the loader reads.
    std::array<std::atomic<std::uint64_t>, 2> wanted_words{};
    // Atomic: bumped (release) whenever the loader has something to do; it waits on it.
    std::atomic<std::uint32_t> wake{0};
    std::atomic<bool> stopping{false}; // Atomic: set by the destructor, read by the loader.
    // Atomic: written by the loader (release) after everything it announces is in place.
    std::atomic<State> state{State::loading};
    mutable std::mutex loaded_mutex; // loader and waiting GUI thread only, never the audio thread
    mutable std::condition_variable loaded_signal;
    ProgramSet newest_built_for; // guarded by loaded_mutex: what the audio thread renders next
    std::thread loader;

    // Audio thread only.
    std::unique_ptr<SynthInstance> current;
    std::array<std::unique_ptr<SynthInstance>, k_fading_capacity> fading;
    ChannelPrograms channels;
    ProgramSet wanted;
    std::vector<EngineCommand> backlog; // capacity reserved up front: pushing never allocates
    std::vector<float> left;
    std::vector<float> right;
    int output_phase = 0;                  // frames of output, modulo the synthesizer's block
    std::atomic<std::uint64_t> kept{0};    // Atomic: audio thread counts, anyone reads.
    std::atomic<std::uint64_t> dropped{0}; // Atomic: audio thread counts, anyone reads.
    std::atomic<std::uint64_t> refused{0}; // Atomic: audio thread counts, anyone reads.
    std::atomic<std::uint64_t> early{0};   // Atomic: audio thread counts, anyone reads.
};

SynthFluidsynth::Impl::~Impl() {
    // The output has stopped and the loader has ended: nothing else touches these any more.
    current.reset();
    for (auto& instance : fading) {
        instance.reset();
    }
    free_retired();
    const std::unique_ptr<SynthInstance> unused(published.exchange(nullptr, std::memory_order_acquire));
}

// ---- Loader thread ----

void SynthFluidsynth::Impl::run_loader() {
    std::uint32_t seen = wake.load(std::memory_order_acquire);
    const ProgramSet first = read_wanted();
    for (const std::string& path : soundfont_paths) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error) || fluid_is_soundfont(path.c_str()) == 0) {
            continue;
        }
        if (auto instance = build(path, first)) {
            path_in_use = path;
            last_built = first;
            publish(std::move(instance));
            break;
        }
    }
    if (path_in_use.empty()) {
        settings.reset();
        finish_loading(State::missing);
        return;
    }
    finish_loading(State::ready);
    while (!stopping.load(std::memory_order_acquire)) {
        free_retired();
        const ProgramSet programs = read_wanted();
        if (programs != last_built) {
            // Should the file have gone since, the audio thread keeps what it has: its tones on the new
            // program stay dropped, nothing is read there.
            last_built = programs;
            if (auto instance = build(path_in_use, programs)) {
                publish(std::move(instance));
            }
        }
        wake.wait(seen, std::memory_order_acquire);
        seen = wake.load(std::memory_order_acquire);
    }
    free_retired();
}

bool SynthFluidsynth::Impl::make_settings() {
    if (settings) {
        return true;
    }
    settings.reset(new_fluid_settings());
    if (!settings) {
        return false;
    }
    fluid_settings_setnum(settings.get(), "synth.sample-rate", sample_rate);
    fluid_settings_setnum(settings.get(), "synth.gain", k_full_gain);
    // Only the audio thread touches a synthesizer it renders, so their internal locking is not needed.
    fluid_settings_setint(settings.get(), "synth.threadsafe-api", 0);
    // Samples are read when a preset is selected, so only the programs held take memory. Channels past
    // the sixteen of MIDI hold those presets.
    fluid_settings_setint(settings.get(), "synth.dynamic-sample-loading", 1);
    // A melody is one tone at a time with the release tails of a few before it; each voice costs
    // memory whether it sounds or not (256, the library's default, took 2 MB more).
    fluid_settings_setint(settings.get(), "synth.polyphony", k_polyphony);
    const auto holders = static_cast<int>(ready_programs.size());
    fluid_settings_setint(settings.get(), "synth.midi-channels",
                          k_channel_count * (1 + (holders + k_channel_count - 1) / k_channel_count));
    return true;
}

std::unique_ptr<SynthInstance> SynthFluidsynth::Impl::build(const std::string& path,
                                                            const ProgramSet& programs) {
    if (!make_settings()) {
        return nullptr;
    }
    auto instance = std::make_unique<SynthInstance>();
    for (SynthCore& core : instance->cores) {
        core.synth.reset(new_fluid_synth(settings.get()));
        if (!core.synth) {
            return nullptr;
        }
        add_soundfont_reader(core.synth.get(), settings.get());
    }
    instance->built_for = programs;
    std::vector<int> held_programs;
    for (const int p : ready_programs) {
        if (programs.test(static_cast<std::size_t>(p))) {
            held_programs.push_back(p);
        }
    }
    if (held_programs.empty() && !ready_programs.empty()) {
        held_programs.push_back(ready_programs.front()); // something to be ready with
    }
    // The synthesizer keeps every preset of the file it loads in memory; given a subset with only the
    // programs it holds, it keeps those. A soundfont whose structure the subset does not understand is
    // loaded whole.
    instance->subset = SoundfontSubset::read(path, held_programs, heard_notes);
    bool loaded = false;
    if (instance->subset) {
        instance->source = SubsetSource{&*instance->subset, &watch};
        loaded = load_soundfont(*instance, subset_name(instance->source));
    }
    if (!loaded) {
        instance->subset.reset();
        loaded = load_soundfont(*instance, path);
    }
    if (!loaded) {
        return nullptr;
    }
    hold(*instance, held_programs);
    return instance;
}

// Loads the soundfont named `name` into every synthesizer of the instance, or into none.
bool SynthFluidsynth::Impl::load_soundfont(SynthInstance& instance, const std::string& name) {
    for (SynthCore& core : instance.cores) {
        core.sfont_id = fluid_synth_sfload(core.synth.get(), name.c_str(), 1);
        if (core.sfont_id != FLUID_FAILED) {
            continue;
        }
        for (SynthCore& loaded : instance.cores) {
            if (loaded.sfont_id != FLUID_FAILED) {
                fluid_synth_sfunload(loaded.synth.get(), loaded.sfont_id, 1);
                loaded.sfont_id = FLUID_FAILED;
            }
        }
        return false;
    }
    return true;
}

// Runs on the loader thread before the audio thread can see the synthesizer: every sample a program
// change to a held program needs is read now, and stays, because a channel no message reaches keeps its
// preset selected. The sixteen channels are left without a program; the audio thread sets theirs.
void SynthFluidsynth::Impl::hold(SynthInstance& instance, const std::vector<int>& programs) {
    instance.held.set();
    for (SynthCore& core : instance.cores) {
        fluid_synth_t* synth = core.synth.get();
        const int channels = fluid_synth_count_midi_channels(synth);
        ProgramSet held;
        for (int channel = k_channel_count; channel < channels; ++channel) {
            const auto holder = static_cast<std::size_t>(channel - k_channel_count);
            if (holder < programs.size() &&
                fluid_synth_program_select(synth, channel, core.sfont_id, 0, programs[holder]) == FLUID_OK) {
                held.set(static_cast<std::size_t>(programs[holder]));
            } else {
                fluid_synth_unset_program(synth, channel);
            }
        }
        for (int channel = 0; channel < k_channel_count; ++channel) {
            fluid_synth_unset_program(synth, channel);
        }
        instance.held &= held; // a program either core lacks would start tones on one only
    }
}

void SynthFluidsynth::Impl::publish(std::unique_ptr<SynthInstance> instance) {
    const ProgramSet built_for = instance->built_for;
    // Release: the synthesizer is fully built and loaded before the audio thread can see it. One the
    // audio thread has not taken yet is out of date: freed here.
    const std::unique_ptr<SynthInstance> superseded(
        published.exchange(instance.release(), std::memory_order_acq_rel));
    {
        const std::lock_guard lock(loaded_mutex);
        newest_built_for = built_for;
    }
    loaded_signal.notify_all();
}

void SynthFluidsynth::Impl::free_retired() {
    bool freed = false;
    while (const std::optional<SynthInstance*> instance = retired.pop()) {
        const std::unique_ptr<SynthInstance> done(*instance);
        freed = true;
    }
    if (freed) {
        // The samples of an instrument no longer in use would otherwise stay resident as free heap.
        return_free_heap_to_system();
    }
}

ProgramSet SynthFluidsynth::Impl::read_wanted() const {
    ProgramSet programs;
    for (std::size_t word = 0; word < wanted_words.size(); ++word) {
        const std::uint64_t bits = wanted_words[word].load(std::memory_order_relaxed);
        for (std::size_t bit = 0; bit < 64; ++bit) {
            programs.set(word * 64 + bit, ((bits >> bit) & 1U) != 0);
        }
    }
    return programs;
}

void SynthFluidsynth::Impl::finish_loading(State result) {
    {
        const std::lock_guard lock(loaded_mutex);
        state.store(result, std::memory_order_release);
    }
    loaded_signal.notify_all();
}

// ---- Audio thread ----

ProgramSet SynthFluidsynth::Impl::wanted_now() const {
    return holding == Holding::every ? ready_set : channels.in_use() & ready_set;
}

// Relaxed: the wake-up that follows publishes them (release).
void SynthFluidsynth::Impl::publish_wanted() {
    for (std::size_t word = 0; word < wanted_words.size(); ++word) {
        std::uint64_t bits = 0;
        for (std::size_t bit = 0; bit < 64; ++bit) {
            bits |= static_cast<std::uint64_t>(wanted.test(word * 64 + bit)) << bit;
        }
        wanted_words[word].store(bits, std::memory_order_relaxed);
    }
}

// Never blocks: a futex wake-up at most, when the loader sleeps.
void SynthFluidsynth::Impl::wake_loader() {
    wake.fetch_add(1, std::memory_order_release);
    wake.notify_one();
}

std::unique_ptr<SynthInstance>* SynthFluidsynth::Impl::free_fading_slot() {
    const auto slot = std::find(fading.begin(), fading.end(), nullptr);
    return slot == fading.end() ? nullptr : &*slot;
}

// Takes over a synthesizer the loader has published, between two blocks: the old one rings out beside
// it. One made for programs no longer wanted goes back unused (the loader makes the right one).
void SynthFluidsynth::Impl::take_published() {
    if (published.load(std::memory_order_relaxed) == nullptr) {
        return;
    }
    std::unique_ptr<SynthInstance>* slot = free_fading_slot();
    if (slot == nullptr) {
        return; // taken once one of them has rung out
    }
    // Acquire: pairs with the loader's release, so the synthesizer is complete.
    std::unique_ptr<SynthInstance> next(published.exchange(nullptr, std::memory_order_acquire));
    if (!next) {
        return;
    }
    if (next->built_for != wanted) {
        *slot = std::move(next); // silent: goes back at the next block
        return;
    }
    carry_over(*next);
    *slot = std::move(current);
    current = std::move(next);
    if (*slot == nullptr) { // the first one: the settings kept while loading
        for (const EngineCommand& command : backlog) {
            process_command_now(command);
        }
        backlog.clear();
    }
}

// The channels' programs as the audio thread has seen them; the rest of each channel's settings as the
// synthesizer before has them.
void SynthFluidsynth::Impl::carry_over(SynthInstance& next) {
    for (int channel = 0; channel < k_channel_count; ++channel) {
        select_program(next, channel, channels.program[static_cast<std::size_t>(channel)]);
    }
    if (!current) {
        return;
    }
    fluid_synth_t* before = current->cores.front().synth.get(); // its cores have the same settings
    for (SynthCore& core : next.cores) {
        fluid_synth_t* synth = core.synth.get();
        for (int channel = 0; channel < k_channel_count; ++channel) {
            for (int controller = 0; controller < 128; ++controller) {
                int value = 0;
                if (is_carried_controller(controller) &&
                    fluid_synth_get_cc(before, channel, controller, &value) == FLUID_OK) {
                    fluid_synth_cc(synth, channel, controller, value);
                }
            }
            int value = 0;
            if (fluid_synth_get_pitch_wheel_sens(before, channel, &value) == FLUID_OK) {
                fluid_synth_pitch_wheel_sens(synth, channel, value);
            }
            if (fluid_synth_get_pitch_bend(before, channel, &value) == FLUID_OK) {
                fluid_synth_pitch_bend(synth, channel, value);
            }
            fluid_synth_channel_pressure(synth, channel,
                                         channels.pressure[static_cast<std::size_t>(channel)]);
        }
        fluid_synth_set_gain(synth, fluid_synth_get_gain(before));
    }
}

// A held program selects samples already in memory; any other leaves the channel without a program
// there, silent, rather than letting the library read it or substitute another instrument.
void SynthFluidsynth::Impl::select_program(SynthInstance& instance, int channel, int program) const {
    for (SynthCore& core : instance.cores) {
        if (program >= 0 && instance.held.test(static_cast<std::size_t>(program))) {
            fluid_synth_program_select(core.synth.get(), channel, core.sfont_id, 0, program);
        } else {
            fluid_synth_unset_program(core.synth.get(), channel);
        }
    }
}

// Renders (and drops) what a synthesizer has not rendered of the current block, so its blocks fall where
// they fell before the output left it out while idle: a tone starts where it would have started.
void SynthFluidsynth::Impl::catch_up(SynthCore& core) {
    const int target = (output_phase - core.block_start + k_synth_block_frames) % k_synth_block_frames;
    const int behind = (target - core.phase + k_synth_block_frames) % k_synth_block_frames;
    if (behind > 0) {
        fluid_synth_write_float(core.synth.get(), behind, left.data(), 0, 1, right.data(), 0, 1);
    }
    core.phase = target;
}

// A silent synthesizer's blocks may move, as nothing is heard of them: renders (and drops) enough silence
// that its next block, the one that starts the tone about to come, begins `frames` frames from now.
void SynthFluidsynth::Impl::start_block_in(SynthCore& core, int frames) {
    const int target = (k_synth_block_frames - frames % k_synth_block_frames) % k_synth_block_frames;
    const int behind = (target - core.phase + k_synth_block_frames) % k_synth_block_frames;
    if (behind > 0) {
        fluid_synth_write_float(core.synth.get(), behind, left.data(), 0, 1, right.data(), 0, 1);
    }
    core.phase = target;
    core.block_start = (output_phase - target + k_synth_block_frames) % k_synth_block_frames;
}

// Picks the core that starts the tone due `frames_until_due` frames from now: a silent one, its blocks
// moved to start it on that frame; else, both sounding, the one whose next block starts nearer it.
void SynthFluidsynth::Impl::choose_core(SynthInstance& instance, int frames_until_due) {
    for (std::size_t step = 1; step <= k_core_count; ++step) {
        const std::size_t index = (instance.starting + step) % k_core_count; // the other one first
        if (!instance.cores[index].sounding()) {
            start_block_in(instance.cores[index], frames_until_due);
            instance.starting = index;
            return;
        }
    }
    const auto miss = [frames_until_due](const SynthCore& core) {
        const int next_block = (k_synth_block_frames - core.phase) % k_synth_block_frames;
        return std::abs(next_block - frames_until_due);
    };
    const auto best =
        std::min_element(instance.cores.begin(), instance.cores.end(),
                         [&miss](const SynthCore& a, const SynthCore& b) { return miss(a) < miss(b); });
    instance.starting = static_cast<std::size_t>(best - instance.cores.begin());
}

void SynthFluidsynth::Impl::render_into(SynthCore& core, float* mix, int frames) {
    catch_up(core);
    float* l = left.data();
    float* r = right.data();
    fluid_synth_write_float(core.synth.get(), frames, l, 0, 1, r, 0, 1);
    float peak = 0.0F;
    for (int frame = 0; frame < frames; ++frame) {
        mix[2 * frame] += l[frame];
        mix[2 * frame + 1] += r[frame];
        peak = std::max({peak, std::abs(l[frame]), std::abs(r[frame])});
    }
    core.phase = (core.phase + frames) % k_synth_block_frames;
    core.tail_silent = peak < k_silent_level;
}

// A silent core is left out: its blocks catch up when it is next needed.
void SynthFluidsynth::Impl::render_into(SynthInstance& instance, float* mix, int frames) {
    for (SynthCore& core : instance.cores) {
        if (core.sounding()) {
            render_into(core, mix, frames);
        }
    }
}

// The synthesizers taken over go on sounding until their tones and reverberation have died away, then go
// back to the loader.
void SynthFluidsynth::Impl::ring_out(float* mix, int frames) {
    bool handed_back = false;
    for (auto& instance : fading) {
        if (!instance) {
            continue;
        }
        if (instance->sounding()) {
            render_into(*instance, mix, frames);
        } else if (retired.push(instance.get())) {
            static_cast<void>(instance.release()); // the loader frees it
            handed_back = true;
        }
    }
    if (handed_back) {
        wake_loader();
    }
}

// A program change to a program it may not play, on the drum channel, or a bank select: the library
// would read samples that are not in memory.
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
    return m.channel == k_drum_channel || !ready_set.test(static_cast<std::size_t>(m.data1));
}

// Keeps track of the channels' programs and of which channels play, whether or not a synthesizer is there
// yet, and asks the loader for the programs that needs.
void SynthFluidsynth::Impl::follow(const EngineCommand& command) {
    if (command.kind != EngineCommand::Kind::midi || selects_missing_samples(command)) {
        return;
    }
    const midi::Decoded m = midi::decode(command.message);
    const auto channel = static_cast<std::size_t>(m.channel);
    if (m.kind == midi::MessageKind::program_change) {
        channels.program[channel] = m.data1;
        channels.chosen_last = m.channel;
    } else if (m.kind == midi::MessageKind::note_on) {
        channels.played.set(channel);
    } else if (m.kind == midi::MessageKind::channel_pressure) {
        channels.pressure[channel] = m.data1;
    }
    const ProgramSet now = wanted_now();
    if (now != wanted) {
        wanted = now;
        publish_wanted();
        wake_loader();
    }
}

void SynthFluidsynth::Impl::process_midi(const midi::Decoded& m) {
    if (m.kind == midi::MessageKind::note_on) {
        const int program = channels.program[static_cast<std::size_t>(m.channel)];
        if (program >= 0 && !current->held.test(static_cast<std::size_t>(program))) {
            early.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
            return;
        }
        // Only the synthesizer in use starts tones. The same key on its other core ends, as a second strike
        // of a key ends the first on one synthesizer.
        for (std::size_t index = 0; index < k_core_count; ++index) {
            if (index != current->starting) {
                fluid_synth_noteoff(current->cores[index].synth.get(), m.channel, m.data1);
            }
        }
        SynthCore& core = current->cores[current->starting];
        fluid_synth_noteon(core.synth.get(), m.channel, m.data1, m.data2);
        core.tail_silent = false; // sounding from its next block: its blocks stay where they are now
        return;
    }
    if (m.kind == midi::MessageKind::program_change) {
        for_each_instance([&](SynthInstance& instance) { select_program(instance, m.channel, m.data1); });
        return;
    }
    for_each_core([&](SynthCore& core) { process_channel_message(core.synth.get(), m); });
}

void SynthFluidsynth::Impl::process_command_now(const EngineCommand& command) {
    if (selects_missing_samples(command)) {
        refused.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
        return;
    }
    switch (command.kind) {
    case EngineCommand::Kind::midi:
        process_midi(midi::decode(command.message));
        break;
    case EngineCommand::Kind::all_channels_reset:
        for_each_core([](SynthCore& core) {
            for (int channel = 0; channel < k_channel_count; ++channel) {
                fluid_synth_all_notes_off(core.synth.get(), channel);
                fluid_synth_cc(core.synth.get(), channel, k_controller_reset_all, 0);
            }
        });
        break;
    case EngineCommand::Kind::gain: {
        const auto gain = static_cast<float>(k_full_gain * std::clamp(command.value, 0.0F, 1.0F));
        for_each_core([gain](SynthCore& core) { fluid_synth_set_gain(core.synth.get(), gain); });
        break;
    }
    default: // the WAV voice's commands
        break;
    }
}

SynthFluidsynth::SynthFluidsynth(int sample_rate, std::vector<std::string> soundfont_paths, Loading loading,
                                 std::vector<int> ready_programs, HeardNotes heard_notes, Holding holding)
    : impl_(std::make_unique<Impl>(sample_rate, std::move(soundfont_paths), std::move(ready_programs),
                                   heard_notes, holding)) {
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
    impl_->loader = std::thread([impl = impl_.get()] { impl->run_loader(); });
}

SynthFluidsynth::SynthFluidsynth(int sample_rate) : SynthFluidsynth(sample_rate, default_soundfont_paths()) {}

SynthFluidsynth::~SynthFluidsynth() {
    // Loading cannot be cut short; the owner's output has stopped, so only the loader may still run.
    if (impl_->loader.joinable()) {
        impl_->stopping.store(true, std::memory_order_release);
        impl_->wake_loader();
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

bool SynthFluidsynth::wait_until_holding(int program, std::chrono::milliseconds limit) const {
    if (program < 0 || program >= HeardNotes::k_values ||
        !impl_->ready_set.test(static_cast<std::size_t>(program))) {
        return false;
    }
    std::unique_lock lock(impl_->loaded_mutex);
    const auto holds = [this, program] {
        return impl_->newest_built_for.test(static_cast<std::size_t>(program));
    };
    impl_->loaded_signal.wait_for(lock, limit, [&] { return state() != State::ready || holds(); });
    return state() == State::ready && holds();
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

std::uint64_t SynthFluidsynth::tones_before_instrument() const {
    return impl_->early.load(std::memory_order_relaxed);
}

std::uint64_t SynthFluidsynth::soundfont_reads_on_audio_thread() const {
    return impl_->watch.reads_on_audio_thread.load(std::memory_order_relaxed);
}

std::string SynthFluidsynth::notice() const {
    return state() == State::missing ? k_missing_notice : "";
}

void SynthFluidsynth::process_command(const EngineCommand& command, int frames_until_due) {
    Impl& impl = *impl_;
    impl.watch.audio_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    impl.take_published();
    impl.follow(command);
    if (impl.current) {
        // A sounding core's blocks are where they belong; a silent one's catch up when it is next rendered
        // or move when it starts a tone.
        if (engine_command_starts_sound(command)) {
            impl.choose_core(*impl.current, frames_until_due);
        }
        impl.process_command_now(command);
        return;
    }
    if (state() == State::missing || state() == State::off) {
        return; // silent for good: nothing to keep
    }
    if (impl.backlog.size() < k_backlog_capacity && is_setting(command)) {
        impl.backlog.push_back(command);
        impl.kept.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
    } else {
        impl.dropped.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
    }
}

void SynthFluidsynth::render_add(float* mix, int frames) {
    Impl& impl = *impl_;
    impl.watch.audio_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    impl.take_published();
    frames = std::clamp(frames, 0, k_max_render_frames);
    if (impl.current) {
        impl.render_into(*impl.current, mix, frames);
    }
    impl.ring_out(mix, frames);
    impl.output_phase = (impl.output_phase + frames) % k_synth_block_frames;
}

void SynthFluidsynth::render_skip(int frames) {
    Impl& impl = *impl_;
    impl.take_published();
    impl.output_phase = (impl.output_phase + frames) % k_synth_block_frames;
}

bool SynthFluidsynth::render_idle() const {
    const Impl& impl = *impl_;
    // A voice that has ended may leave reverberation behind: idle only once that has died away too. A
    // synthesizer taken over is rendered until it has gone back to the loader.
    if (std::any_of(impl.fading.begin(), impl.fading.end(),
                    [](const auto& instance) { return instance != nullptr; })) {
        return false;
    }
    return !impl.current || !impl.current->sounding();
}

} // namespace klangor
