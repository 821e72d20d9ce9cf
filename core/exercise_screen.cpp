/*
 * Keeps what an exercise shows and lays patterns out on it. The trainer factories choose the slot
 * count, starting colour and scaled reference panel. piirra_tehtava turns the positions and shapes
 * already written into the slots into shown, sized rectangles. palauta_ruutu clears them and
 * recolours the window for the next pattern.
 */
#include "core/exercise_screen.h"

#include "core/rounding.h"

namespace klangor {
namespace {
constexpr double k_narrow_factor = 0.43478260869565217; // 10 / 23
constexpr double k_tall_factor = 1.5;
constexpr double k_width_offset = 0.2; // a rectangle is (articulation + 0.2) of the reference width
} // namespace

ExerciseScreen::ExerciseScreen(int slot_count, Colour initial_colour, Rect reference_panel)
    : note_slots(slot_count, initial_colour), reference(reference_panel) {}

ExerciseScreen ExerciseScreen::trainer1(int screen_height) {
    return ExerciseScreen(trainer1_slots::count, trainer1_slots::initial_colour,
                          scale_rect(Rect{20, 42, 51, 21}, screen_height));
}

ExerciseScreen ExerciseScreen::trainer2(int screen_height) {
    return ExerciseScreen(trainer2_slots::count, trainer2_slots::initial_colour,
                          scale_rect(Rect{32, 232, 65, 25}, screen_height));
}

// With articulation 0.55 and a reference of 51 x 21, the share is 0.75: normal is 38.25 wide,
// narrow is 0.75 * 0.4348 * 51, about 16.6, and tall keeps 38.25 wide and is 21 * 1.5 = 31.5 high,
// each then rounded by round_half_even.
void ExerciseScreen::size_by_shape(Tomapaneli& slot, double articulation) const {
    const double width_share = articulation + k_width_offset;
    switch (slot.shape) {
    case shapes::normal:
        slot.width = round_half_even(width_share * reference.width);
        slot.height = reference.height;
        break;
    case shapes::narrow:
        slot.width = round_half_even(width_share * k_narrow_factor * reference.width);
        slot.height = reference.height;
        break;
    case shapes::tall:
        slot.width = round_half_even(width_share * reference.width);
        slot.height = round_half_even(reference.height * k_tall_factor);
        break;
    default:
        break; // an unknown shape keeps the size it had
    }
}

void ExerciseScreen::piirra_tehtava(int first_slot, const ExerciseParameters& parameters) {
    // There is no upper bound in the loop header: it ends only when continues_after finds a
    // terminator or the table's last slot, so first_slot must be in 1..size().
    for (int slot_number = first_slot;; ++slot_number) {
        Tomapaneli& slot = note_slots[slot_number];
        // A rest's size and visibility are not touched here, so it is hidden only if palauta_ruutu
        // hid it before.
        if (slot.pitch != parameters.rest_code) {
            size_by_shape(slot, parameters.articulation);
            slot.left = slot.pos_x;
            slot.top = slot.pos_y;
            slot.visible = true;
        }
        if (!note_slots.continues_after(slot_number)) {
            break;
        }
    }
}

void ExerciseScreen::palauta_ruutu(const ExerciseParameters& parameters) {
    // Every slot is reset, including those outside the current pattern, and the note colour
    // replaces any highlight colour left by playback.
    for (int slot_number = 1; slot_number <= note_slots.size(); ++slot_number) {
        note_slots[slot_number].colour = parameters.note_colour;
        note_slots[slot_number].visible = false;
    }
    window_colour = parameters.background_colour;
}

} // namespace klangor
