// Plays task 0 of trainer 1 (three beats of 1000 ms) in real time through the playback loop and the
// embedded synthesizer, in three modes side by side, idle and under a CPU hog on both cores:
//   scheduled  - the loop wakes k_send_ahead_ms early and sends each message stamped with its due time;
//   sleeping   - the previous loop: sleeps until 5 ms before a due time, polls the rest, sends at once;
//   polling    - the first design: no sleep at all, one core kept busy.
// Output to a WAV file (default) or, with --card, through the program's sound-card output (the sound
// server, or SDL with KLANGOR_BENCH_SDL set) into a PulseAudio null sink whose monitor parec records
// (both started and stopped here). Reports each tone's onset error against its due time
// (file) or each step between onsets against the beat grid (card), how late the loop woke, and the loop
// thread's CPU time as a share of one core.
// Usage: bench_playback_timing [rounds] [--card]

#include "bench/background_process.h"
#include "bench/onset_matching.h"
#include "core/exercise_parameters.h"
#include "core/layout_grid.h"
#include "core/playback_scheduler.h"
#include "platform/clock_steady.h"
#include "platform/event_pump_qt.h"
#include "platform/midi_messages.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_driver_pulse.h"
#include "sound/audio_driver_sdl.h"
#include "sound/audio_engine.h"
#include "sound/midi_out_embedded.h"
#include "sound/synth_fluidsynth.h"
#include "trainer1/task_catalogue.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace klangor;

namespace {

constexpr int k_rate = AudioEngine::k_default_sample_rate;
constexpr int k_key = 50;       // level 1, the pitch of task 0
constexpr int k_velocity = 115; // a pitch level's velocity
constexpr const char* k_null_sink = "klangor_bench";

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
};

struct ModeResult {
    std::string name;
    std::vector<Round> rounds;
    double cpu_seconds = 0;
    double wall_seconds = 0;
};

enum class Mode { scheduled, sleeping, polling };

ModeResult play(const std::string& name, Mode mode, int rounds, EventPumpQt& qt_pump, const Clock& clock,
                MidiOut& synth) {
    ModeResult result{name, {}, 0, 0};
    ExerciseParameters parameters = trainer1_defaults();
    NoteSlots note_slots(trainer1_slots::count, colours::navy);
    trainer1::write_task_a(0, note_slots, parameters, LayoutGrid::trainer1(600));
    WavTonesSilent no_wav;
    MidiOutTimed timed(synth, clock, mode == Mode::scheduled);
    EventPumpPolling polling_pump(qt_pump);
    EventPump& pump = mode == Mode::polling ? static_cast<EventPump&>(polling_pump) : qt_pump;
    PlaybackScheduler scheduler(
        clock, pump, note_slots, parameters, [&timed] { return &timed; }, no_wav);

    for (int round = 0; round < rounds; ++round) {
        qt_pump.wait_without_input(clock.tick_count() + 600); // a pause between melodies
        timed.due_ms.clear();
        timed.sent_ms.clear();
        scheduler.state.current_slot = 1;
        scheduler.state.tone_started = false;
        scheduler.state.playing = true;
        const double cpu_start = thread_cpu_seconds();
        const std::uint32_t start = clock.time_ms();
        scheduler.mskello(start);
        result.cpu_seconds += thread_cpu_seconds() - cpu_start;
        result.wall_seconds += (clock.time_ms() - start) / 1000.0;
        Round played{{}, timed.sent_ms, timed.due_ms};
        std::uint32_t due = start;
        for (int slot = 1; slot <= static_cast<int>(played.sent_ms.size()); ++slot) {
            played.grid_ms.push_back(due);
            due += static_cast<std::uint32_t>(std::floor(note_slots[slot].duration)) + 1;
        }
        result.rounds.push_back(played);
    }
    qt_pump.wait_without_input(clock.tick_count() + 600); // the last tone dies away
    return result;
}

