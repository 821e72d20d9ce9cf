// klangor-render: plays one catalogue pattern through the program's scheduler and sound engine on a
// virtual clock, faster than real time, and writes what a listener would hear to a WAV file.

#include "core/exercise_parameters.h"
#include "core/layout_grid.h"
#include "core/note_slots.h"
#include "core/playback_scheduler.h"
#include "core/trainer1_catalogue.h"
#include "core/trainer2_catalogue.h"
#include "core/wav_tones.h"
#include "platform/clock_virtual.h"
#include "platform/event_pump_virtual.h"
#include "platform/midi_messages.h"
#include "sound/audio_driver_manual.h"
#include "sound/audio_engine.h"
#include "sound/instrument_files.h"
#include "sound/midi_out_embedded.h"
#include "sound/synth_fluidsynth.h"
#include "sound/wav_file_writer.h"
#include "sound/wav_voice.h"
#include "sound/wav_voice_control.h"
#include "sound/wav_voice_error.h"
#include "sound/wave_assertion_failure.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace klangor {
namespace {

constexpr int k_sample_rate = 48000;
constexpr std::uint32_t k_tail_ms = 1500; // the last tone's release after the pattern ends
constexpr int k_block_frames = 480;
constexpr const char* k_usage = "usage: klangor-render --trainer 1|2 --task N [--tempo MS] [--articulation "
                                "0.30..0.80] [--program P] [--wav | --instrument-file PATH] -o out.wav";

struct RenderRequest {
    int trainer = 0;
    int task = -1;
    std::optional<double> tempo;
    std::optional<double> articulation;
    int program = 0;
    bool wav = false;            // WAV mode with a recording instead of the synthesizer
    std::string instrument_file; // the recording of WAV mode; empty: the one of `program`
    std::string output;
};

template <typename Number> std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Reads the command line; a message naming what is wrong when it cannot be used.
std::optional<RenderRequest> parse_arguments(const std::vector<std::string_view>& args, std::string& error) {
    RenderRequest request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        if (option == "--wav") {
            request.wav = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = "missing value after " + std::string(option);
            return std::nullopt;
        }
        const std::string_view value = args[++i];
        if (option == "--trainer") {
            request.trainer = parse_number<int>(value).value_or(0);
        } else if (option == "--task") {
            request.task = parse_number<int>(value).value_or(-1);
        } else if (option == "--tempo") {
            request.tempo = parse_number<double>(value);
            if (!request.tempo || *request.tempo < 200 || *request.tempo > 1800) {
                error = "--tempo must be 200..1800 ms";
                return std::nullopt;
            }
        } else if (option == "--articulation") {
            request.articulation = parse_number<double>(value);
            if (!request.articulation || *request.articulation < 0.30 || *request.articulation > 0.80) {
                error = "--articulation must be 0.30..0.80";
                return std::nullopt;
            }
        } else if (option == "--program") {
            request.program = parse_number<int>(value).value_or(-1);
            if (request.program < 0 || request.program > 127) {
                error = "--program must be 0..127";
                return std::nullopt;
            }
        } else if (option == "--instrument-file") {
            request.wav = true;
            request.instrument_file = std::filesystem::absolute(std::string(value)).string();
        } else if (option == "-o") {
            request.output = std::string(value);
        } else {
            error = "unknown option " + std::string(option);
            return std::nullopt;
        }
    }
    if (request.trainer != 1 && request.trainer != 2) {
        error = "--trainer must be 1 or 2";
    } else if (request.task < 0 || request.task > 55) {
        error = "--task must be 0..55";
    } else if (request.output.empty()) {
        error = "-o out.wav is required";
    } else if (request.wav && request.instrument_file.empty()) {
        const auto instrument =
            std::find_if(k_instruments.begin(), k_instruments.end(),
                         [&](const Instrument& i) { return i.program == request.program; });
        if (instrument == k_instruments.end()) {
            error = "--wav plays the recording of --program 0, 12, 56, 71, 88, 80 or 107";
        } else {
            request.instrument_file = instrument->file;
        }
    }
    return error.empty() ? std::optional(request) : std::nullopt;
}

