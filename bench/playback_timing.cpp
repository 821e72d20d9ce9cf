// Plays exercises of trainer 1 (by default task 0, three beats of 1000 ms) in real time through the
// playback loop and the embedded synthesizer, in three modes side by side, idle and under a CPU hog on
// both cores:
//   scheduled  - the loop wakes k_send_ahead_ms early and sends each message stamped with its due time;
//   sleeping   - the previous loop: sleeps until 5 ms before a due time, polls the rest, sends at once;
//   polling    - the first design: no sleep at all, one core kept busy.
// Output to a WAV file (default) or, with --card, through the program's sound-card output into a sound
// server started here in a temporary folder of its own: PulseAudio, then PipeWire (with its session bus,
// wireplumber and its PulseAudio layer), each with a pipe sink that a real-time reader records. Between
// rounds the output may grow its buffer, as between patterns in the programs. Reports each tone's onset
// error against its due time (file; for the card against a line fitted per mode, as the recording's start
// and the card's clock are its own) and each step between onsets against the beat grid (card), how late
// the loop woke, and the loop thread's CPU time as a share of one core; for the card also the server, the
// latency chosen at the start and at the end, underflows, missed cycles and restarts of the timeline.
// Usage: bench_playback_timing [rounds] [--card [pulseaudio|pipewire]] [--pulse-layer] [--buffer MS]
// [--fixed] [--tasks N,M,...] [--scheduled-only] [--instruments] [--pause MS]
//   --pulse-layer: under PipeWire, play through its PulseAudio layer instead of PipeWire's own stream.
//   --buffer MS: through the pulse server, start with a buffer of MS instead of the program's own.
//   --fixed: the output never grows its buffer, to find the shortest one that does not run dry.
//   --tasks: the exercises (trainer 1's tasks 0-35) each mode plays, each for `rounds` rounds; card only
//   (the file's onsets are matched against task 0's tone). The recording finds a tone after at least
//   100 ms of silence, so steps of half a beat, where the tone before still sounds, are not found.
//   --scheduled-only: only the programs' own loop, not the two earlier ones.
//   --instruments: each loop and task is played on the menu instruments in turn, the program change
//   sent as the menu sends it, 600 ms before the instrument's first round; each instrument is reported
//   on its own line, its tones found by their own waveform. The two keyboards are left out: their first
//   20 ms differ from one strike to the next by more than their own level (struck alone 1-5 s apart in
//   a fresh synthesizer), so no match of the waveform places them.
//   --pause MS: the pause before each melody (default 600 ms); past about a second the sound-card output
//   rests before each melody, so its first tone comes out of the rest.
// With KLANGOR_BENCH_DETAIL set, the file's report also lists each tone's signed onset error on stderr.

#include "bench/background_process.h"
#include "bench/onset_matching.h"
#include "bench/private_sound_server.h"
#include "core/exercise_parameters.h"
#include "core/layout_grid.h"
#include "core/playback_scheduler.h"
#include "platform/clock_steady.h"
#include "platform/event_pump_qt.h"
#include "platform/midi_messages.h"
#include "sound/audio_driver_card.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_driver_pulse.h"
#include "sound/audio_driver_sdl.h"
#include "sound/audio_engine.h"
#include "sound/instrument_files.h"
#ifdef KLANGOR_HAVE_PIPEWIRE
#include "sound/audio_driver_pipewire.h"
#endif
#include "core/trainer1_catalogue.h"
#include "sound/midi_out_embedded.h"
#include "sound/synth_fluidsynth.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using namespace klangor;