std::vector<ModeResult> play_all_modes(int rounds, EventPumpQt& pump, const Clock& clock, MidiOut& synth,
                                       const char* condition) {
    std::vector<ModeResult> modes;
    const std::string suffix = std::string(", ") + condition;
    modes.push_back(play("scheduled" + suffix, Mode::scheduled, rounds, pump, clock, synth));
    modes.push_back(play("sleeping" + suffix, Mode::sleeping, rounds, pump, clock, synth));
    modes.push_back(play("polling" + suffix, Mode::polling, rounds, pump, clock, synth));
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
    const auto over_1ms = std::count_if(errors.begin(), errors.end(), [](double e) { return e > 1.0; });
    std::printf("%-24s %s: n %zu (missed %d) p50 %.3f p99 %.3f max %.3f ms, %td over 1 ms | woke late "
                "p50 %.1f p99 %.1f max %.1f ms | loop CPU %.2f %% of a core\n",
                mode.name.c_str(), what, errors.size(), missed, bench::percentile(errors, 0.5),
                bench::percentile(errors, 0.99), bench::percentile(errors, 1.0), over_1ms,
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
        }
    }
    print_errors(mode, errors, missed, "|onset - due|");
}

// Card output: the recording starts at an unknown moment, so each step between two onsets of a round
// is compared with the grid's step.
void report_card(const ModeResult& mode, const std::vector<float>& left, const std::vector<float>& reference,
                 double& search_from) {
    std::vector<double> errors;
    int missed = 0;
    for (const Round& round : mode.rounds) {
        // The round's first onset: the first tone after the pause.
        std::optional<double> previous;
        for (double at = search_from; at + k_rate / 10 < left.size(); at += k_rate / 100) {
            if (std::abs(left[static_cast<std::size_t>(at)]) > 0.02F) {
                // The level crosses the threshold a little after the tone starts: search before it, or
                // the match may lock onto a later cycle of the waveform.
                previous = bench::find_tone_start(left, reference, at - k_rate / 100.0, k_rate / 80);
                break;
            }
        }
        if (!previous) {
            missed += static_cast<int>(round.grid_ms.size());
            continue;
        }
        double last = *previous;
        for (std::size_t i = 1; i < round.grid_ms.size(); ++i) {
            const double step_frames = (round.grid_ms[i] - round.grid_ms[i - 1]) * k_rate / 1000.0;
            const auto next = bench::find_tone_start(left, reference, last + step_frames, k_rate / 50);
            if (!next) {
                ++missed;
                break;
            }
            errors.push_back(std::abs(*next - last - step_frames) * 1000.0 / k_rate);
            last = *next;
        }
        search_from = last + k_rate; // past this round's last tone
    }
    print_errors(mode, errors, missed, "|step - grid|");
}

