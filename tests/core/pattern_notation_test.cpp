/*
 * Checks the catalogue notation. parse_level_rows reads level→row pairs. parse_pattern reads
 * column:pitch tokens into a CataloguePattern, where the pitch is a level, R, L or S, and ½ marks
 * a half beat. Both throw std::invalid_argument for text that breaks the rules.
 */
#include "core/pattern_notation.h"

#include <gtest/gtest.h>

namespace klangor {
namespace {

using notation::parse_level_rows;
using notation::parse_pattern;

TEST(PatternNotationTest, ReadsLevelsHalfBeatsRestsAndAccents) {
    const notation::LevelRows rows = parse_level_rows("2→232, 4→152");
    // 192 is the row for rests and for levels missing from the rows. The columns show the step
    // rule: a full beat moves two columns (1 to 3) and a half beat one (3 to 4). A half beat takes
    // the narrow shape and L the tall one.
    const CataloguePattern p = parse_pattern("1:4 3:2½ 4:R 6:L 8:S½ 9:3", rows, 192);
    ASSERT_EQ(p.count, 6);
    EXPECT_EQ(p.notes[0].level, 4);
    EXPECT_EQ(p.notes[0].design_row, 152);
    EXPECT_EQ(p.notes[1].shape, shapes::narrow);
    EXPECT_TRUE(p.notes[1].half_beat);
    EXPECT_EQ(p.notes[1].design_row, 232);
    EXPECT_EQ(p.notes[2].kind, PitchKind::rest);
    EXPECT_EQ(p.notes[2].design_row, 192);
    EXPECT_EQ(p.notes[3].kind, PitchKind::loud);
    EXPECT_EQ(p.notes[3].shape, shapes::tall);
    EXPECT_EQ(p.notes[4].kind, PitchKind::soft);
    EXPECT_EQ(p.notes[5].design_row, 192) << "a level without a row of its own takes the default row";
}

TEST(PatternNotationTest, RefusesLinesThatBreakTheCatalogueRules) {
    // – gives no level rows, so every note would take the default row 72.
    const notation::LevelRows none = parse_level_rows("–");
    const char* bad_lines[] = {
        "2:1 4:1",                                      // first note not in column 1
        "1:1 4:1",                                      // column does not follow the beat before it
        "1:1 3:1½",                                     // ends on a half beat
        "1:R½ 2:1",                                     // half-beat rest
        "1:7",                                          // no level 7
        "1:1 3:X",                                      // unknown pitch
        "1 3:1",                                        // missing colon
        "",                                             // no notes
        "1:1 3:1 5:1 7:1 9:1 11:1 13:1 15:1 17:1 19:1", // beyond column 17
    };
    for (const char* line : bad_lines) {
        EXPECT_THROW(parse_pattern(line, none, 72), std::invalid_argument) << line;
    }
    // A level outside the table and a hyphen in place of the arrow are both refused.
    EXPECT_THROW(parse_level_rows("9→192"), std::invalid_argument);
    EXPECT_THROW(parse_level_rows("2-192"), std::invalid_argument);
}

} // namespace
} // namespace klangor