namespace {

constexpr int k_rate = AudioEngine::k_default_sample_rate;
constexpr int k_key = 50;       // level 1, the pitch of task 0
constexpr int k_velocity = 115; // a pitch level's velocity

// The loop as first designed: no sleep between steps, one core kept busy.
class EventPumpPolling final : public EventPump {
public:
    explicit EventPumpPolling(EventPumpQt& qt) : qt_(qt) {}
    void process_pending() override { qt_.process_pending(); }
    void process_pending_without_input() override { qt_.process_pending_without_input(); }
    void wait_without_input(std::uint32_t tick_deadline) override { qt_.wait_without_input(tick_deadline); }
    bool wait_for_input(std::uint32_t /*time_deadline*/, WaitPrecision /*precision*/) override {
        return false;
    }
    void wake() override {} // it never waits
    void call_at(std::uint32_t due_ms, const void* owner, std::function<void()> action) override {
        qt_.call_at(due_ms, owner, std::move(action));
    }
    void cancel_calls(const void* owner) override { qt_.cancel_calls(owner); }

private:
    EventPumpQt& qt_;
};

// Forwards to the synthesizer, with or without time stamps, and notes each note-on's due time and the
// moment it was sent.
class MidiOutTimed final : public MidiOut {
public:
    MidiOutTimed(MidiOut& target, const Clock& clock, bool stamped)
        : target_(target), clock_(clock), stamped_(stamped) {}
    void short_message(std::uint32_t message) override { short_message_at(message, clock_.time_ms()); }
    bool takes_time_stamps() const override { return stamped_; }
    void short_message_at(std::uint32_t message, std::uint32_t time_ms) override {
        if (midi::decode(message).kind == midi::MessageKind::note_on) {
            due_ms.push_back(time_ms);
            sent_ms.push_back(clock_.time_ms());
        }
        if (stamped_) {
            target_.short_message_at(message, time_ms);
        } else {
            target_.short_message(message); // stamped with the moment it leaves the loop
        }
    }
    void reset() override { target_.reset(); }
    bool cache_patches(int bank, const std::array<std::uint16_t, 128>& patches, int flags) override {
        return target_.cache_patches(bank, patches, flags);
    }
    std::vector<std::uint32_t> due_ms;
    std::vector<std::uint32_t> sent_ms;

private:
    MidiOut& target_;
    const Clock& clock_;
    const bool stamped_;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Round {
    std::vector<std::uint32_t> grid_ms; // when each tone is due by the loop's rule, from the loop's start
    std::vector<std::uint32_t> sent_ms; // when its note-on left the loop
    std::vector<std::uint32_t> stamp_ms;
    double latency_ms = 0.0; // the output's latency while the round played
};

struct ModeResult {
    std::string name;
    std::vector<Round> rounds;
    double cpu_seconds = 0;
    double wall_seconds = 0;
    int program = 0; // the General MIDI program its tones sounded with
};

enum class Mode { scheduled, sleeping, polling };

// How a card run is set up beyond the server: the buffer the pulse path starts with and whether it grows.
struct CardOptions {
    bool pulse_layer = false;
    int pulse_buffer_ms = AudioDriverPulse::k_start_buffer_ms;
    bool fixed = false;
};

// What each run plays, and with which loops.
struct Exercises {
    std::vector<int> tasks{0};
    bool scheduled_only = false;
    // The menu instruments played in turn; none: the synthesizer's first program all along.
    std::vector<Instrument> instruments;
    int pause_ms = 600; // before each melody
};

// When each tone of the melody in `melody` from `first_slot` is due by the loop's rule: a slot's step
// comes in the first millisecond after its duration; rests send no tone.
std::vector<std::uint32_t> tone_grid(const NoteSlots& melody, int first_slot, std::uint32_t start) {
    std::vector<std::uint32_t> grid;
    std::uint32_t due = start;
    for (int slot = first_slot;; ++slot) {
        if (melody[slot].pitch != 0) {
            grid.push_back(due);
        }
        due += static_cast<std::uint32_t>(std::floor(melody[slot].duration)) + 1;
        if (!melody.continues_after(slot)) {
            return grid;
        }
    }
}

ModeResult play(const std::string& name, Mode mode, int task, int rounds, EventPumpQt& qt_pump,
                const Clock& clock, MidiOut& synth, AudioEngine& engine, bool fixed, int pause_ms) {
    ModeResult result{name, {}, 0, 0};
    ExerciseParameters parameters = trainer1_defaults();
    NoteSlots note_slots(trainer1_slots::count, colours::navy);
    trainer1::write_task_a(task, note_slots, parameters, LayoutGrid::trainer1(600));
    const int first_slot = trainer1::first_slot_of(task);
    WavTonesSilent no_wav;
    MidiOutTimed timed(synth, clock, mode == Mode::scheduled);
    EventPumpPolling polling_pump(qt_pump);
    EventPump& pump = mode == Mode::polling ? static_cast<EventPump&>(polling_pump) : qt_pump;
    PlaybackScheduler scheduler(
        clock, pump, note_slots, parameters, [&timed] { return &timed; }, no_wav);

    for (int round = 0; round < rounds; ++round) {
        qt_pump.wait_without_input(clock.tick_count() +
                                   static_cast<std::uint32_t>(pause_ms)); // a pause between melodies
        if (!fixed) {
            engine.grow_between_patterns(); // as the programs do between patterns
        }
        timed.due_ms.clear();
        timed.sent_ms.clear();
        scheduler.state.current_slot = first_slot;
        scheduler.state.tone_started = false;
        scheduler.state.playing = true;
        const double cpu_start = thread_cpu_seconds();
        const std::uint32_t start = clock.time_ms();
        scheduler.mskello(start);
        result.cpu_seconds += thread_cpu_seconds() - cpu_start;
        result.wall_seconds += (clock.time_ms() - start) / 1000.0;
        result.rounds.push_back(
            {tone_grid(note_slots, first_slot, start), timed.sent_ms, timed.due_ms, engine.latency_ms()});
    }
    qt_pump.wait_without_input(clock.tick_count() + 600); // the last tone dies away
    return result;
}

std::vector<ModeResult> play_all_modes(int rounds, const Exercises& exercises, EventPumpQt& pump,
                                       const Clock& clock, MidiOut& synth, AudioEngine& engine,
                                       const char* condition, bool fixed) {
    std::vector<ModeResult> modes;
    std::vector<std::pair<const char*, Mode>> loops{{"scheduled", Mode::scheduled}};
    if (!exercises.scheduled_only) {
        loops.insert(loops.end(), {{"sleeping", Mode::sleeping}, {"polling", Mode::polling}});
    }
    for (const auto& [loop, mode] : loops) {
        for (const int task : exercises.tasks) {
            // Named by the task only when there are several, so a single task's lines read as before.
            const std::string name = std::string(loop) +
                                     (exercises.tasks.size() > 1 ? " task " + std::to_string(task) : "") +
                                     ", " + condition;
            if (exercises.instruments.empty()) {
                modes.push_back(
                    play(name, mode, task, rounds, pump, clock, synth, engine, fixed, exercises.pause_ms));
                continue;
            }
            for (const Instrument& instrument : exercises.instruments) {
                synth.short_message(midi::k_program_change_channel1 +
                                    static_cast<std::uint32_t>(instrument.program) * 256);
                modes.push_back(play(name + ", " + instrument.caption, mode, task, rounds, pump, clock, synth,
                                     engine, fixed, exercises.pause_ms));
                modes.back().program = instrument.program;
            }
        }
    }
    return modes;
}

void print_errors(const ModeResult& mode, std::vector<double> errors, int missed, const char* what) {
    if (errors.empty()) {
        std::printf("%-24s no onsets found\n", mode.name.c_str());
        return;
    }
    std::vector<double> woke_late; // scheduled: after its planned wake-up; others: after the due time
    const double ahead = mode.name.rfind("scheduled", 0) == 0 ? PlaybackScheduler::k_send_ahead_ms : 0.0;
    for (const Round& round : mode.rounds) {
        for (std::size_t i = 1; i < round.sent_ms.size(); ++i) { // the first tone is sent at once
            woke_late.push_back(static_cast<std::int32_t>(round.sent_ms[i] - round.stamp_ms[i]) + ahead);
        }
    }
    // The goal: within the synthesizer's 64-frame rounding.
    const auto over_goal = std::count_if(errors.begin(), errors.end(), [](double e) { return e > 0.75; });
    std::printf("%-24s %s: n %zu (missed %d) p50 %.3f p99 %.3f max %.3f ms, %td over 0.75 ms | woke late "
                "p50 %.1f p99 %.1f max %.1f ms | loop CPU %.2f %% of a core\n",
                mode.name.c_str(), what, errors.size(), missed, bench::percentile(errors, 0.5),
                bench::percentile(errors, 0.99), bench::percentile(errors, 1.0), over_goal,
                bench::percentile(woke_late, 0.5), bench::percentile(woke_late, 0.99),
                bench::percentile(woke_late, 1.0), 100.0 * mode.cpu_seconds / mode.wall_seconds);
}

// File output: each onset against its grid time plus the engine's latency, on the file's own frames.
void report_file(const ModeResult& mode, const std::vector<float>& left, const std::vector<float>& reference,
                 std::uint32_t first_frame_ms, double latency_ms) {
    std::vector<double> errors;
    int missed = 0;
    for (const Round& round : mode.rounds) {
        for (const std::uint32_t due : round.grid_ms) {
            const double expected =
                (static_cast<std::int32_t>(due - first_frame_ms) + latency_ms) * k_rate / 1000.0;
            const auto start = bench::find_tone_start(left, reference, expected, k_rate / 20);
            if (!start) {
                ++missed;
                continue;
            }
            errors.push_back(std::abs(*start - expected) * 1000.0 / k_rate);
            if (std::getenv("KLANGOR_BENCH_DETAIL") != nullptr) {
                std::fprintf(stderr, "%s: tone due %u ms, onset %+.3f ms\n", mode.name.c_str(), due,
                             (*start - expected) * 1000.0 / k_rate);
            }
        }
    }
    print_errors(mode, errors, missed, "|onset - due|");
}

// How far each (x, y) point lies off the least-squares line through all of them, in y.
std::vector<double> off_fitted_line(const std::vector<std::pair<double, double>>& points) {
    const auto count = static_cast<double>(points.size());
    double mean_x = 0.0;
    double mean_y = 0.0;
    for (const auto& [x, y] : points) {
        mean_x += x / count;
        mean_y += y / count;
    }
    double covariance = 0.0;
    double variance = 0.0;
    for (const auto& [x, y] : points) {
        covariance += (x - mean_x) * (y - mean_y);
        variance += (x - mean_x) * (x - mean_x);
    }
    const double slope = variance > 0.0 ? covariance / variance : 1.0;
    std::vector<double> residuals;
    for (const auto& [x, y] : points) {
        residuals.push_back(y - (mean_y + slope * (x - mean_x)));
    }
    return residuals;
}

// The first frame at or after `from` (and before `to`) whose level exceeds the threshold after at least
// 100 ms below it, so a tone's release is never taken for the next onset. Every tone of task 0 starts
// from silence with the same attack, so the crossing lies the same few frames after each onset. Matching
// the waveform instead locked onto a later cycle of this low tone now and then in the recorded monitor,
// a whole period (6.4 ms) off.
std::optional<double> first_sound(const std::vector<float>& left, double from, double to) {
    constexpr float k_threshold = 0.003F; // about 100 steps of 16 bits; the null sink's silence is 0
    constexpr std::size_t k_quiet_frames = k_rate / 10;
    const auto first = static_cast<std::size_t>(std::max(0.0, from));
    std::size_t quiet = 0;
    for (std::size_t at = first >= k_quiet_frames ? first - k_quiet_frames : 0; at < left.size() && at < to;
         ++at) {
        if (std::abs(left[at]) <= k_threshold) {
            ++quiet;
        } else if (quiet >= k_quiet_frames && at >= first) {
            return static_cast<double>(at);
        } else {
            quiet = 0;
        }
    }
    return std::nullopt;
}

// Card output: the recording starts at an unknown moment, so each step between two onsets of a round
// is compared with the grid's step, and each onset with its due time on a straight line fitted to all
// onsets of the mode: its offset is the recording's start, its slope the card's clock against the
// program's (the null sink's runs about 100 ppm fast, 3.5 ms in a mode). That is what the file output
// measures. A step carries two of the synthesizer's roundings, an onset one.
// `search_from`: the recording's frame after the previous mode's last tone. `offset_frames`: where a due
// time lies in the recording, carried from round to round and from mode to mode, so a tone lost in one
// round (or an instrument whose tones never fall silent) cannot shift every later one.
// `reference`: when not empty, the mode's tone as rendered alone, and each tone once the recording's
// offset is known is found by matching its waveform within the window instead: the level of a soft or
// slow attack crosses the threshold a little earlier or later with what the tone before leaves behind.
void report_card(const ModeResult& mode, const std::vector<float>& left, const std::vector<float>& reference,
                 double& search_from, std::optional<double>& offset_frames) {
    std::vector<double> step_errors;
    std::vector<std::pair<double, double>> onset_due_ms; // (due, onset) of every tone found
    int missed = 0;
    const bool detail = std::getenv("KLANGOR_BENCH_DETAIL") != nullptr; // each tone on stderr
    // 100 ms either side of where a tone is due: the old loops send some that late, and the tone before
    // ends long before.
    constexpr double k_window_frames = k_rate / 10.0;
    // Half of it for the waveform, as for the file: a wider one could take a later cycle of a tone that
    // swells.
    const auto find_tone = [&](double from, double to) -> std::optional<double> {
        if (reference.empty()) {
            return first_sound(left, from, to);
        }
        return bench::find_tone_start(left, reference, (from + to) / 2, static_cast<int>((to - from) / 4));
    };
    for (const Round& round : mode.rounds) {
        // The round's first onset: the first sound after the previous mode, then near where the last
        // round puts it.
        const double due_frames = (round.grid_ms[0] + round.latency_ms) * k_rate / 1000.0;
        const std::optional<double> first =
            offset_frames ? find_tone(due_frames + *offset_frames - k_window_frames,
                                      due_frames + *offset_frames + k_window_frames)
                          : first_sound(left, search_from, static_cast<double>(left.size()));
        if (!first) {
            missed += static_cast<int>(round.grid_ms.size());
            continue;
        }
        double last = *first;
        if (!offset_frames && !reference.empty()) {
            // The threshold lies a little into the attack; the waveform says where the tone began.
            last =
                bench::find_tone_start(left, reference, last - k_rate / 200.0, k_rate / 100).value_or(last);
        }
        offset_frames = last - due_frames;
        if (detail) {
            std::fprintf(stderr, "%s: round due %u ms, first sound at %.3f s\n", mode.name.c_str(),
                         round.grid_ms[0], last / k_rate);
        }
        // A round placed with a grown latency is heard that much later, on purpose.
        onset_due_ms.emplace_back(round.grid_ms[0] + round.latency_ms, last * 1000.0 / k_rate);
        for (std::size_t i = 1; i < round.grid_ms.size(); ++i) {
            const double step_frames = (round.grid_ms[i] - round.grid_ms[i - 1]) * k_rate / 1000.0;
            const double expected = last + step_frames;
            const auto next = find_tone(expected - k_window_frames, expected + k_window_frames);
            if (!next) {
                if (detail) {
                    std::fprintf(stderr, "%s:   no tone %zu near %.3f s\n", mode.name.c_str(), i,
                                 expected / k_rate);
                }
                ++missed;
                break;
            }
            if (detail) {
                std::fprintf(stderr, "%s:   tone %zu step %+.3f ms\n", mode.name.c_str(), i,
                             (*next - expected) * 1000.0 / k_rate);
            }
            step_errors.push_back(std::abs(*next - expected) * 1000.0 / k_rate);
            onset_due_ms.emplace_back(round.grid_ms[i] + round.latency_ms, *next * 1000.0 / k_rate);
            last = *next;
        }
        search_from = last + k_rate; // past this round's last tone and its release
    }
    print_errors(mode, step_errors, missed, "|step - grid|");
    if (onset_due_ms.size() >= 2) {
        std::vector<double> onset_errors;
        for (const double error_ms : off_fitted_line(onset_due_ms)) {
            onset_errors.push_back(std::abs(error_ms));
        }
        print_errors(mode, onset_errors, missed, "|onset - fitted line|");
    }
}

// How the card's output ran, from the driver that carried it.
void print_card_report(AudioDriver* driver, double start_latency_ms, double end_latency_ms) {
    std::printf("latency chosen %.1f ms at the start, %.1f ms at the end\n", start_latency_ms,
                end_latency_ms);
#ifdef KLANGOR_HAVE_PIPEWIRE
    if (const auto* pipewire = dynamic_cast<AudioDriverPipewire*>(driver)) {
        const AudioDriverPipewire::Report report = pipewire->report();
        std::printf(
            "through PipeWire's own stream (%s priority): %lld cycles of %d frames at the end, %d missed "
            "cycles, %d underflows, timeline restarted %d times\n",
            report.realtime ? "real-time" : "ordinary", report.cycles, report.cycle_frames,
            report.missed_cycles, report.underflows, report.restarts);
    }
#endif
    if (const auto* pulse = dynamic_cast<AudioDriverPulse*>(driver)) {
        const AudioDriverPulse::Report report = pulse->report();
        std::printf("through the pulse server (%s): %lld blocks, buffer %d ms at the end, ran dry %d times, "
                    "timeline restarted %d times, rested ahead %d times, %d of them cut short by a tone\n",
                    pulse->server_name().c_str(), report.blocks, report.buffer_ms, report.underflows,
                    report.restarts, report.rests, report.taken_back);
    }
    if (const auto* sdl = dynamic_cast<AudioDriverSdl*>(driver)) {
        const AudioDriverSdl::Report report = sdl->report();
        std::printf(
            "through SDL: %lld callbacks, timeline restarted %d times, bursts ran up to %.1f ms ahead\n",
            report.callbacks, report.restarts, report.burst_lead_ms);
    }
}

// "0,6" -> {0, 6}; empty when any is not one of trainer 1's tasks 0-35 that the benchmark can write.
std::vector<int> parse_tasks(const std::string& list) {
    std::vector<int> tasks;
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const std::string item = list.substr(from, comma - from);
        char* end = nullptr;
        const long task = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || task < 0 || task > trainer1::k_last_task_a) {
            return {};
        }
        tasks.push_back(static_cast<int>(task));
        from = comma + 1;
    }
    return tasks;
}

