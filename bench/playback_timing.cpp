// Plays task 0 of trainer 1 in real time through the playback loop and the embedded synthesizer, with
// the output going to a WAV file, once with the loop sleeping in the Qt event pump between steps and
// once polling without a pause. For each: every tone's onset in the file against its due time, the
// drift over the pattern, and the process's CPU time during playback as a share of one core.
// Usage: bench_playback_timing [rounds] [file.wav]

#include "bench/onset_matching.h"
#include "core/exercise_parameters.h"
#include "core/layout_grid.h"
#include "core/playback_scheduler.h"
#include "platform/clock_steady.h"
#include "platform/event_pump_qt.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_engine.h"
#include "sound/midi_out_embedded.h"
#include "sound/synth_fluidsynth.h"
#include "trainer1/task_catalogue.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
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

private:
    EventPumpQt& qt_;
};

// Forwards to the synthesizer and notes when each note-on was due and sent.
class MidiOutTimed final : public MidiOut {
public:
    MidiOutTimed(MidiOut& target, const Clock& clock) : target_(target), clock_(clock) {}
    void short_message(std::uint32_t message) override {
        if ((message & 0xF0U) == 0x90U) {
            sent_ms.push_back(clock_.time_ms());
        }
        target_.short_message(message);
    }
    void reset() override { target_.reset(); }
    bool cache_patches(int bank, const std::array<std::uint16_t, 128>& patches, int flags) override {
        return target_.cache_patches(bank, patches, flags);
    }
    std::vector<std::uint32_t> sent_ms;

private:
    MidiOut& target_;
    const Clock& clock_;
};

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Round {
    std::vector<std::uint32_t> due_ms;  // when each tone should start
    std::vector<std::uint32_t> sent_ms; // when its note-on was sent
};

struct ModeResult {
    std::string name;
    std::vector<Round> rounds;
    double cpu_seconds = 0;
    double wall_seconds = 0;
};

// Plays task 0 `rounds` times with `pump`; due times follow the loop's rule: the next tone is due
// the first whole millisecond after the previous tone's duration.
ModeResult play(const char* name, int rounds, EventPump& pump, const Clock& clock, MidiOut& synth) {
    ModeResult result{name, {}, 0, 0};
    ExerciseParameters parameters = trainer1_defaults();
    NoteSlots note_slots(trainer1_slots::count, colours::navy);
    trainer1::write_task_a(0, note_slots, parameters, LayoutGrid::trainer1(600));
    WavTonesSilent no_wav;
    MidiOutTimed timed(synth, clock);
    PlaybackScheduler scheduler(
        clock, pump, note_slots, parameters, [&timed] { return &timed; }, no_wav);

    const double cpu_start = process_cpu_seconds();
    const std::uint32_t wall_start = clock.time_ms();
    for (int round = 0; round < rounds; ++round) {
        pump.wait_without_input(clock.tick_count() + 500); // a pause between melodies
        timed.sent_ms.clear();
        scheduler.state.current_slot = 1;
        scheduler.state.tone_started = false;
        scheduler.state.playing = true;
        scheduler.mskello(clock.time_ms());
        Round played;
        played.sent_ms = timed.sent_ms;
        std::uint32_t due = played.sent_ms.front();
        for (int slot = 1; slot <= static_cast<int>(played.sent_ms.size()); ++slot) {
            played.due_ms.push_back(due);
            due += static_cast<std::uint32_t>(std::floor(note_slots[slot].duration)) + 1;
        }
        result.rounds.push_back(played);
    }
    result.cpu_seconds = process_cpu_seconds() - cpu_start;
    result.wall_seconds = (clock.time_ms() - wall_start) / 1000.0;
    return result;
}

