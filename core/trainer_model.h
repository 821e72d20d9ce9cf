#pragma once

#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/layout_grid.h"
#include "core/playback_scheduler.h"
#include "core/score.h"
#include "core/settings_controls.h"
#include "core/smiley_board.h"
#include "core/wav_tones.h"
#include "platform/clock.h"
#include "platform/event_pump.h"

#include <functional>

namespace klangor {

// One program's exercise model: its settings, the screen's rectangles, the grid the catalogue draws on,
// the score, the smiley board, the playback scheduler and what the settings controls do, wired to each
// other. The window paints it and forwards input to it. Not copied: its parts refer to each other.
// GUI thread only.
struct TrainerModel {
    // What the model runs on and whom it tells. The references must outlive the model.
    struct Services {
        const Clock& clock;
        EventPump& pump;
        PlaybackScheduler::MidiOutSource midi_out; // the device open now, asked afresh at every step
        WavTones& wav_tones;
        std::function<void()> preview;      // writes and draws the preview after an articulation change
        std::function<void()> view_changed; // asks the view to repaint what the model shows
    };

    TrainerModel(ExerciseParameters start_parameters, ExerciseScreen start_screen, LayoutGrid layout_grid,
                 SmileyBoard empty_board, Services services);
    TrainerModel(const TrainerModel&) = delete;
    TrainerModel& operator=(const TrainerModel&) = delete;

    ExerciseParameters parameters;
    ExerciseScreen screen;
    LayoutGrid grid;
    Score score;
    SmileyBoard board;
    PlaybackScheduler scheduler;
    SettingsControls settings;
};

} // namespace klangor