// One run: the output opened, all modes idle and under the hog, then the report.
int run(int rounds, const Exercises& exercises, const Clock& clock, std::unique_ptr<AudioDriver> owned_driver,
        const std::string& output_name, const std::string& file_path, bench::PrivateSoundServer* server,
        bool fixed) {
    EventPumpQt pump(clock);
    AudioEngine engine(k_rate);
    auto owned_synth = std::make_unique<SynthFluidsynth>(k_rate);
    SynthFluidsynth& synth = *owned_synth;
    const int synth_source = engine.add_source(std::move(owned_synth));
    if (!synth.wait_until_loaded(std::chrono::seconds(60)) ||
        synth.state() != SynthFluidsynth::State::ready) {
        std::fprintf(stderr, "no soundfont\n");
        return 1;
    }
    auto* file_driver = dynamic_cast<AudioDriverPaced*>(owned_driver.get());
    AudioDriver* card_driver = owned_driver.get();
    if (!engine.start(std::move(owned_driver))) {
        std::fprintf(stderr, "cannot open the output %s\n", output_name.c_str());
        return 1;
    }
    if (auto* card = dynamic_cast<AudioDriverCard*>(card_driver)) {
        card_driver = card->chosen();
    }
    if (server != nullptr) {
        pump.wait_without_input(clock.tick_count() + 2500); // the stream's start-up
    }
    const double start_latency_ms = engine.latency_ms();
    std::vector<ModeResult> modes;
    const char* hog_how = "";
    {
        MidiOutEmbedded synth_out(engine, synth_source, clock);
        modes = play_all_modes(rounds, exercises, pump, clock, synth_out, engine, "idle", fixed);
        // Long enough for every round of every task and loop, at up to 8 s a round.
        const bench::CpuHog hog(rounds * static_cast<int>(exercises.tasks.size()) * 3 * 8 + 30);
        hog_how = hog.how();
        auto busy = play_all_modes(rounds, exercises, pump, clock, synth_out, engine, "CPU hog", fixed);
        modes.insert(modes.end(), busy.begin(), busy.end());
    }
    pump.wait_without_input(clock.tick_count() + 500);
    const std::uint32_t first_frame_ms = file_driver != nullptr ? file_driver->first_frame_ms() : 0;
    const auto late = engine.late_command_count();
    const auto stale = engine.stale_command_count();
    std::string tasks;
    for (const int task : exercises.tasks) {
        tasks += (tasks.empty() ? "" : ", ") + std::to_string(task);
    }
    std::printf("task %s of trainer 1, %d rounds per task, mode and condition, output %s, send-ahead %u ms, "
                "%llu late "
                "and %llu dropped commands, hog: %s\n",
                tasks.c_str(), rounds, output_name.c_str(), PlaybackScheduler::k_send_ahead_ms,
                static_cast<unsigned long long>(late), static_cast<unsigned long long>(stale), hog_how);
    if (server != nullptr) {
        print_card_report(card_driver, start_latency_ms, engine.latency_ms());
    }
    engine.stop();
    if (server != nullptr) {
        server->stop_recording();
        if (server->time_losses() > 0) {
            std::printf(
                "the sink's timer skipped cycles %d times: %lld frames (%.1f ms) put back as silence, "
                "as a card plays on\n",
                server->time_losses(), server->frames_put_back(),
                server->frames_put_back() * 1000.0 / k_rate);
        }
        const std::vector<float> left = bench::read_left_channel(server->recording_path().c_str(), 0);
        double search_from = 0.0;
        std::optional<double> offset_frames;
        for (const ModeResult& mode : modes) {
            // Only where instruments change: the threshold serves the piano's sharp attack well.
            const std::vector<float> reference =
                exercises.instruments.empty()
                    ? std::vector<float>{}
                    : bench::reference_onset(k_rate, k_key, k_velocity, mode.program);
            report_card(mode, left, reference, search_from, offset_frames);
        }
    } else {
        const std::vector<float> left = bench::read_left_channel(file_path.c_str());
        for (const ModeResult& mode : modes) {
            const std::vector<float> reference =
                bench::reference_onset(k_rate, k_key, k_velocity, mode.program);
            report_file(mode, left, reference, first_frame_ms, start_latency_ms);
        }
    }
    return 0;
}

