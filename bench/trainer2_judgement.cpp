// klangor2's judgement end to end in real time: the window plays task 22 (three beat notes) through
// the embedded synthesizer, and space-bar events stamped at planned offsets around the response
// window's two bounds reach it 0 to 30 ms after they happened. Afterwards the onsets are found in what
// was heard, the bounds are placed on them (the opening 0.7 of the penultimate tone after its onset, the
// closing where the last tone stops) and every judgement is compared with the press's place between
// those bounds. What was heard:
//   file   - a WAV file paced like a sound card (KLANGOR_AUDIO_OUT=<file>.wav, else a file in /tmp);
//   server - with --server, the sound card output into a private PulseAudio null sink whose monitor is
//            recorded; a frame is heard as the sink plays it, a sink block after its chunk arrived (the
//            fastest arrival near it).
//   QT_QPA_PLATFORM=offscreen build/bench/bench_trainer2_judgement [--server]
#include "bench/arrival_recording.h"
#include "bench/onset_matching.h"
#include "core/wav_tones.h"
#include "platform/clock_steady.h"
#include "platform/event_pump_qt.h"
#include "platform/midi_messages.h"
#include "sound/audio_driver_card.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_engine.h"
#include "sound/midi_system_default.h"
#include "sound/synth_fluidsynth.h"
#include "trainer2/main_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace klangor;

namespace {

constexpr int k_rate = AudioEngine::k_default_sample_rate;
constexpr int k_task = 22;
constexpr int k_last_key = 56; // level 4, the penultimate and the last tone of task 22
// The window system's clock runs this far ahead of the program's.
constexpr std::uint64_t k_stamp_offset = 7'000'000;
// Where the playback loop starts after the start key, and when the plan for the press is made then.
constexpr std::uint32_t k_plan_after_ms = 3500;
// The dues of task 22 at tempo 1000 from the loop's start, and the articulated length of a beat.
constexpr std::uint32_t k_penultimate_due = 1001;
constexpr std::uint32_t k_last_due = 2002;
constexpr double k_opens_after_ms = 700.0;
constexpr double k_stops_after_ms = 601.0;

constexpr std::array<int, 12> k_offsets_ms{-20, -10, -5, -2, -1, 0, 1, 2, 5, 10, 20, 60};
constexpr std::array<std::uint32_t, 4> k_delivery_delays_ms{0, 7, 15, 30};

// Every run plays the same task.
class FixedTask final : public RandomSource {
public:
    int uniform(int /*low*/, int /*high*/) override { return k_task; }
};

struct Planned {
    bool at_opening; // around the opening bound, or else the closing one
    int offset_ms;   // from the claimed bound
    std::uint32_t loop_start = 0;
    std::uint32_t press = 0;
    double latency_ms = 0.0; // the output latency this run was heard with
};

void send_key(QWidget& window, std::uint32_t happened_at) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    press.setTimestamp(happened_at + k_stamp_offset);
    QCoreApplication::sendEvent(&window, &press);
}

