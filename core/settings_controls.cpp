/*
 * Turns each settings control into a change of the shared parameters, the window colour, the score
 * or the smiley board. Most handlers then call changed(), which asks for a repaint only when
 * view_changed was given. The tempo bar does not.
 */
#include "core/settings_controls.h"

namespace klangor {

SettingsControls::SettingsControls(ExerciseParameters& parameters, ExerciseScreen& screen,
                                   const PlaybackState& playback, Score& score, SmileyBoard& board,
                                   std::function<void()> preview, std::function<void()> view_changed)
    : parameters_(parameters), screen_(screen), playback_(playback), score_(score), board_(board),
      preview_(std::move(preview)), view_changed_(std::move(view_changed)) {}

void SettingsControls::changed() const {
    if (view_changed_) {
        view_changed_();
    }
}

void SettingsControls::choose_scheme(SchemeId scheme) {
    // While a pattern plays the click is ignored, with no repaint.
    if (playback_.playing) {
        return;
    }
    const ColourScheme& chosen = colour_scheme(scheme);
    screen_.window_colour = chosen.background;
    parameters_.apply_scheme(chosen);
    changed();
}

void SettingsControls::ScrollBar1Change(int position) {
    // The bar is inverted: position 200 gives 1800, position 1800 gives 200.
    parameters_.set_tempo(2000 - position);
}

void SettingsControls::ScrollBar2Change(int position) {
    // Position 55 gives 0.55. The preview is written before the repaint, so the repaint shows it.
    parameters_.articulation = position * 0.01;
    if (preview_) {
        preview_();
    }
    changed();
}

void SettingsControls::nollaa_peli() {
    board_.clear();
    score_.reset();
    changed();
}

} // namespace klangor