// The sound card through a private server of `kind`: the program's own choice of way, or its pulse path.
int run_card(int rounds, const Exercises& exercises, bench::PrivateSoundServer::Kind kind,
             const CardOptions& options) {
    bench::PrivateSoundServer server(kind);
    if (!server.ok()) {
        std::fprintf(stderr, "%s: %s\n", server.name(), server.problem().c_str());
        return 1;
    }
    ClockSteady clock;
    std::unique_ptr<AudioDriver> driver;
    std::string output_name = std::string("sound card -> ") + server.name() + " pipe sink (" +
                              (server.sink_realtime() ? "real-time" : "ordinary") +
                              " priority), recorded in real time";
    if (std::getenv("KLANGOR_BENCH_SDL") != nullptr) {
        driver = std::make_unique<AudioDriverSdl>(k_rate, clock);
        output_name += ", through SDL";
    } else if (options.pulse_layer) {
        driver = std::make_unique<AudioDriverPulse>(k_rate, clock, options.pulse_buffer_ms);
        output_name += ", through the pulse layer, starting with a " +
                       std::to_string(options.pulse_buffer_ms) + " ms buffer";
    } else {
        driver = std::make_unique<AudioDriverCard>(AudioDriverCard::system_ways(k_rate, clock));
        output_name += ", the program's own choice of way";
    }
    if (options.fixed) {
        output_name += ", never growing";
    }
    std::printf("== %s\n", server.name());
    std::fflush(stdout);
    return run(rounds, exercises, clock, std::move(driver), output_name, {}, &server, options.fixed);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 10;
    bool card = false;
    CardOptions options;
    Exercises exercises;
    std::vector<bench::PrivateSoundServer::Kind> servers;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--card") {
            card = true;
        } else if (arg == "pulseaudio") {
            servers.push_back(bench::PrivateSoundServer::Kind::pulseaudio);
        } else if (arg == "pipewire") {
            servers.push_back(bench::PrivateSoundServer::Kind::pipewire);
        } else if (arg == "--pulse-layer") {
            options.pulse_layer = true;
        } else if (arg == "--buffer" && i + 1 < argc) {
            // A buffer of its own is asked of the pulse server only.
            options.pulse_layer = true;
            options.pulse_buffer_ms = std::clamp(std::atoi(argv[++i]), 1, 2000);
        } else if (arg == "--fixed") {
            options.fixed = true;
        } else if (arg == "--tasks" && i + 1 < argc) {
            exercises.tasks = parse_tasks(argv[++i]);
            if (exercises.tasks.empty()) {
                std::fprintf(stderr, "--tasks takes trainer 1's tasks 0-%d, separated by commas\n",
                             trainer1::k_last_task_a);
                return 1;
            }
        } else if (arg == "--pause" && i + 1 < argc) {
            exercises.pause_ms = std::clamp(std::atoi(argv[++i]), 0, 60000);
        } else if (arg == "--scheduled-only") {
            exercises.scheduled_only = true;
        } else if (arg == "--instruments") {
            std::copy_if(k_instruments.begin(), k_instruments.end(),
                         std::back_inserter(exercises.instruments), [](const Instrument& instrument) {
                             return !std::string_view(instrument.menu_item).starts_with("ELEKTRONINEN");
                         });
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }
    if (bench::reference_onset(k_rate, k_key, k_velocity).empty()) {
        std::fprintf(stderr, "no soundfont\n");
        return 1;
    }
    if (!card && exercises.tasks != std::vector<int>{0}) {
        std::fprintf(stderr, "--tasks needs --card: the file's onsets are matched against task 0's tone\n");
        return 1;
    }
    if (!card) {
        // A file of this run's own, so two runs at once do not write over each other.
        std::string folder = (std::filesystem::temp_directory_path() / "klangor_bench_XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) {
            std::fprintf(stderr, "no temporary folder\n");
            return 1;
        }
        const std::string file_path = folder + "/playback_timing.wav";
        ClockSteady clock;
        const int result =
            run(rounds, exercises, clock, std::make_unique<AudioDriverPaced>(k_rate, clock, file_path),
                file_path, file_path, nullptr, options.fixed);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return result;
    }
    if (servers.empty()) {
        servers = {bench::PrivateSoundServer::Kind::pulseaudio, bench::PrivateSoundServer::Kind::pipewire};
    }
    int result = 0;
    for (const bench::PrivateSoundServer::Kind kind : servers) {
        result |= run_card(rounds, exercises, kind, options);
    }
    return result;
}
