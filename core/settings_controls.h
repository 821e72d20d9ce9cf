#pragma once

#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/playback_scheduler.h"
#include "core/score.h"
#include "core/smiley_board.h"

#include <functional>

namespace klangor {

// What the settings panel's controls do: colour swatches, tempo and articulation bars, reset.
// GUI thread only.
class SettingsControls {
public:
    // `preview` writes and draws the trainer's preview patterns after an articulation change;
    // `view_changed` asks the window to repaint.
    SettingsControls(ExerciseParameters& parameters, ExerciseScreen& screen, const PlaybackState& playback,
                     Score& score, SmileyBoard& board, std::function<void()> preview,
                     std::function<void()> view_changed);

    static constexpr int k_tempo_min = 200;
    static constexpr int k_tempo_max = 1800;
    static constexpr int k_articulation_min = 30;
    static constexpr int k_articulation_max = 80;

    // A swatch click (Panel2Click .. Panel5Click); refused while a pattern plays.
    void choose_scheme(SchemeId scheme);
    // Tempo bar moved to `position` (200..1800): tempo = 2000 - position.
    void ScrollBar1Change(int position);
    // Articulation bar moved to `position` (30..80): articulation = position / 100, then the preview.
    void ScrollBar2Change(int position);
    // Clears score and smiley board.
    void nollaa_peli();

private:
    void changed() const;

    ExerciseParameters& parameters_;
    ExerciseScreen& screen_;
    const PlaybackState& playback_;
    Score& score_;
    SmileyBoard& board_;
    std::function<void()> preview_;
    std::function<void()> view_changed_;
};

} // namespace klangor
