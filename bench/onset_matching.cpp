/*
 * Makes a short reference of a tone's attack by rendering the embedded synthesizer offline, then
 * finds that attack in recorded audio by sliding the reference over a window around an expected
 * frame and keeping the best normalized correlation. read_left_channel turns a 16-bit stereo file
 * into left-channel floats for that search, and percentile summarizes the resulting errors. The
 * reference has to be rendered at the recording's sample rate, key, velocity and program. Both
 * matching functions locate the onset through k_reference_before frames of lead-in within
 * k_reference_frames.
 */
#include "bench/onset_matching.h"

#include "sound/audio_driver_manual.h"
#include "sound/audio_engine.h"
#include "sound/synth_fluidsynth.h"
#include "tests/support/signal_analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>

namespace klangor::bench {

// The tone's first 4 ms rendered offline with its onset exactly at k_reference_before.
std::vector<float> reference_onset(int sample_rate, int key, int velocity, int program) {
    // A private engine on a manual driver, so sound is produced only by the render call below and
    // not in real time.
    AudioEngine engine(sample_rate);
    auto synth = std::make_unique<SynthFluidsynth>(sample_rate);
    SynthFluidsynth* synth_view = synth.get();
    engine.add_source(std::move(synth));
    auto owned_driver = std::make_unique<AudioDriverManual>(sample_rate, 0);
    AudioDriverManual& manual = *owned_driver;
    engine.start(std::move(owned_driver));
    if (!synth_view->wait_until_loaded(std::chrono::seconds(60)) ||
        synth_view->state() != SynthFluidsynth::State::ready) {
        // Empty when no soundfont is ready.
        return {};
    }
    // Sent before the note, so the tone is struck on the chosen program.
    EngineCommand program_change;
    program_change.message = 0xC0U | (static_cast<std::uint32_t>(program) << 8);
    engine.send(program_change);
    EngineCommand note_on;
    note_on.time_ms = 100;
    note_on.message =
        0x90U | (static_cast<std::uint32_t>(key) << 8) | (static_cast<std::uint32_t>(velocity) << 16);
    engine.send(note_on);
    // sample_rate floats hold sample_rate / 2 interleaved stereo frames, that is half a second.
    std::vector<float> stereo(static_cast<std::size_t>(sample_rate));
    manual.render(stereo.data(), sample_rate / 2);
    const std::vector<float> left = left_channel(stereo);
    // At 48000 Hz this is 4800 frames, 75 blocks of 64, so the onset lands on a block boundary.
    const int reference_start =
        sample_rate / 10; // 100 ms: a whole number of the synthesizer's 64-frame blocks
    // The slice starts k_reference_before frames ahead of the onset, so it carries a little
    // silence before the attack.
    const auto first = left.begin() + (reference_start - k_reference_before);
    return {first, first + k_reference_frames};
}

// The frame where the reference tone starts in `left`, searched within `radius` frames of `expected`:
// the best match of the tone's waveform, which the previous tone's fading tail hardly disturbs.
std::optional<double> find_tone_start(const std::vector<float>& left, const std::vector<float>& reference,
                                      double expected, int radius) {
    const auto centre = static_cast<long long>(std::llround(expected));
    double best_score = 0.0;
    std::optional<double> best;
    for (long long start = centre - radius; start <= centre + radius; ++start) {
        const long long first = start - k_reference_before;
        // Candidates whose window would run off either end of the file are skipped.
        if (first < 0 || first + k_reference_frames > static_cast<long long>(left.size())) {
            continue;
        }
        double product = 0.0;
        double energy = 0.0;
        for (int i = 0; i < k_reference_frames; ++i) {
            const double sample = left[static_cast<std::size_t>(first + i)];
            product += sample * reference[static_cast<std::size_t>(i)];
            energy += sample * sample;
        }
        // Divides by the candidate's energy only, so a loud passage cannot win by level alone. The
        // reference's own norm is the same for every candidate and leaves the ranking unchanged.
        // Silence scores 0 and never beats the starting best of 0, so nothing is returned when no
        // candidate correlates positively.
        const double score = energy > 0.0 ? product / std::sqrt(energy) : 0.0;
        // Strictly greater, so of equal scores the earliest start is kept.
        if (score > best_score) {
            best_score = score;
            best = static_cast<double>(start);
        }
    }
    return best;
}

// Skips header_bytes bytes, then reads interleaved 16-bit little-endian stereo, 4 bytes per frame,
// with the left sample in the first two bytes. A file that cannot be read gives an empty vector.
std::vector<float> read_left_channel(const char* path, std::size_t header_bytes) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> left;
    for (std::size_t at = header_bytes; at + 4 <= bytes.size(); at += 4) {
        const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
        left.push_back(sample / 32767.0F);
    }
    return left;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    // Index ceil(fraction·n) − 1 of the sorted values: for n = 50, 0.5 gives 24 (the 25th
    // smallest), while 0.99 and 1.0 both give 49, the largest.
    const auto index = static_cast<std::size_t>(std::ceil(fraction * values.size())) - 1;
    return values[std::min(index, values.size() - 1)];
}

} // namespace klangor::bench