// A mouse move handed over as it happens: the steady stream of input a window system delivers.
void send_move(QWidget& window, const Clock& clock) {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    move.setTimestamp(clock.time_ms() + k_stamp_offset);
    QCoreApplication::sendEvent(&window, &move);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool server = argc > 1 && std::string(argv[1]) == "--server";
    const char* setting = std::getenv("KLANGOR_AUDIO_OUT");
    const std::string path = setting != nullptr && std::string(setting).ends_with(".wav")
                                 ? setting
                                 : "/tmp/klangor2_judgement.wav";
    std::string folder = "/tmp/klangor_judgement_XXXXXX";
    if (server && mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::unique_ptr<bench::MonitorRecording> monitor;
    if (server) {
        monitor = std::make_unique<bench::MonitorRecording>(folder, k_rate);
        if (!monitor->ok()) {
            std::fprintf(stderr, "no PulseAudio null sink (install pulseaudio and pulseaudio-utils)\n");
            return 1;
        }
    }
    // The program's clock on the steady clock the recording's arrivals are stamped with.
    const double before_clock_s = bench::steady_now_s();
    ClockSteady clock;
    const double clock_origin_s = (before_clock_s + bench::steady_now_s()) / 2.0;
    EventPumpQt pump(clock);
    AudioEngine engine(k_rate);
    auto synth = std::make_unique<SynthFluidsynth>(k_rate);
    SynthFluidsynth* synth_view = synth.get();
    const int synth_source = engine.add_source(std::move(synth));
    if (!synth_view->wait_until_loaded(std::chrono::seconds(60)) ||
        synth_view->state() != SynthFluidsynth::State::ready) {
        std::fprintf(stderr, "no soundfont\n");
        return 1;
    }
    AudioDriverPaced* paced = nullptr;
    std::unique_ptr<AudioDriver> owned_driver;
    if (server) {
        owned_driver = std::make_unique<AudioDriverCard>(AudioDriverCard::system_ways(k_rate, clock));
    } else {
        auto file_driver = std::make_unique<AudioDriverPaced>(k_rate, clock, path);
        paced = file_driver.get();
        owned_driver = std::move(file_driver);
    }
    if (!engine.start(std::move(owned_driver))) {
        std::fprintf(stderr, server ? "no sound server output\n" : "cannot write %s\n", path.c_str());
        return 1;
    }
    if (monitor) {
        monitor->start();
    }
    MidiSystemDefault midi_system(engine, synth_source, clock, nullptr);
    FixedTask random;
    WavTonesSilent wav;
    trainer2::MainWindow window(600, {.clock = clock,
                                      .pump = pump,
                                      .random = random,
                                      .midi_system = midi_system,
                                      .audio_notice = {},
                                      .wav_tones = wav,
                                      .quit = [] {},
                                      .output_latency_ms = [&engine] { return engine.latency_ms(); },
                                      // as in the program: after running dry the output grows between runs
                                      .between_patterns = [&engine] { engine.grow_between_patterns(); }});
    window.show();

    std::vector<Planned> plans;
    for (const bool at_opening : {true, false}) {
        for (const int offset : k_offsets_ms) {
            plans.push_back({at_opening, offset});
        }
    }
    std::size_t run = 0;
    for (Planned& plan : plans) {
        const std::uint32_t delay = k_delivery_delays_ms.at(run++ % k_delivery_delays_ms.size());
        QTimer::singleShot(std::chrono::milliseconds(k_plan_after_ms), Qt::PreciseTimer, &window, [&, delay] {
            send_move(window, clock);
            plan.loop_start = window.playback().tone_start_time; // the first tone's due: the loop's start
            // The output grows only before a run starts, so this is the latency the run is heard with.
            plan.latency_ms = engine.latency_ms();
            const double latency_ms = plan.latency_ms;
            const double bound = plan.at_opening
                                     ? plan.loop_start + k_penultimate_due + latency_ms + k_opens_after_ms
                                     : plan.loop_start + k_last_due + latency_ms + k_stops_after_ms;
            plan.press = static_cast<std::uint32_t>(std::lround(bound + plan.offset_ms));
            const auto wait = static_cast<std::int32_t>(plan.press + delay - clock.time_ms());
            QTimer::singleShot(std::chrono::milliseconds(std::max(wait, 0)), Qt::PreciseTimer, &window,
                               [&window, &plan] { send_key(window, plan.press); });
        });
        send_move(window, clock);
        send_key(window, clock.time_ms()); // starts the run and returns once it has been scored
    }
    pump.wait_without_input(clock.tick_count() + 500);
    const std::uint32_t first_frame_ms = paced != nullptr ? paced->first_frame_ms() : 0;
    const auto late_commands = engine.late_command_count();
    const std::string output_name = engine.output_summary();
    engine.stop();
    if (monitor) {
        monitor->stop();
    }

    const std::vector<float> left =
        monitor ? monitor->left_channel() : bench::read_left_channel(path.c_str());
    const std::vector<float> reference = bench::reference_onset(k_rate, k_last_key, midi::k_level_velocity);
    const std::vector<trainer2::JudgedPress>& judged = window.judged_presses();
    if (judged.size() != plans.size() || reference.empty()) {
        std::fprintf(stderr, "%zu presses judged of %zu planned\n", judged.size(), plans.size());
        return 1;
    }
    // The onset of the tone due at `due`, on the program's clock, found near where it is claimed heard.
    auto file_onset = [&](std::uint32_t due, double latency_ms) -> std::optional<double> {
        const double expected =
            (static_cast<std::int32_t>(due - first_frame_ms) + latency_ms) * k_rate / 1000.0;
        const auto frame = bench::find_tone_start(left, reference, expected, k_rate / 20);
        if (!frame) {
            return std::nullopt;
        }
        return first_frame_ms + *frame * 1000.0 / k_rate;
    };
    auto server_onset = [&](std::uint32_t due, double latency_ms) -> std::optional<double> {
        const double claimed_s = clock_origin_s + (due + latency_ms) / 1000.0;
        const std::optional<double> expected =
            monitor->arrivals().frame_at(claimed_s, monitor->sink_lead_frames());
        if (!expected) {
            return std::nullopt;
        }
        const auto frame = bench::find_tone_start(left, reference, *expected, k_rate / 20);
        if (!frame) {
            return std::nullopt;
        }
        const std::optional<double> heard_s =
            monitor->arrivals().heard_s(*frame, monitor->sink_lead_frames());
        if (!heard_s) {
            return std::nullopt;
        }
        return (*heard_s - clock_origin_s) * 1000.0;
    };
    auto onset = [&](std::uint32_t due, double latency_ms) {
        return monitor ? server_onset(due, latency_ms) : file_onset(due, latency_ms);
    };

    if (monitor) {
        std::printf(
            "sound server (%s at the end, PulseAudio null sink), output latency %.3f ms at the start, "
            "%zu runs of task %d\n",
            output_name.c_str(), plans.front().latency_ms, plans.size(), k_task);
    } else {
        std::printf("file %s, output latency %.3f ms, %zu runs of task %d\n", path.c_str(),
                    plans.front().latency_ms, plans.size(), k_task);
    }
    std::printf("%-8s %7s %9s %11s %9s %7s %6s\n", "bound", "planned", "from heard", "heard error", "judged",
                "agrees", "latency");
    int disagreements_clear = 0;
    int disagreements_near = 0;
    double worst_onset_error_ms = 0.0;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Planned& plan = plans[i];
        const double latency_ms = plan.latency_ms;
        const auto penultimate = onset(plan.loop_start + k_penultimate_due, latency_ms);
        const auto last = onset(plan.loop_start + k_last_due, latency_ms);
        if (!penultimate || !last) {
            std::printf("run %zu: onsets not found in what was heard\n", i);
            ++disagreements_clear;
            continue;
        }
        const double claimed_last = plan.loop_start + k_last_due + latency_ms;
        worst_onset_error_ms =
            std::max({worst_onset_error_ms, std::abs(*last - claimed_last),
                      std::abs(*penultimate - (plan.loop_start + k_penultimate_due + latency_ms))});
        const double opens = *penultimate + k_opens_after_ms;
        const double closes = *last + k_stops_after_ms;
        const double press = plan.press;
        const bool inside = press > opens && press < closes;
        const double from_bound = plan.at_opening ? press - opens : press - closes;
        const bool agrees = inside == judged[i].on_time;
        if (!agrees) {
            (std::abs(from_bound) >= 1.0 ? disagreements_clear : disagreements_near) += 1;
        }
        std::printf("%-8s %+7d %+9.3f %+11.3f %9s %7s %6.1f\n", plan.at_opening ? "opening" : "closing",
                    plan.offset_ms, from_bound, *last - claimed_last, judged[i].on_time ? "on time" : "miss",
                    agrees ? "yes" : "NO", latency_ms);
    }
    std::printf("heard onsets the window placed its bounds on vs what was heard: worst difference %.3f ms\n",
                worst_onset_error_ms);
    std::printf("commands that reached the engine after their time: %llu\n",
                static_cast<unsigned long long>(late_commands));
    std::printf("disagreements: %d with the press 1 ms or more from a bound, %d closer\n",
                disagreements_clear, disagreements_near);
    std::printf("%s: goal 0 disagreements 1 ms or more from a bound\n",
                disagreements_clear == 0 ? "PASS" : "FAIL");
    return disagreements_clear == 0 ? 0 : 1;
}
