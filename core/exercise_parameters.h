#pragma once

#include "core/colour.h"

#include <array>
#include <cstdint>
#include <string>

namespace klangor {

// The values every part of the exercise reads and the adult changes while the program runs:
// tempo, tone-to-pause ratio, colours, sound mode, instrument and the pitch table. GUI thread only.
struct ExerciseParameters {
    double tempo = 1000.0;      // ms, length of one beat (200..1800)
    double half_tempo = 500.0;  // ms, tempo * 0.5
    double articulation = 0.55; // fraction of a note's duration during which its tone sounds (0.30..0.80)
    Colour background_colour = colours::navy;
    Colour flash_colour = colours::blue;
    Colour note_colour = colours::lime;
    Colour highlight_colour = colours::yellow;
    bool midi_mode = true;                      // true: MIDI device; false: WAV voice
    std::string instrument_file = "piano.wav";  // relative to the program's folder
    std::array<std::int32_t, 6> pitch_levels{}; // lowest first; use pitch_level(1..6)
    std::int32_t loud_code = 1;
    std::int32_t soft_code = 2;
    std::int32_t rest_code = 0;

    // Level 1..6 of the pitch table, level 1 the lowest.
    std::int32_t pitch_level(int level) const;

    // Sets tempo and its half together (ms).
    void set_tempo(double tempo_ms);

    // Takes over the four colours of a scheme.
    void apply_scheme(const ColourScheme& scheme);

    // Fills the pitch table and the three codes for the current sound mode.
    void MaaritaKorkeudet();
};

// Pitch tables of the two sound modes: MIDI key numbers, and playback rates in Hz for the WAV voice.
constexpr std::array<std::int32_t, 6> k_midi_pitch_levels{50, 52, 54, 56, 58, 60};
constexpr std::array<std::int32_t, 6> k_wav_pitch_levels{26200, 29300, 32900, 34600, 38800, 44100};

// The start-up values of trainer 1 (navy scheme, articulation 0.55) and trainer 2 (green, 0.6).
ExerciseParameters trainer1_defaults();
ExerciseParameters trainer2_defaults();

} // namespace klangor
