#pragma once

#include "core/exercise_parameters.h"
#include "core/note_slots.h"
#include "core/window_scaling.h"

namespace klangor {

// What the exercise shows: the note rectangles, the window's colour and the reference size every
// drawn rectangle is measured against. Plain state; widgets paint it. GUI thread only.
class ExerciseScreen {
public:
    // `reference` is the scaled reference panel (width and height are read).
    ExerciseScreen(int slot_count, Colour initial_colour, Rect reference);

    // Trainer 1's 32 slots with the reference panel `ypi1` (design 20, 42, 51 x 21) scaled to the screen.
    static ExerciseScreen trainer1(int screen_height);
    // Trainer 2's 30 slots with the reference panel `pi1` (design 32, 232, 65 x 25) scaled to the screen.
    static ExerciseScreen trainer2(int screen_height);

    NoteSlots note_slots;
    Colour window_colour = colours::navy;
    Rect reference;

    // Sizes, places and shows the pattern starting at `first_slot`, up to its terminator or the
    // table's last slot. Rests stay hidden; colours are left as they are.
    void piirra_tehtava(int first_slot, const ExerciseParameters& parameters);

    // Hides every rectangle, gives it the note colour, and gives the window its background colour.
    void palauta_ruutu(const ExerciseParameters& parameters);

private:
    void size_by_shape(Tomapaneli& slot, double articulation) const;
};

} // namespace klangor
