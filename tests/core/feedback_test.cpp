/*
 * Checks the score texts, the smiley board's layout and the settings controls. The controls write
 * the tempo, articulation and colour scheme into the parameters and reset the score and the board.
 * SettingsControls is built on the fixture's own parameters, screen, playback state, score and
 * board, so each test reads the effect of a call straight from those members.
 */
#include "core/score.h"
#include "core/settings_controls.h"
#include "core/smiley_board.h"

#include <gtest/gtest.h>

namespace klangor {
namespace {

TEST(ScoreTest, PercentageRoundsHalfToEven) {
    struct Case {
        int correct;
        int answers;
        const char* percentage;
    };
    // Percentages round half to even: 1/8 = 12.5 % shows 12, 3/8 = 37.5 % shows 38 and 5/8 = 62.5
    // % shows 62. The correct count is shown after two spaces.
    const Case cases[] = {{1, 1, "100 %"}, {1, 2, "50 %"}, {1, 3, "33 %"}, {2, 3, "67 %"},
                          {1, 8, "12 %"},  {3, 8, "38 %"}, {0, 4, "0 %"},  {5, 8, "62 %"}};
    for (const Case& c : cases) {
        Score score;
        score.correct_count = c.correct;
        score.answer_count = c.answers;
        score.show();
        EXPECT_EQ(score.percentage_text, c.percentage) << c.correct << "/" << c.answers;
        EXPECT_EQ(score.correct_text, "  " + std::to_string(c.correct));
    }
}

TEST(ScoreTest, ResetShowsASingleSpaceAndTheNextAnswerCountsFromZero) {
    Score score;
    score.count_answer(false);
    score.count_answer(true);
    // After reset both texts are a single space. count_answer updates the texts at once, and the
    // two answers before the reset are forgotten: one right answer afterwards shows 1 and 100 %.
    score.reset();
    EXPECT_EQ(score.correct_text, " ");
    EXPECT_EQ(score.percentage_text, " ");
    score.count_answer(true);
    EXPECT_EQ(score.correct_text, "  1");
    EXPECT_EQ(score.percentage_text, "100 %");
}

// Positions step 17 pixels across and 22 down. Eleven per row (x from 0 to 170) and eight rows (y
// from 0 to 154) hold 88 smileys.
TEST(SmileyBoardTest, FillsRowsOfElevenAndStartsAfreshAfterEightRows) {
    SmileyBoard board(201, 193);
    for (int i = 0; i < 11; ++i) {
        board.piirranaama();
    }
    EXPECT_EQ(board.smileys().back(), (SmileyBoard::Position{170, 0}));
    board.piirranaama();
    EXPECT_EQ(board.smileys().back(), (SmileyBoard::Position{0, 22})) << "the twelfth starts the second row";
    for (int i = 12; i < 88; ++i) {
        board.piirranaama();
    }
    EXPECT_EQ(board.smileys().size(), 88U);
    EXPECT_EQ(board.smileys().back(), (SmileyBoard::Position{170, 154}));
    board.piirranaama();
    EXPECT_EQ(board.smileys(), (std::vector<SmileyBoard::Position>{{0, 0}})) << "the 89th erases the board";
}

TEST(SmileyBoardTest, ClearStartsAtTheTopLeft) {
    SmileyBoard board(201, 193);
    board.piirranaama();
    board.piirranaama();
    // clear both empties the list and moves the next position back to 0, 0.
    board.clear();
    EXPECT_TRUE(board.smileys().empty());
    board.piirranaama();
    EXPECT_EQ(board.smileys().back(), (SmileyBoard::Position{0, 0}));
}

class SettingsControlsTest : public ::testing::Test {
protected:
    ExerciseParameters parameters = trainer1_defaults();
    ExerciseScreen screen = ExerciseScreen::trainer1(600);
    PlaybackState playback;
    Score score;
    SmileyBoard board{201, 193};
    int previews = 0;
    // The preview callback only counts its calls, so the tests can tell which controls show a
    // preview.
    SettingsControls controls{parameters, screen, playback, score, board, [this] { ++previews; }, {}};
};

// The tempo bar runs backwards: tempo = 2000 - position, so 200 gives 1800 and 1800 gives 200. The
// half follows, with 999 giving 499.5. Moving the tempo shows no preview.
TEST_F(SettingsControlsTest, TempoBarEnds) {
    controls.ScrollBar1Change(200);
    EXPECT_DOUBLE_EQ(parameters.tempo, 1800);
    EXPECT_DOUBLE_EQ(parameters.half_tempo, 900);
    controls.ScrollBar1Change(1800);
    EXPECT_DOUBLE_EQ(parameters.tempo, 200);
    EXPECT_DOUBLE_EQ(parameters.half_tempo, 100);
    controls.ScrollBar1Change(1001);
    EXPECT_DOUBLE_EQ(parameters.tempo, 999);
    EXPECT_DOUBLE_EQ(parameters.half_tempo, 499.5);
    EXPECT_EQ(previews, 0);
}

// The position divided by 100 becomes the articulation, and each move shows the preview once.
TEST_F(SettingsControlsTest, ArticulationBarSetsTheRatioAndShowsThePreview) {
    controls.ScrollBar2Change(30);
    EXPECT_DOUBLE_EQ(parameters.articulation, 0.30);
    controls.ScrollBar2Change(80);
    EXPECT_DOUBLE_EQ(parameters.articulation, 0.80);
    EXPECT_EQ(previews, 2);
}

// While playing, choose_scheme changes nothing, neither the parameters nor the window. Otherwise
// it applies the scheme and repaints the window with the new background at once, even over a flash
// colour still showing.
TEST_F(SettingsControlsTest, ASwatchIsRefusedWhilePlayingAndActsAtOnceOtherwise) {
    playback.playing = true;
    controls.choose_scheme(SchemeId::purple);
    EXPECT_EQ(parameters.background_colour, colours::navy);
    EXPECT_EQ(screen.window_colour, colours::navy);
    playback.playing = false;
    screen.window_colour = parameters.flash_colour; // lit after a correct answer
    controls.choose_scheme(SchemeId::purple);
    EXPECT_EQ(screen.window_colour, colours::purple);
    EXPECT_EQ(parameters.flash_colour, colours::fuchsia);
    EXPECT_EQ(parameters.note_colour, colours::lime);
}

// nollaa_peli resets the score and empties the board, but leaves playing and answered as they
// were.
TEST_F(SettingsControlsTest, ResetClearsScoreAndBoardButNotTheFlags) {
    playback.playing = true;
    playback.answered = false;
    score.count_answer(true);
    board.piirranaama();
    controls.nollaa_peli();
    EXPECT_EQ(score.answer_count, 0);
    EXPECT_EQ(score.correct_text, " ");
    EXPECT_TRUE(board.smileys().empty());
    EXPECT_TRUE(playback.playing);
    EXPECT_FALSE(playback.answered);
}

} // namespace
} // namespace klangor
