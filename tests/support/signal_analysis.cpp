/*
 * Measures rendered sound. Pitch estimation finds the strongest autocorrelation lag between 2 kHz
 * and 50 Hz periods and sharpens it with parabolic interpolation. It then hands that rough value
 * to a Goertzel scan over a Hann-windowed copy, which settles on the exact partial. peak_level
 * guards the estimate against silence, while find_onset and left_channel locate or prepare the
 * samples the tests compare. No state is kept between calls.
 */
#include "tests/support/signal_analysis.h"

#include <algorithm>
#include <cmath>

namespace klangor {

std::vector<float> left_channel(std::span<const float> interleaved) {
    // Frame i takes element 2i, and an odd trailing element is dropped, so 5 values give 2 frames.
    std::vector<float> mono(interleaved.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = interleaved[2 * i];
    }
    return mono;
}

namespace {

// The frequency of the strongest partial within 6 % of `rough_hz`, from a Hann-windowed spectrum scanned
// in steps of 0.05 Hz. Autocorrelation alone is pulled off by the slightly stretched partials of a piano.
double refine_pitch_hz(std::span<const float> mono, int sample_rate, double rough_hz) {
    constexpr double k_pi = 3.14159265358979323846;
    const std::size_t count = mono.size();
    std::vector<double> windowed(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Hann window, zero at both ends, so the edges of the excerpt do not smear power into
        // neighbouring frequencies.
        windowed[i] = mono[i] * (0.5 - 0.5 * std::cos(2.0 * k_pi * static_cast<double>(i) / (count - 1)));
    }
    double best_hz = rough_hz;
    double best_power = -1.0;
    // At a rough 479 Hz the scan covers about 450 to 508 Hz, roughly 1150 Goertzel passes over the
    // whole window.
    for (double hz = rough_hz * 0.94; hz <= rough_hz * 1.06; hz += 0.05) {
        // Goertzel recurrence: the power of one frequency without a full transform.
        const double coefficient = 2.0 * std::cos(2.0 * k_pi * hz / sample_rate);
        double previous = 0.0;
        double before_previous = 0.0;
        for (double sample : windowed) {
            const double current = sample + coefficient * previous - before_previous;
            before_previous = previous;
            previous = current;
        }
        // Squared magnitude at hz, taken from the last two states of the recurrence.
        const double power = previous * previous + before_previous * before_previous -
                             coefficient * previous * before_previous;
        if (power > best_power) {
            best_power = power;
            best_hz = hz;
        }
    }
    return best_hz;
}

} // namespace

std::optional<double> estimate_pitch_hz(std::span<const float> mono, int sample_rate) {
    // At 48000 Hz the lags run from 24 (2 kHz) to 960 (50 Hz), so at least 1920 samples are
    // needed.
    const auto shortest_lag = static_cast<std::size_t>(sample_rate / 2000);
    const auto longest_lag = static_cast<std::size_t>(sample_rate / 50);
    if (mono.size() < 2 * longest_lag || peak_level(mono) <= 0.0F) {
        return std::nullopt;
    }
    // Every lag up to longest_lag + 1 reads inside mono, because i + lag tops out at mono.size() -
    // 1.
    const std::size_t window = mono.size() - longest_lag - 1;
    auto correlation = [&](std::size_t lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i < window; ++i) {
            sum += static_cast<double>(mono[i]) * mono[i + lag];
        }
        return sum;
    };
    // Indices below shortest_lag stay 0. The extra slot holds lag longest_lag + 1, so the peak
    // test can read the right neighbour of longest_lag.
    std::vector<double> values(longest_lag + 2, 0.0);
    for (std::size_t lag = shortest_lag; lag <= longest_lag + 1; ++lag) {
        values[lag] = correlation(lag);
    }
    const double energy = correlation(0);
    const double best =
        *std::max_element(values.begin() + static_cast<std::ptrdiff_t>(shortest_lag), values.end());
    // The zero-lag correlation is the window's energy; a best lag below 30 % of it counts as not
    // periodic.
    if (best < 0.3 * energy) {
        return std::nullopt;
    }
    // The first local maximum close to the best one is the period; later ones are its multiples.
    for (std::size_t lag = shortest_lag + 1; lag <= longest_lag; ++lag) {
        const bool is_peak = values[lag] >= values[lag - 1] && values[lag] >= values[lag + 1];
        if (is_peak && values[lag] >= 0.9 * best) {
            // Parabolic interpolation between the neighbours gives a fraction of a sample.
            const double left = values[lag - 1];
            const double centre = values[lag];
            const double right = values[lag + 1];
            const double denominator = left - 2.0 * centre + right;
            // Vertex of the parabola through the three values. For example, lag 100 with shift 0.2
            // gives 48000 / 100.2 ≈ 479.04 Hz at 48 kHz. A flat triple keeps the whole lag.
            const double shift = denominator != 0.0 ? 0.5 * (left - right) / denominator : 0.0;
            return refine_pitch_hz(mono, sample_rate, sample_rate / (static_cast<double>(lag) + shift));
        }
    }
    // Reached when no local maximum within the range comes up to 90 % of the best value.
    return std::nullopt;
}

std::optional<std::size_t> find_onset(std::span<const float> mono, float threshold, std::size_t from) {
    for (std::size_t i = from; i < mono.size(); ++i) {
        // Strictly greater, so a sample equal to threshold is no onset; a from at or past the end
        // finds nothing.
        if (std::abs(mono[i]) > threshold) {
            return i;
        }
    }
    return std::nullopt;
}

float peak_level(std::span<const float> samples) {
    // An empty span gives 0, which estimate_pitch_hz treats as silence.
    float peak = 0.0F;
    for (float sample : samples) {
        peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

} // namespace klangor
