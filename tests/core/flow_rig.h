#pragma once

#include "core/exercise_flow_base.h"
#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/layout_grid.h"
#include "core/playback_scheduler.h"
#include "core/score.h"
#include "core/smiley_board.h"
#include "core/wav_tones.h"
#include "platform/clock_virtual.h"
#include "tests/core/random_scripted.h"

#include <cstdint>
#include <map>

namespace klangor::testing {

// One program's parts of an exercise, for a screen 600 pixels high.
struct FlowProgram {
    ExerciseParameters (*defaults)();
    LayoutGrid (*grid)(int screen_height);
    ExerciseScreen (*screen)(int screen_height);
    int board_width;
    int board_height;
};

// What an exercise flow runs on in the tests: a virtual clock with the pump `Pump` on it, the program's
// parameters, grid and screen, the MIDI device `Out`, silent WAV tones, the scheduler, the score, the
// smiley board and scripted draws. Notes when each rectangle took the highlight colour, by the clock.
// GUI thread only.
template <typename Pump, typename Out> class FlowRig {
public:
    FlowRig(std::uint32_t start_ms, const FlowProgram& program)
        : clock(start_ms), parameters(program.defaults()), grid(program.grid(600)),
          screen(program.screen(600)), board(program.board_width, program.board_height) {}

    ExerciseFlowBase::Parts parts() {
        return {clock, loop_pump, screen, parameters, grid, scheduler, score, board, random};
    }

    ClockVirtual clock;
    Pump loop_pump{clock}; // what the playback loop waits in
    ExerciseParameters parameters;
    LayoutGrid grid;
    ExerciseScreen screen;
    Out midi_out;
    WavTonesSilent wav;
    std::map<int, std::uint32_t> lit_at;
    PlaybackScheduler scheduler{clock,
                                loop_pump,
                                screen.note_slots,
                                parameters,
                                [this] { return &midi_out; },
                                wav,
                                [this] { note_lit(); }};
    Score score;
    SmileyBoard board;
    RandomScripted random;

private:
    void note_lit() {
        for (int slot = 1; slot <= screen.note_slots.size(); ++slot) {
            if (screen.note_slots[slot].colour == parameters.highlight_colour && !lit_at.contains(slot)) {
                lit_at[slot] = clock.time_ms();
            }
        }
    }
};

} // namespace klangor::testing
