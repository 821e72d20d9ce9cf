/*
 * Checks the start-up parameters of the two trainer programs, the pitch table that
 * MaaritaKorkeudet builds for each sound mode, the tempo's half and the four colour schemes. The
 * parameterised StartValues test runs once per StartCase row. Only the articulation and the four
 * colours differ between rows; every other value is checked against the same constants.
 */
#include "core/exercise_parameters.h"

#include <gtest/gtest.h>

namespace klangor {
namespace {

using Levels = std::array<std::int32_t, 6>;

// Each program's start-up values: the same sound settings, its own articulation and colours.
struct StartCase {
    // Also the name of the test instance (see the generator lambda below), so it may hold only
    // letters, digits and underscores.
    const char* name;
    ExerciseParameters (*defaults)();
    double articulation;
    std::uint32_t background;
    std::uint32_t flash;
    std::uint32_t note;
    std::uint32_t highlight;
};

class ExerciseParametersStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(ExerciseParametersStartTest, StartValues) {
    const StartCase& c = GetParam();
    const ExerciseParameters p = c.defaults();
    EXPECT_TRUE(p.midi_mode);
    // The start table is the MIDI one, since midi_mode starts true; PitchTableFollowsTheSoundMode
    // shows the other table.
    EXPECT_EQ(p.pitch_levels, (Levels{50, 52, 54, 56, 58, 60}));
    EXPECT_EQ(p.loud_code, 1);
    EXPECT_EQ(p.soft_code, 2);
    EXPECT_EQ(p.rest_code, 0);
    EXPECT_DOUBLE_EQ(p.tempo, 1000.0);
    EXPECT_DOUBLE_EQ(p.half_tempo, 500.0);
    EXPECT_EQ(p.instrument_file, "piano.wav");
    EXPECT_DOUBLE_EQ(p.articulation, c.articulation);
    EXPECT_EQ(p.background_colour, c.background);
    EXPECT_EQ(p.flash_colour, c.flash);
    EXPECT_EQ(p.note_colour, c.note);
    EXPECT_EQ(p.highlight_colour, c.highlight);
}

// Each instance is named after its case, e.g.
// Programs/ExerciseParametersStartTest.StartValues/Trainer1InNavyAtArticulation055.
INSTANTIATE_TEST_SUITE_P(Programs, ExerciseParametersStartTest,
                         ::testing::Values(StartCase{"Trainer1InNavyAtArticulation055", trainer1_defaults,
                                                     0.55, 0x800000U, 0xFF0000U, 0x00FF00U, 0x00FFFFU},
                                           StartCase{"Trainer2InGreenAtArticulation06", trainer2_defaults,
                                                     0.6, 0x008000U, 0x00FF00U, 0x800000U, 0x00FFFFU}),
                         [](const auto& info) { return std::string(info.param.name); });

// MaaritaKorkeudet rebuilds the table from midi_mode and also puts the loud, soft and rest codes
// back to 1, 2 and 0, which is why the 7 written first does not survive. pitch_level counts from
// 1: level 1 is the first entry and level 6 the last. After switching back to MIDI, level 4 reads
// 56, the fourth of {50, 52, 54, 56, 58, 60}.
TEST(ExerciseParametersTest, PitchTableFollowsTheSoundMode) {
    ExerciseParameters p = trainer1_defaults();
    p.midi_mode = false;
    p.loud_code = 7;
    p.MaaritaKorkeudet();
    EXPECT_EQ(p.pitch_levels, (Levels{26200, 29300, 32900, 34600, 38800, 44100}));
    EXPECT_EQ(p.loud_code, 1);
    EXPECT_EQ(p.soft_code, 2);
    EXPECT_EQ(p.rest_code, 0);
    EXPECT_EQ(p.pitch_level(1), 26200);
    EXPECT_EQ(p.pitch_level(6), 44100);
    p.midi_mode = true;
    p.MaaritaKorkeudet();
    EXPECT_EQ(p.pitch_level(4), 56);
}

TEST(ExerciseParametersTest, TempoCarriesItsHalf) {
    ExerciseParameters p = trainer1_defaults();
    // 2000 - 1799 = 201 is an odd tempo, so the half, 100.5, shows that it is kept as a double and
    // not cut to a whole number.
    p.set_tempo(2000 - 1799);
    EXPECT_DOUBLE_EQ(p.half_tempo, 100.5);
}

// Each row gives the five colours of one scheme. apply_scheme runs on default-constructed
// parameters, so the background and highlight checked afterwards can only have come from the
// scheme.
TEST(ColourSchemeTest, FourSchemesInSwatchOrder) {
    struct Row {
        SchemeId id;
        ColourScheme expected;
    };
    const Row rows[] = {
        {SchemeId::navy, {0x800000, 0x800000, 0xFF0000, 0x00FF00, 0x00FFFF}},
        {SchemeId::purple, {0x800080, 0x800080, 0xFF00FF, 0x00FF00, 0x00FFFF}},
        {SchemeId::green, {0x008000, 0x008000, 0x00FF00, 0x800000, 0x00FFFF}},
        {SchemeId::orange, {0x0080FF, 0x0080FF, 0x00FFFF, 0xFF0000, 0x00FF00}},
    };
    for (const Row& row : rows) {
        // SchemeId is printed as a number so that a failing row names its scheme.
        EXPECT_EQ(colour_scheme(row.id), row.expected) << static_cast<int>(row.id);
        ExerciseParameters p;
        p.apply_scheme(colour_scheme(row.id));
        EXPECT_EQ(p.background_colour, row.expected.background);
        EXPECT_EQ(p.highlight_colour, row.expected.highlight);
    }
    // 0xBBGGRR: orange has its 0xFF in the red byte.
    EXPECT_EQ(colour_red(colours::orange), 0xFF);
    EXPECT_EQ(colour_green(colours::orange), 0x80);
    EXPECT_EQ(colour_blue(colours::orange), 0x00);
}

} // namespace
} // namespace klangor