// A PulseAudio server with a null sink for the sound-card path; starts the server if none runs.
class NullSink {
public:
    NullSink() {
        if (std::system("pactl info >/dev/null 2>&1") != 0) {
            started_server_ = std::system("pulseaudio -D -n --exit-idle-time=-1 "
                                          "--load=module-native-protocol-unix >/dev/null 2>&1") == 0;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const std::string load = std::string("pactl load-module module-null-sink sink_name=") + k_null_sink +
                                 " rate=48000 > /tmp/klangor_bench_module 2>/dev/null";
        ok_ = std::system(load.c_str()) == 0;
        setenv("PULSE_SINK", k_null_sink, 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    }
    ~NullSink() {
        std::system("pactl unload-module $(cat /tmp/klangor_bench_module) >/dev/null 2>&1");
        if (started_server_) {
            std::system("pulseaudio -k >/dev/null 2>&1");
        }
    }
    bool ok() const { return ok_; }

private:
    bool started_server_ = false;
    bool ok_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 10;
    bool card = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--card") {
            card = true;
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }
    const char* file_path = "/tmp/klangor_playback_timing.wav";
    const std::string recording_path = "/tmp/klangor_playback_timing_card.raw";
    const std::vector<float> reference = bench::reference_onset(k_rate, k_key, k_velocity);
    if (reference.empty()) {
        std::fprintf(stderr, "no soundfont\n");
        return 1;
    }
    std::unique_ptr<NullSink> sink;
    std::unique_ptr<bench::BackgroundProcess> recorder;
    if (card) {
        sink = std::make_unique<NullSink>();
        if (!sink->ok()) {
            std::fprintf(stderr, "no PulseAudio null sink (install pulseaudio and pulseaudio-utils)\n");
            return 1;
        }
        // The recorder runs with real-time priority where allowed, so a busy machine cannot make it lose
        // sound that was played.
        const std::vector<std::string> parec{
            "parec",        "-d",           std::string(k_null_sink) + ".monitor",
            "--rate=48000", "--channels=2", "--format=s16le"};
        std::vector<std::string> realtime_parec{"chrt", "-f", "5"};
        realtime_parec.insert(realtime_parec.end(), parec.begin(), parec.end());
        recorder = std::make_unique<bench::BackgroundProcess>(
            std::system("chrt -f 5 true >/dev/null 2>&1") == 0 ? realtime_parec : parec, recording_path);
    }

    ClockSteady clock;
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
    std::unique_ptr<AudioDriver> owned_driver;
    AudioDriverPaced* file_driver = nullptr;
    AudioDriverSdl* sdl_driver = nullptr;
    AudioDriverPulse* pulse_driver = nullptr;
    if (card && !std::getenv("KLANGOR_BENCH_SDL") && AudioDriverPulse::server_reachable(k_rate)) {
        auto pulse = std::make_unique<AudioDriverPulse>(k_rate, clock);
        pulse_driver = pulse.get();
        owned_driver = std::move(pulse);
    } else if (card) {
        auto sdl = std::make_unique<AudioDriverSdl>(k_rate, clock);
        sdl_driver = sdl.get();
        owned_driver = std::move(sdl);
    } else {
        auto paced = std::make_unique<AudioDriverPaced>(k_rate, clock, file_path);
        file_driver = paced.get();
        owned_driver = std::move(paced);
    }
    if (!engine.start(std::move(owned_driver))) {
        std::fprintf(stderr, "cannot open the output\n");
        return 1;
    }
    if (card) {
        pump.wait_without_input(clock.tick_count() + 2500); // the stream's start-up
    }
    std::vector<ModeResult> modes;
    const char* hog_how = "";
    {
        MidiOutEmbedded synth_out(engine, synth_source, clock);
        modes = play_all_modes(rounds, pump, clock, synth_out, "idle");
        const bench::CpuHog hog(rounds * 3 * 4 + 30);
        hog_how = hog.how();
        auto busy = play_all_modes(rounds, pump, clock, synth_out, "CPU hog");
        modes.insert(modes.end(), busy.begin(), busy.end());
    }
    pump.wait_without_input(clock.tick_count() + 500);
    const std::uint32_t first_frame_ms = file_driver != nullptr ? file_driver->first_frame_ms() : 0;
    const double latency_ms = engine.latency_ms();
    const auto late = engine.late_command_count();
    const auto stale = engine.stale_command_count();
    if (sdl_driver != nullptr) {
        const AudioDriverSdl::Report report = sdl_driver->report();
        std::printf("card through SDL: %lld callbacks, timeline restarted %d times, bursts ran up to %.1f ms "
                    "ahead\n",
                    report.callbacks, report.restarts, report.burst_lead_ms);
    }
    if (pulse_driver != nullptr) {
        const AudioDriverPulse::Report report = pulse_driver->report();
        std::printf("card through the sound server: %lld blocks, timeline restarted %d times, buffer ran dry "
                    "%d times\n",
                    report.blocks, report.restarts, report.underflows);
    }
    engine.stop();
    if (recorder) {
        recorder->stop();
    }

    std::printf("task 0 of trainer 1, %d rounds per mode and condition, output %s, latency %.3f ms, "
                "send-ahead %u ms, %llu late and %llu dropped commands, hog: %s\n",
                rounds, card ? "sound card (SDL -> PulseAudio null sink, recorded by parec)" : file_path,
                latency_ms, PlaybackScheduler::k_send_ahead_ms, static_cast<unsigned long long>(late),
                static_cast<unsigned long long>(stale), hog_how);
    if (card) {
        const std::vector<float> left = bench::read_left_channel(recording_path.c_str(), 0);
        double search_from = 0;
        for (const ModeResult& mode : modes) {
            report_card(mode, left, reference, search_from);
        }
    } else {
        const std::vector<float> left = bench::read_left_channel(file_path);
        for (const ModeResult& mode : modes) {
            report_file(mode, left, reference, first_frame_ms, latency_ms);
        }
    }
    return 0;
}
