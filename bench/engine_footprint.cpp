// What the embedded synthesizer costs: the time from its construction to "ready", the process's resident
// memory after that and after a melody on each of the menu's seven instruments, and the render thread's
// CPU time for a minute of output with nothing sounding (rendered offline, so the figure is the render
// path's own cost, as a share of one core at real time). The synthesizer holds the instrument in use, as
// in the programs; each instrument's melody starts once it is in memory, as the programs' device waits
// for it, and the longest of those waits is reported. --every holds every menu program from the start, as
// the synthesizer did before it held only the instrument in use.
// Usage: bench_engine_footprint [--every] [soundfont path]

#include "sound/audio_engine.h"
#include "sound/instrument_files.h"
#include "sound/synth_fluidsynth.h"
#include "tests/support/manual_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace klangor;

namespace {

constexpr int k_rate = 48000;
constexpr std::uint32_t k_origin_ms = 1000;

// A figure of /proc/self/status in KiB: "VmRSS:" (resident now) or "VmHWM:" (the most ever resident).
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(field.size()));
        }
    }
    return -1;
}

long resident_kib() {
    return status_kib("VmRSS:");
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void send(AudioEngine& engine, int source, std::uint32_t time_ms, std::uint32_t message) {
    EngineCommand command;
    command.source = static_cast<std::uint8_t>(source);
    command.time_ms = time_ms;
    command.message = message;
    engine.send(command);
}

// Renders `ms` of output by hand, in blocks of 256 frames.
void render(AudioDriverManual& manual, int ms) {
    std::vector<float> block(2 * 256);
    for (long frames = static_cast<long>(ms) * k_rate / 1000; frames > 0; frames -= 256) {
        manual.render(block.data(), 256);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> paths = SynthFluidsynth::default_soundfont_paths();
    SynthFluidsynth::Holding holding = SynthFluidsynth::Holding::in_use;
    for (int arg = 1; arg < argc; ++arg) {
        if (std::strcmp(argv[arg], "--every") == 0) {
            holding = SynthFluidsynth::Holding::every;
        } else {
            paths = {argv[arg]};
        }
    }
    const long before_kib = resident_kib();
    AudioEngine engine(k_rate);
    const auto started = std::chrono::steady_clock::now();
    auto owned = std::make_unique<SynthFluidsynth>(k_rate, paths, SynthFluidsynth::Loading::at_once,
                                                   SynthFluidsynth::instrument_programs(),
                                                   SynthFluidsynth::program_notes(), holding);
    SynthFluidsynth& synth = *owned;
    const int source = engine.add_source(std::move(owned));
    synth.wait_until_loaded(std::chrono::minutes(5));
    const double ready_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (synth.state() != SynthFluidsynth::State::ready) {
        std::printf("no soundfont could be loaded\n");
        return 1;
    }
    const long ready_kib = resident_kib();
    AudioDriverManual& manual = start_manual_output(engine, k_origin_ms);

    // A minute with nothing sounding.
    const double idle_start = thread_cpu_seconds();
    render(manual, 60000);
    const double idle_cpu = thread_cpu_seconds() - idle_start;

    // A melody of eight tones on each instrument, 250 ms apart, 10 ms after its program change.
    std::uint32_t time_ms = k_origin_ms + 60000;
    double longest_wait_ms = 0.0;
    for (const Instrument& instrument : k_instruments) {
        send(engine, source, time_ms, 0xC0U + static_cast<std::uint32_t>(instrument.program) * 256U);
        render(manual, 10);
        time_ms += 10;
        const auto asked = std::chrono::steady_clock::now();
        synth.wait_until_holding(instrument.program, std::chrono::seconds(30));
        longest_wait_ms = std::max(
            longest_wait_ms,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        for (int tone = 0; tone < 8; ++tone) {
            send(engine, source, time_ms, 0x730090U + static_cast<std::uint32_t>(60 + 2 * tone) * 256U);
            send(engine, source, time_ms + 200, 0x007BB0U);
            time_ms += 250;
        }
        render(manual, 2000);
    }
    const long played_kib = resident_kib();

    std::printf("soundfont: %s\n", synth.soundfont_path().c_str());
    std::printf("held: %s\n",
                holding == SynthFluidsynth::Holding::every ? "every menu program" : "the instrument in use");
    std::printf("construction to ready: %.0f ms\n", ready_ms);
    std::printf("resident memory: %ld KiB before, %ld KiB when ready, %ld KiB after the seven instruments\n",
                before_kib, ready_kib, played_kib);
    std::printf("synthesizer's share: %.1f MiB when ready, %.1f MiB after the seven instruments\n",
                (ready_kib - before_kib) / 1024.0, (played_kib - before_kib) / 1024.0);
    std::printf("most resident at any time: %ld KiB\n", status_kib("VmHWM:"));
    std::printf("longest wait for an instrument after its program change: %.0f ms\n", longest_wait_ms);
    std::printf("tones dropped before their instrument was in memory: %llu\n",
                static_cast<unsigned long long>(synth.tones_before_instrument()));
    std::printf("render CPU for 60 s of idle output: %.3f s = %.3f %% of one core at real time\n", idle_cpu,
                100.0 * idle_cpu / 60.0);
    return 0;
}
