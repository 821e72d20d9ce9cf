/*
 * Fills in ExerciseParameters: derived fields stay in step with their source, a scheme's colours
 * are copied in, and both trainers' defaults come from one helper.
 */
#include "core/exercise_parameters.h"

#include <cassert>

namespace klangor {

std::int32_t ExerciseParameters::pitch_level(int level) const {
    // Levels 1..6 map to table entries 0..5; with asserts off, at() throws on any other level.
    assert(level >= 1 && level <= 6);
    return pitch_levels.at(static_cast<std::size_t>(level - 1));
}

void ExerciseParameters::set_tempo(double tempo_ms) {
    tempo = tempo_ms;
    // half_tempo follows tempo, e.g. 1000 ms gives 500.
    half_tempo = tempo_ms * 0.5;
}

void ExerciseParameters::apply_scheme(const ColourScheme& scheme) {
    background_colour = scheme.background;
    flash_colour = scheme.flash;
    note_colour = scheme.note;
    highlight_colour = scheme.highlight;
}

void ExerciseParameters::MaaritaKorkeudet() {
    loud_code = 1;
    soft_code = 2;
    rest_code = 0;
    pitch_levels = midi_mode ? k_midi_pitch_levels : k_wav_pitch_levels;
}

namespace {

ExerciseParameters defaults_with(SchemeId scheme, double articulation) {
    ExerciseParameters parameters;
    parameters.set_tempo(1000.0);
    parameters.articulation = articulation;
    parameters.apply_scheme(colour_scheme(scheme));
    // Set before MaaritaKorkeudet, which reads midi_mode to choose k_midi_pitch_levels.
    parameters.midi_mode = true;
    parameters.instrument_file = "piano.wav";
    parameters.MaaritaKorkeudet();
    return parameters;
}

} // namespace

ExerciseParameters trainer1_defaults() {
    return defaults_with(SchemeId::navy, 0.55);
}
ExerciseParameters trainer2_defaults() {
    return defaults_with(SchemeId::green, 0.6);
}

} // namespace klangor