// The pattern of the request written into fresh note slots, with the trainer's start-up defaults.
struct WrittenPattern {
    ExerciseParameters parameters;
    NoteSlots slots;
    int first_slot;
};

WrittenPattern make_pattern(const RenderRequest& request) {
    const bool first = request.trainer == 1;
    WrittenPattern pattern{first ? trainer1_defaults() : trainer2_defaults(),
                           NoteSlots(first ? trainer1_slots::count : trainer2_slots::count, colours::navy),
                           1};
    if (request.tempo) {
        pattern.parameters.set_tempo(*request.tempo);
    }
    if (request.articulation) {
        pattern.parameters.articulation = *request.articulation;
    }
    return pattern;
}

// Writes the task with the pitch table of the sound mode now set.
void write_tasks(const RenderRequest& request, WrittenPattern& pattern) {
    if (request.trainer == 1) {
        const LayoutGrid grid = LayoutGrid::trainer1(600);
        trainer1::write_task_a(request.task, pattern.slots, pattern.parameters, grid);
        trainer1::write_task_b(request.task, pattern.slots, pattern.parameters, grid);
        pattern.first_slot = trainer1::first_slot_of(request.task);
    } else {
        const LayoutGrid grid = LayoutGrid::trainer2(600);
        trainer2::write_task_a(request.task, pattern.slots, pattern.parameters, grid);
        trainer2::write_task_b(request.task, pattern.slots, pattern.parameters, grid);
    }
}

// The sound of the request: the synthesizer at the requested program, or in WAV mode the voice with
// its recording. An error message when it cannot be had.
struct RenderSound {
    std::unique_ptr<MidiOutEmbedded> midi_out;
    std::unique_ptr<WavVoiceControl> wav;
    AudioDriverManual* output = nullptr; // owned by the engine; rendered by hand, faster than real time
};

// Starts the engine on a manual output, rendered by render() at its own pace.
bool start_manual_output(AudioEngine& engine, RenderSound& sound) {
    auto owned_driver = std::make_unique<AudioDriverManual>(k_sample_rate, 0);
    sound.output = owned_driver.get();
    return engine.start(std::move(owned_driver));
}

std::string prepare_sound(const RenderRequest& request, const std::filesystem::path& own_folder,
                          const ClockVirtual& clock, AudioEngine& engine, WrittenPattern& pattern,
                          RenderSound& sound) {
    if (request.wav) {
        auto owned_voice = std::make_unique<WavVoice>(k_sample_rate);
        WavVoice* voice = owned_voice.get();
        const int voice_source = engine.add_source(std::move(owned_voice));
        if (!start_manual_output(engine, sound)) {
            return "the sound engine could not start";
        }
        sound.wav = std::make_unique<WavVoiceControl>(engine, voice, voice_source, clock,
                                                      instrument_folders(own_folder));
        sound.wav->attach(pattern.parameters);
        pattern.parameters.instrument_file = request.instrument_file;
        try {
            sound.wav->LuoDirectsound();
        } catch (const EDirectX& error) {
            return error.what();
        } catch (const WaveAssertionFailure& error) {
            return error.what();
        }
        return {};
    }
    // The synthesizer keeps only the samples it was told of; the tool plays any General MIDI program.
    std::vector<int> ready_programs = SynthFluidsynth::instrument_programs();
    if (std::find(ready_programs.begin(), ready_programs.end(), request.program) == ready_programs.end()) {
        ready_programs.push_back(request.program);
    }
    auto owned_synth =
        std::make_unique<SynthFluidsynth>(k_sample_rate, SynthFluidsynth::default_soundfont_paths(),
                                          SynthFluidsynth::Loading::at_once, std::move(ready_programs));
    SynthFluidsynth& synth = *owned_synth;
    const int synth_source = engine.add_source(std::move(owned_synth));
    if (!start_manual_output(engine, sound)) {
        return "the sound engine could not start";
    }
    if (!synth.wait_until_loaded(std::chrono::seconds(30)) ||
        synth.state() != SynthFluidsynth::State::ready) {
        return "no General MIDI soundfont found in /usr/share/sounds/sf2/";
    }
    sound.midi_out = std::make_unique<MidiOutEmbedded>(engine, synth_source, clock);
    sound.midi_out->short_message(midi::pack(0xC0, static_cast<std::uint8_t>(request.program), 0x7F));
    sound.midi_out->short_message(midi::pack(0xB0, 7, 127));
    return {};
}