void report(const ModeResult& mode, const std::vector<float>& left, const std::vector<float>& reference,
            std::uint32_t first_frame_ms, double latency_ms) {
    std::vector<double> errors;
    std::vector<double> sent_late; // ms between a tone's due time and its note-on leaving the loop
    std::vector<double> drifts;
    int missed = 0;
    for (const Round& round : mode.rounds) {
        std::vector<double> heard_ms;
        for (std::size_t i = 0; i < round.due_ms.size(); ++i) {
            sent_late.push_back(static_cast<double>(round.sent_ms[i] - round.due_ms[i]));
        }
        for (const std::uint32_t due : round.due_ms) {
            const double expected =
                (static_cast<std::int32_t>(due - first_frame_ms) + latency_ms) * k_rate / 1000.0;
            const auto start = bench::find_tone_start(left, reference, expected, k_rate / 50);
            if (!start) {
                ++missed;
                continue;
            }
            errors.push_back(std::abs(*start - expected) * 1000.0 / k_rate);
            heard_ms.push_back(*start * 1000.0 / k_rate);
        }
        if (heard_ms.size() == round.due_ms.size()) {
            const double planned = static_cast<double>(round.due_ms.back() - round.due_ms.front());
            drifts.push_back(heard_ms.back() - heard_ms.front() - planned);
        }
    }
    if (errors.empty()) {
        std::printf("%s: no onsets found\n", mode.name.c_str());
        return;
    }
    double worst_drift = 0;
    for (const double drift : drifts) {
        worst_drift = std::max(worst_drift, std::abs(drift));
    }
    const auto over_1ms = std::count_if(errors.begin(), errors.end(), [](double e) { return e > 1.0; });
    std::printf(
        "%-22s onsets %zu (missed %d): |heard - due| median %.3f ms, p90 %.3f ms, p99 %.3f ms, "
        "max %.3f ms, %td over 1 ms; drift over the pattern max %.3f ms; CPU %.2f s in %.1f s = %.1f %% "
        "of one core\n",
        mode.name.c_str(), errors.size(), missed, bench::percentile(errors, 0.5),
        bench::percentile(errors, 0.9), bench::percentile(errors, 0.99), bench::percentile(errors, 1.0),
        over_1ms, worst_drift, mode.cpu_seconds, mode.wall_seconds,
        100.0 * mode.cpu_seconds / mode.wall_seconds);
    std::printf("%-22s note-on sent after its due time: median %.0f ms, p90 %.0f ms, max %.0f ms\n", "",
                bench::percentile(sent_late, 0.5), bench::percentile(sent_late, 0.9),
                bench::percentile(sent_late, 1.0));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const char* path = argc > 2 ? argv[2] : "/tmp/klangor_playback_timing.wav";
    const std::vector<float> reference = bench::reference_onset(k_rate, k_key, k_velocity);
    if (reference.empty()) {
        std::fprintf(stderr, "no soundfont\n");
        return 1;
    }

    ClockSteady clock;
    EventPumpQt qt_pump(clock);
    EventPumpPolling polling_pump(qt_pump);
    AudioEngine engine(k_rate);
    auto owned_synth = std::make_unique<SynthFluidsynth>(k_rate);
    SynthFluidsynth& synth = *owned_synth;
    const int synth_source = engine.add_source(std::move(owned_synth));
    if (!synth.wait_until_loaded(std::chrono::seconds(60)) ||
        synth.state() != SynthFluidsynth::State::ready) {
        std::fprintf(stderr, "no soundfont\n");
        return 1;
    }
    auto owned_driver = std::make_unique<AudioDriverPaced>(k_rate, clock, path);
    AudioDriverPaced& driver = *owned_driver;
    if (!engine.start(std::move(owned_driver))) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::vector<ModeResult> modes;
    {
        MidiOutEmbedded synth_out(engine, synth_source, clock);
        modes.push_back(play("sleeping in the pump", rounds, qt_pump, clock, synth_out));
        modes.push_back(play("polling", rounds, polling_pump, clock, synth_out));
        qt_pump.wait_without_input(clock.tick_count() + 500);
    }
    const std::uint32_t first_frame_ms = driver.first_frame_ms();
    const double latency_ms = engine.latency_ms();
    const auto late = engine.late_command_count();
    engine.stop();

    const std::vector<float> left = bench::read_left_channel(path);
    std::printf("task 0 of trainer 1 (3 beats at 1000 ms, articulation 0.55), %d rounds per mode, file %s, "
                "latency %.3f ms, %llu late commands\n",
                rounds, path, latency_ms, static_cast<unsigned long long>(late));
    for (const ModeResult& mode : modes) {
        report(mode, left, reference, first_frame_ms, latency_ms);
    }
    return 0;
}
