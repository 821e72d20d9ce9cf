/*
 * Builds one exercise model from its start values and services, then wires the scheduler and
 * settings controls to the model's own members.
 */
#include "core/trainer_model.h"

#include <utility>

namespace klangor {

// Members are built in declaration order, so the scheduler and settings controls get references to
// parts that already exist, and `view_changed` is copied for the scheduler before it is moved into
// the settings controls; swapping those two members would hand the scheduler an empty callback.
TrainerModel::TrainerModel(ExerciseParameters start_parameters, ExerciseScreen start_screen,
                           LayoutGrid layout_grid, SmileyBoard empty_board, Services services)
    : parameters(std::move(start_parameters)), screen(std::move(start_screen)), grid(std::move(layout_grid)),
      board(std::move(empty_board)),
      scheduler(services.clock, services.pump, screen.note_slots, parameters, std::move(services.midi_out),
                services.wav_tones, services.view_changed),
      settings(parameters, screen, scheduler.state, score, board, std::move(services.preview),
               std::move(services.view_changed)) {}

} // namespace klangor
