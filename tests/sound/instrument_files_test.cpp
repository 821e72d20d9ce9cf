/*
 * Checks where instrument recordings are looked up and checks the fixed instrument menu.
 * instrument_folders turns the program's bin folder into a search list. find_instrument_file picks
 * the first folder in that list that holds the file. k_instruments pairs each caption with a
 * program number.
 */
#include "sound/instrument_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klangor {
namespace {

namespace fs = std::filesystem;

// Where a recording is found: the program's folder first, then share/klangor beside bin/.
TEST(InstrumentFiles, AreFoundInTheProgramsFolderFirstThenInTheInstalledDataFolder) {
    // The process id keeps test runs that overlap from sharing a folder.
    const fs::path prefix = fs::temp_directory_path() / ("klangor-prefix-" + std::to_string(::getpid()));
    const fs::path bin = prefix / "bin";
    const fs::path share = prefix / "share" / "klangor";
    fs::create_directories(bin);
    fs::create_directories(share);
    // piano.wav exists in both folders, so the search order decides which one is found.
    std::ofstream(bin / "piano.wav") << "x";
    std::ofstream(share / "piano.wav") << "x";
    std::ofstream(share / "koto.wav") << "x";

    const std::vector<fs::path> folders = instrument_folders(bin);
    ASSERT_EQ(folders.size(), 2U);
    // The second folder is bin/../share/klangor in normalised form, which is share/klangor beside
    // bin.
    EXPECT_EQ(folders[1], share.lexically_normal());
    EXPECT_EQ(find_instrument_file(folders, "piano.wav"), bin / "piano.wav");
    EXPECT_EQ(find_instrument_file(folders, "koto.wav"), folders[1] / "koto.wav");
    // A name found nowhere still gets a path, in the first folder.
    EXPECT_EQ(find_instrument_file(folders, "square.wav"), bin / "square.wav") << "missing: the own folder";
    // An absolute name is returned as given, without searching.
    EXPECT_EQ(find_instrument_file(folders, "/elsewhere/x.wav"), fs::path("/elsewhere/x.wav"));
    fs::remove_all(prefix);
}

TEST(InstrumentFiles, TheMenuHasTheSevenInstrumentsInOrder) {
    const char* captions[] = {"KLAVIER",    "MARIMBA",    "TROMPETE", "KLARINETTE",
                              "KEYBOARD 1", "KEYBOARD 2", "KOTO"};
    // Program numbers counted from 0, in menu order.
    const int programs[] = {0, 12, 56, 71, 88, 80, 107};
    // Each entry must carry the caption and the program found at the same position.
    for (std::size_t i = 0; i < k_instruments.size(); ++i) {
        EXPECT_STREQ(k_instruments[i].caption, captions[i]);
        EXPECT_EQ(k_instruments[i].program, programs[i]);
    }
}

} // namespace
} // namespace klangor