// Renders the request into `path`; an error message when that failed (then no file is left behind).
std::string render(const RenderRequest& request, const std::filesystem::path& own_folder,
                   const std::filesystem::path& path) {
    ClockVirtual clock(0);
    EventPumpVirtual pump(clock);
    AudioEngine engine(k_sample_rate);
    WrittenPattern pattern = make_pattern(request);
    RenderSound sound;
    if (std::string error = prepare_sound(request, own_folder, clock, engine, pattern, sound);
        !error.empty()) {
        return error;
    }
    write_tasks(request, pattern);

    WavTonesSilent no_wav;
    PlaybackScheduler scheduler(
        clock, pump, pattern.slots, pattern.parameters, [&sound] { return sound.midi_out.get(); },
        sound.wav ? static_cast<WavTones&>(*sound.wav) : no_wav);
    scheduler.state.current_slot = pattern.first_slot;
    scheduler.state.tone_started = false;
    scheduler.state.playing = true;
    scheduler.mskello(clock.time_ms());
    // The loop's last action is stamped with the pattern's end, which the clock may not have reached:
    // the scheduler sends ahead of time.
    const std::uint32_t end_ms = scheduler.now();

    const std::uint64_t total_frames =
        (static_cast<std::uint64_t>(end_ms) + k_tail_ms) * k_sample_rate / 1000;
    WavFileWriter writer(path.string(), k_sample_rate);
    if (!writer.is_open()) {
        return "cannot create " + path.string();
    }
    std::vector<float> block(static_cast<std::size_t>(k_block_frames) * 2);
    for (std::uint64_t done = 0; done < total_frames; done += k_block_frames) {
        const int frames = static_cast<int>(std::min<std::uint64_t>(k_block_frames, total_frames - done));
        sound.output->render(block.data(), frames);
        writer.write(block.data(), frames);
    }
    writer.close();
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size != 44 + total_frames * 4) {
        return "could not write all of " + path.string() + " (disk full?)";
    }
    return {};
}

int run(const std::vector<std::string_view>& args, const std::filesystem::path& own_folder) {
    std::string error;
    const std::optional<RenderRequest> request = parse_arguments(args, error);
    if (!request) {
        std::fprintf(stderr, "klangor-render: %s\n%s\n", error.c_str(), k_usage);
        return 2;
    }
    // Written beside the target and renamed at the end, so a failure never leaves a partial file there.
    const std::filesystem::path target(request->output);
    std::filesystem::path partial = target;
    partial += ".part";
    error = render(*request, own_folder, partial);
    std::error_code rename_error;
    if (error.empty()) {
        std::filesystem::rename(partial, target, rename_error);
        if (rename_error) {
            error = "cannot write " + target.string() + ": " + rename_error.message();
        }
    }
    if (!error.empty()) {
        std::filesystem::remove(partial, rename_error);
        std::fprintf(stderr, "klangor-render: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace
} // namespace klangor

int main(int argc, char* argv[]) {
    const std::filesystem::path own_folder = klangor::program_folder(argc, argv);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return klangor::run(args, own_folder);
}
