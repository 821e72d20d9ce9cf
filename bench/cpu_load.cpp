// Process CPU time per second of audio with the embedded synthesizer playing through a real-time paced
// output: idle, and while a melody plays. Usage: bench_cpu_load [seconds per phase] [output: file.wav or
// none]

#include "platform/clock_steady.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_engine.h"
#include "sound/synth_fluidsynth.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

using namespace klangor;

namespace {

// Process CPU time in seconds with user and system kept apart; percent_since reuses the same pair
// to hold percentages of one core.
struct CpuSeconds {
    double user = 0.0;
    double system = 0.0;
};

// RUSAGE_SELF sums every thread of the process, so the engine's render thread and the
// synthesizer's threads count as well as the main thread.
CpuSeconds process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Joins the seconds and microseconds of a timeval: 2 s and 500000 µs give 2.5.
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// CPU used since `start` per second of wall time, in % of one core: user and system apart.
CpuSeconds percent_since(const CpuSeconds& start, double wall_seconds_passed) {
    // Both figures are CPU seconds used divided by wall seconds passed: 0.3 s of user time over 10
    // s of wall time gives 3 % of one core.
    const CpuSeconds now = process_cpu_seconds();
    return {100.0 * (now.user - start.user) / wall_seconds_passed,
            100.0 * (now.system - start.system) / wall_seconds_passed};
}

// The steady clock does not jump when the system time is set, so differences of two readings are
// true elapsed time.
double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Stamps the message with the clock's current time, so the engine treats it as due now.
void send(AudioEngine& engine, const ClockSteady& clock, std::uint32_t message) {
    EngineCommand command;
    command.time_ms = clock.time_ms();
    command.message = message;
    engine.send(command);
}

} // namespace

int main(int argc, char** argv) {
    const double phase_seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    // The word none becomes an empty path for the paced driver below; anything else is used as the
    // WAV path.
    const std::string output = argc > 2 ? argv[2] : "/tmp/klangor_cpu.wav";
    ClockSteady clock;
    AudioEngine engine;
    auto synth = std::make_unique<SynthFluidsynth>(engine.sample_rate());
    SynthFluidsynth* synth_view = synth.get();
    engine.add_source(std::move(synth));
    // Loading finishes before any phase is timed, so soundfont parsing never counts towards the
    // idle figure.
    synth_view->wait_until_loaded(std::chrono::seconds(60));
    engine.start(
        std::make_unique<AudioDriverPaced>(engine.sample_rate(), clock, output == "none" ? "" : output));
    // Half a second for the output to settle, so its start-up work falls outside the idle window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    CpuSeconds cpu_start = process_cpu_seconds();
    double wall_start = wall_seconds();
    // The main thread only sleeps here, so the CPU measured is what the render path costs with
    // nothing sounding.
    std::this_thread::sleep_for(std::chrono::duration<double>(phase_seconds));
    const CpuSeconds idle = percent_since(cpu_start, wall_seconds() - wall_start);

    // A melody like an exercise's: a tone every 300 ms, sounding 80 % of the time.
    const int keys[] = {60, 64, 67, 72, 67, 64, 62, 65, 69, 71};
    cpu_start = process_cpu_seconds();
    wall_start = wall_seconds();
    // The loop checks wall time only at the start of each 300 ms step, so the last step can run
    // past the phase; the wall time is read afterwards and includes it.
    for (int step = 0; wall_seconds() - wall_start < phase_seconds; ++step) {
        const auto key = static_cast<std::uint32_t>(keys[step % 10]);
        // MIDI packed low byte first: status 0x90, then the key, then velocity 0x64 (100). Key 60
        // gives 0x643C90; the note-off below uses status 0x80 with velocity 0.
        send(engine, clock, 0x640090U | (key << 8));
        std::this_thread::sleep_for(std::chrono::milliseconds(240));
        send(engine, clock, 0x000080U | (key << 8));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    const CpuSeconds melody = percent_since(cpu_start, wall_seconds() - wall_start);
    // Stopping comes after both readings, so teardown is not counted.
    engine.stop();

    std::printf("output %s, soundfont %s, %.1f s per phase\n", output.c_str(),
                synth_view->soundfont_path().c_str(), phase_seconds);
    for (const auto& [name, cpu] : {std::pair{"idle:  ", idle}, std::pair{"melody:", melody}}) {
        std::printf(
            "process CPU per second of audio, %s %.2f %% of one core (user %.2f %%, system %.2f %%)\n", name,
            cpu.user + cpu.system, cpu.user, cpu.system);
    }
    return 0;
}
