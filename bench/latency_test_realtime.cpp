// The latency test end to end in real time: the dialog's 16 clicks go through the embedded synthesizer
// to a WAV file paced like a sound card; the onsets are then found in the file, and space-bar events
// stamped 190 ms after them are handed to the dialog. It must report +190 ms within 2 ms.
//   QT_QPA_PLATFORM=offscreen KLANGOR_AUDIO_OUT=/tmp/latenztest.wav build/bench/bench_latency_test_realtime
#include "bench/onset_matching.h"
#include "platform/clock_steady.h"
#include "platform/event_pump_qt.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_engine.h"
#include "sound/synth_fluidsynth.h"
#include "widgets/latency_test_dialog.h"

#include <QApplication>
#include <QKeyEvent>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace klangor;

namespace {

constexpr int k_rate = AudioEngine::k_default_sample_rate;
constexpr int k_key = 60;
constexpr std::uint32_t k_note_on = 0x640090 | (k_key << 8); // velocity 100
constexpr std::uint32_t k_note_off = 0x000080 | (k_key << 8);
constexpr std::uint32_t k_click_ms = 80;
constexpr std::int32_t k_tap_delay_ms = 190;

EngineCommand midi(std::uint32_t time_ms, std::uint32_t message) {
    EngineCommand command;
    command.time_ms = time_ms;
    command.message = message;
    return command;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const char* setting = std::getenv("KLANGOR_AUDIO_OUT");
    const std::string path = setting != nullptr && std::string(setting).ends_with(".wav")
                                 ? setting
                                 : "/tmp/klangor_latency_test.wav";
    ClockSteady clock;
    AudioEngine engine(k_rate);
    auto synth = std::make_unique<SynthFluidsynth>(k_rate);
    SynthFluidsynth* synth_view = synth.get();
    engine.add_source(std::move(synth));
    if (!synth_view->wait_until_loaded(std::chrono::seconds(60)) ||
        synth_view->state() != SynthFluidsynth::State::ready) {
        std::fprintf(stderr, "no soundfont\n");
        return 1;
    }
    auto owned_driver = std::make_unique<AudioDriverPaced>(k_rate, clock, path);
    AudioDriverPaced* driver = owned_driver.get();
    if (!engine.start(std::move(owned_driver))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const double latency_ms = engine.latency_ms();

    // The wiring the programs use: each click stamped with its due time, heard after the output's latency.
    auto play_click = [&](std::uint32_t due_ms) {
        engine.send(midi(due_ms, k_note_on));
        engine.send(midi(due_ms + k_click_ms, k_note_off));
        return due_ms + static_cast<std::uint32_t>(std::lround(latency_ms));
    };
    EventPumpQt pump(clock);
    LatencyTestDialog dialog(clock, pump, play_click, 0, nullptr, [](const QKeyEvent& event) {
        return static_cast<std::uint32_t>(event.timestamp());
    });
    dialog.show();
    dialog.start_run();
    const std::uint32_t last_heard = dialog.heard_onsets().back();
    // No event processing while the clicks play, so the dialog's own end-of-run timer waits for us.
    while (static_cast<std::int32_t>(clock.time_ms() - (last_heard + 300)) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::uint32_t first_frame_ms = driver->first_frame_ms();
    engine.stop();

    const std::vector<float> left = bench::read_left_channel(path.c_str());
    const std::vector<float> reference = bench::reference_onset(k_rate, k_key, 100);
    int found = 0;
    double worst_claim_error_ms = 0.0;
    for (const std::uint32_t heard : dialog.heard_onsets()) {
        const double expected = static_cast<std::int32_t>(heard - first_frame_ms) * k_rate / 1000.0;
        const auto frame = bench::find_tone_start(left, reference, expected, k_rate / 20);
        if (!frame) {
            continue;
        }
        ++found;
        const double onset_ms = first_frame_ms + *frame * 1000.0 / k_rate;
        worst_claim_error_ms = std::max(worst_claim_error_ms, std::abs(onset_ms - heard));
        QKeyEvent tap(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        tap.setTimestamp(static_cast<quint64>(std::lround(onset_ms)) + k_tap_delay_ms);
        QApplication::sendEvent(&dialog, &tap);
    }
    dialog.finish_run();

    std::printf("file %s, output latency %.3f ms, %d of 16 clicks found in the file\n", path.c_str(),
                latency_ms, found);
    std::printf("heard onsets the dialog was told vs the file: worst difference %.3f ms\n",
                worst_claim_error_ms);
    std::printf("taps %d ms after the file's onsets; the dialog says: %s\n", k_tap_delay_ms,
                dialog.status_text().toStdString().c_str());
    const bool within = std::abs(dialog.compensation_ms() - k_tap_delay_ms) <= 2;
    std::printf("%s: %+d ms, goal +190 ms within 2 ms\n", within ? "PASS" : "FAIL", dialog.compensation_ms());
    return within ? 0 : 1;
}
