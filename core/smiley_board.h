#pragma once

#include <cstdint>
#include <vector>

namespace klangor {

// Where the smileys of correct answers stand on the board. The board keeps what it shows, so a
// repaint does not lose smileys. GUI thread only.
class SmileyBoard {
public:
    struct Position {
        std::int32_t x;
        std::int32_t y;
        friend bool operator==(const Position&, const Position&) = default;
    };

    static constexpr std::int32_t k_smiley_width = 18;
    static constexpr std::int32_t k_smiley_height = 20;

    // A board of `width` x `height` pixels (design 201 x 193, scaled with the window).
    SmileyBoard(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}

    // Draws the next smiley: 17 pixels to the right, a new row 22 pixels down when the row is full,
    // and a fresh board from the top left when the board is full.
    void piirranaama();
    // Erases the board and starts again at the top left.
    void clear();

    const std::vector<Position>& smileys() const { return smileys_; }
    std::int32_t smiley_x() const { return smiley_x_; }
    std::int32_t smiley_y() const { return smiley_y_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

private:
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t smiley_x_ = 0;
    std::int32_t smiley_y_ = 0;
    std::vector<Position> smileys_;
};

} // namespace klangor
