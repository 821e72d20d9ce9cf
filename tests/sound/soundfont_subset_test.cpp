/*
 * Checks the soundfont subsetting against SoundFont 2 preset data built by hand. Fixtures build
 * the preset lists byte by byte and pass them to soundfont_preset_subset with the wanted programs
 * and a HeardNotes set. chunks_of splits the result back into its lists, so each test can check
 * which presets, instruments, zones and sample headers survive and how their indices are
 * renumbered. Table cases feed damaged lists that must be refused, and note sets that must reach
 * only certain zones. The last tests write a whole RIFF file to the temporary directory, open it
 * through SoundfontSubset::read, and check that the smaller file takes its sample data from the
 * original.
 */
#include "sound/soundfont_subset.h"

#include "sound/synth_fluidsynth.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace klangor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first, which is how the soundfont lists store their integers.
void add_u16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The low 16 bits go first, so the four bytes come out little-endian.
void add_u32(Bytes& out, std::uint32_t value) {
    add_u16(out, value & 0xFFFF);
    add_u16(out, value >> 16);
}

// Writes exactly `width` bytes: a longer name is cut off, and a shorter one is padded with zero
// bytes, which name_at relies on to find its end.
void add_name(Bytes& out, std::string_view name, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    }
}

// A RIFF chunk header: the four-character id, then the 32-bit length of the body that follows it.
void add_chunk(Bytes& out, std::string_view id, const Bytes& body) {
    add_name(out, id, 4);
    add_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// Reads back what add_u16 wrote, with the byte at `at` as the low one.
std::uint16_t u16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// A small soundfont's preset data, one zone per preset and instrument:
//   presets  "Piano" 0:0 -> instrument 0, "Marimba" 0:12 -> 1, "Drums" 128:0 -> 2, "Trumpet" 0:56 -> 0;
//   instruments "PianoI" -> sample 0, "MarimbaI" -> samples 1 and 2 (a stereo pair), "DrumI" -> sample 3.
struct PresetDataFixture {
    // Each field holds the raw records of the list chunk of the same name, in the order body()
    // writes them.
    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;

    PresetDataFixture() {
        // A preset header is 20 + 3 * 2 + 3 * 4 = 38 bytes: name, program, bank, first bag index,
        // then three zero 32-bit fields.
        const auto preset = [this](std::string_view name, unsigned program, unsigned bank, unsigned bag) {
            add_name(phdr, name, 20);
            add_u16(phdr, program);
            add_u16(phdr, bank);
            add_u16(phdr, bag);
            add_u32(phdr, 0);
            add_u32(phdr, 0);
            add_u32(phdr, 0);
        };
        preset("Piano", 0, 0, 0);
        preset("Marimba", 12, 0, 1);
        preset("Drums", 0, 128, 2);
        preset("Trumpet", 56, 0, 3);
        // The terminal record: its bag index 4 ends Trumpet's zones, so every preset owns exactly
        // one bag.
        preset("EOP", 0, 0, 4);
        for (unsigned bag = 0; bag <= 4; ++bag) { // each zone: a volume generator, then its instrument
            // A bag record is its first generator index, then its first modulator index; each zone
            // has two generators, so bag b starts at generator 2 * b.
            add_u16(pbag, 2 * bag);
            // Bags 0 and 1 start at modulator 0 and bag 2 starts at modulator 1, so bag 1,
            // Marimba's zone, owns modulator 0 alone.
            add_u16(pbag, bag >= 2 ? 1 : 0); // the marimba zone has the one modulator
        }
        for (const unsigned instrument : {0U, 1U, 2U, 0U}) {
            add_u16(pgen, 48);
            // The volume amount 100 + instrument tells the zones apart after the instruments are
            // renumbered.
            add_u16(pgen, 100 + instrument);
            add_u16(pgen, 41);
            add_u16(pgen, instrument);
        }
        // The four zero bytes of the terminal generator record.
        add_u32(pgen, 0);
        // A modulator record is 10 bytes, so this is one record with every byte set to 7.
        pmod.assign(10, 7); // one modulator, recognisable by its bytes
        pmod.resize(20, 0); // and the terminal record
        // An instrument header is 20 + 2 = 22 bytes: the name and its first bag index.
        const auto instrument = [this](std::string_view name, unsigned bag) {
            add_name(inst, name, 20);
            add_u16(inst, bag);
        };
        instrument("PianoI", 0);
        instrument("MarimbaI", 1);
        // DrumI starts at bag 3, so MarimbaI owns bags 1 and 2 and with them samples 1 and 2.
        instrument("DrumI", 3);
        instrument("EOI", 4);
        for (unsigned bag = 0; bag <= 4; ++bag) {
            // One generator per instrument zone, and no modulators.
            add_u16(ibag, bag);
            add_u16(ibag, 0);
        }
        for (const unsigned sample : {0U, 1U, 2U, 3U}) {
            add_u16(igen, 53);
            add_u16(igen, sample);
        }
        add_u32(igen, 0);
        imod.assign(10, 0);
        // A sample header is 20 + 5 * 4 + 1 + 1 + 2 + 2 = 46 bytes. After the name come start,
        // end, loop start, loop end and rate, then original pitch, pitch correction, linked sample
        // and sample type.
        const auto sample = [this](std::string_view name, std::uint32_t start, unsigned link, unsigned type) {
            add_name(shdr, name, 20);
            for (const std::uint32_t value : {start, start + 100, start + 10, start + 90, 48000U}) {
                add_u32(shdr, value);
            }
            shdr.push_back(60);
            shdr.push_back(0);
            add_u16(shdr, link);
            add_u16(shdr, type);
        };
        sample("PianoS", 0, 0, 1);
        // MarimbaL and MarimbaR name each other (indices 2 and 1) as their linked sample.
        sample("MarimbaL", 200, 2, 4);
        sample("MarimbaR", 400, 1, 2);
        sample("DrumS", 600, 0, 1);
        sample("EOS", 0, 0, 0);
    }

    // Writes the nine lists in the order the format lays them out, which chunks_of does not depend
    // on.
    Bytes body() const {
        Bytes out;
        add_chunk(out, "phdr", phdr);
        add_chunk(out, "pbag", pbag);
        add_chunk(out, "pmod", pmod);
        add_chunk(out, "pgen", pgen);
        add_chunk(out, "inst", inst);
        add_chunk(out, "ibag", ibag);
        add_chunk(out, "imod", imod);
        add_chunk(out, "igen", igen);
        add_chunk(out, "shdr", shdr);
        return out;
    }
};

// The sub-chunks of preset data, by identifier.
std::map<std::string, Bytes> chunks_of(const Bytes& body) {
    std::map<std::string, Bytes> chunks;
    // Walks chunk headers while eight header bytes remain, taking each length at face value from
    // the data.
    for (std::size_t at = 0; at + 8 <= body.size();) {
        const std::string id(body.begin() + static_cast<std::ptrdiff_t>(at),
                             body.begin() + static_cast<std::ptrdiff_t>(at + 4));
        // The 32-bit length, put together from its two 16-bit halves.
        const std::size_t size = u16(body, at + 4) | (u16(body, at + 6) << 16);
        chunks[id].assign(body.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          body.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        at += 8 + size;
    }
    return chunks;
}

std::string name_at(const Bytes& records, std::size_t at) {
    // Reads up to the first zero byte, which add_name's padding supplies for the short names used
    // here.
    return std::string(reinterpret_cast<const char*>(records.data() + at));
}

TEST(SoundfontSubset, KeepsTheWantedPresetsWithTheirInstrumentsAndSamplesRenumbered) {
    // Asks for Trumpet (56) and Marimba (12); the result still lists them in file order, Marimba
    // first.
    const std::vector<int> programs{56, 12};
    int kept = 0;
    const auto subset =
        soundfont_preset_subset(PresetDataFixture().body(), programs, HeardNotes::every(), &kept);
    ASSERT_TRUE(subset);
    EXPECT_EQ(kept, 2);
    auto chunks = chunks_of(*subset);

    // Presets in the file's order, each pointing at its own zone; the terminal record closes the list.
    const Bytes& phdr = chunks["phdr"];
    ASSERT_EQ(phdr.size(), 3 * 38U);
    EXPECT_EQ(name_at(phdr, 0), "Marimba");
    EXPECT_EQ(name_at(phdr, 38), "Trumpet");
    EXPECT_EQ(name_at(phdr, 76), "EOP");
    // The bag index sits at offset 20 + 2 + 2 = 24 in each preset record.
    EXPECT_EQ((std::vector<int>{u16(phdr, 24), u16(phdr, 38 + 24), u16(phdr, 76 + 24)}),
              (std::vector<int>{0, 1, 2}));
    // Marimba's zone keeps its modulator; instruments are numbered in the order of first use.
    const Bytes& pbag = chunks["pbag"];
    // Marimba's zone starts at generator 0 and modulator 0; Trumpet's starts at generator 2 and
    // modulator 1; the terminal bag at 4 and 1 closes both lists.
    EXPECT_EQ((std::vector<int>{u16(pbag, 0), u16(pbag, 2), u16(pbag, 4), u16(pbag, 6), u16(pbag, 8),
                                u16(pbag, 10)}),
              (std::vector<int>{0, 0, 2, 1, 4, 1}));
    Bytes modulators(10, 7);
    modulators.resize(20, 0);
    EXPECT_EQ(chunks["pmod"], modulators);
    const Bytes& pgen = chunks["pgen"];
    // Marimba's instrument, originally 1, becomes 0 because it is used first; Trumpet's PianoI,
    // originally 0, becomes 1.
    EXPECT_EQ((std::vector<int>{u16(pgen, 0), u16(pgen, 2), u16(pgen, 4), u16(pgen, 6), u16(pgen, 10),
                                u16(pgen, 14)}),
              (std::vector<int>{48, 101, 41, 0, 100, 1}));

    const Bytes& inst = chunks["inst"];
    ASSERT_EQ(inst.size(), 3 * 22U);
    EXPECT_EQ(name_at(inst, 0), "MarimbaI");
    EXPECT_EQ(name_at(inst, 22), "PianoI");
    // MarimbaI keeps its two bags (0 and 1), so PianoI starts at bag 2 and the terminal at bag 3.
    EXPECT_EQ((std::vector<int>{u16(inst, 20), u16(inst, 42), u16(inst, 64)}), (std::vector<int>{0, 2, 3}));
    const Bytes& igen = chunks["igen"];
    // The generator amounts sit at offsets 2, 6 and 10: MarimbaL and MarimbaR become samples 0 and
    // 1, and PianoS becomes 2.
    EXPECT_EQ((std::vector<int>{u16(igen, 2), u16(igen, 6), u16(igen, 10)}), (std::vector<int>{0, 1, 2}));

    // Sample headers keep their positions in the sample data; the stereo pair still links to itself.
    const Bytes& shdr = chunks["shdr"];
    ASSERT_EQ(shdr.size(), 4 * 46U);
    EXPECT_EQ(name_at(shdr, 0), "MarimbaL");
    EXPECT_EQ(name_at(shdr, 46), "MarimbaR");
    EXPECT_EQ(name_at(shdr, 92), "PianoS");
    EXPECT_EQ(name_at(shdr, 138), "EOS");
    // The start offset sits at byte 20 of each header and is not rebased: 200, 400 and 0 as in the
    // original.
    EXPECT_EQ((std::vector<int>{u16(shdr, 20), u16(shdr, 46 + 20), u16(shdr, 92 + 20)}),
              (std::vector<int>{200, 400, 0}));
    // The link field sits at byte 42; after renumbering, MarimbaL at 0 points to 1 and MarimbaR at
    // 1 points to 0.
    EXPECT_EQ((std::vector<int>{u16(shdr, 42), u16(shdr, 46 + 42)}), (std::vector<int>{1, 0}));
}

struct BrokenCase {
    const char* what;
    // Damages a freshly built fixture before its body is written.
    void (*spoil)(PresetDataFixture&);
    std::vector<int> programs;
};

class SoundfontSubsetRefuses : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(SoundfontSubsetRefuses, MalformedDataOrNothingWanted) {
    PresetDataFixture fixture;
    GetParam().spoil(fixture);
    // The overload without a note set or a kept count must still give an empty result for each
    // broken case.
    EXPECT_FALSE(soundfont_preset_subset(fixture.body(), GetParam().programs)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundfontSubsetRefuses,
    ::testing::Values(
        BrokenCase{"none of the programs is there", [](PresetDataFixture&) {}, {1, 2}},
        BrokenCase{"no sample headers", [](PresetDataFixture& f) { f.shdr.clear(); }, {0}},
        BrokenCase{"a list of broken records", [](PresetDataFixture& f) { f.pbag.pop_back(); }, {0}},
        BrokenCase{"a preset's zones past the bag list",
                   [](PresetDataFixture& f) {
                       // The next presets' bag index becomes 9, so Piano's zones run from bag 0 to
                       // 9, past the five bag records.
                       f.phdr[38 + 24] = 9;
                       f.phdr[2 * 38 + 24] = 9;
                   },
                   {0}},
        BrokenCase{
            "an instrument past the instrument list", [](PresetDataFixture& f) { f.pgen[6] = 3; }, {0}},
        BrokenCase{"a sample past the sample headers", [](PresetDataFixture& f) { f.igen[2] = 4; }, {0}}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return "case" + std::to_string(info.index); });

TEST(SoundfontSubset, ChunkLongerThanThePresetDataIsRefused) {
    Bytes body = PresetDataFixture().body();
    // Bytes 4 and 5 are the low half of phdr's length, which grows to 65535 while the list holds
    // 190 bytes.
    body[4] = 0xFF; // phdr claims more than there is
    body[5] = 0xFF;
    EXPECT_FALSE(soundfont_preset_subset(body, std::vector<int>{0}));
}

// Preset data with zones bounded by key and velocity ranges, each zone given as its generators:
//   "Piano" 0:0: a global zone; keys 0-59 -> "Low"; keys 60-127 -> "High"; a key range that is not the
//     first generator, so it bounds nothing -> "Any"; and a later zone without an instrument.
//   "Marimba" 0:12: keys 0-40 and 80-127, both -> "Shared".
//   "Low": velocities 0-63 -> s0, 64-127 -> s1, a velocity range after another generator -> s8.
//   "High": keys 60-70 -> s2, 71-127 at velocities 0-127 -> s3.   "Any": s4.
//   "Shared": keys 0-20 -> s5, 30-90 -> s6, 100-127 -> s7.
class RangedPresetData {
public:
    using Generators = std::vector<std::pair<unsigned, unsigned>>;

    // Generator kinds as these fixtures use them; a range packs its low bound in the low byte and
    // its high bound in the high byte.
    static constexpr unsigned k_volume = 48;
    static constexpr unsigned k_keys = 43;
    static constexpr unsigned k_velocities = 44;
    static constexpr unsigned k_instrument = 41;
    static constexpr unsigned k_sample = 53;
    static constexpr unsigned range(unsigned low, unsigned high) { return low | (high << 8); }

    RangedPresetData() {
        preset("Piano", 0,
               {{{k_volume, 10}},
                {{k_keys, range(0, 59)}, {k_instrument, 0}},
                {{k_keys, range(60, 127)}, {k_instrument, 1}},
                {{k_volume, 5}, {k_keys, range(0, 10)}, {k_instrument, 2}},
                {{k_volume, 7}}});
        preset("Marimba", 12,
               {{{k_keys, range(0, 40)}, {k_instrument, 3}}, {{k_keys, range(80, 127)}, {k_instrument, 3}}});
        instrument("Low", {{{k_velocities, range(0, 63)}, {k_sample, 0}},
                           {{k_velocities, range(64, 127)}, {k_sample, 1}},
                           {{k_volume, 1}, {k_velocities, range(0, 0)}, {k_sample, 8}}});
        instrument("High", {{{k_keys, range(60, 70)}, {k_sample, 2}},
                            {{k_keys, range(71, 127)}, {k_velocities, range(0, 127)}, {k_sample, 3}}});
        instrument("Any", {{{k_sample, 4}}});
        instrument("Shared", {{{k_keys, range(0, 20)}, {k_sample, 5}},
                              {{k_keys, range(30, 90)}, {k_sample, 6}},
                              {{k_keys, range(100, 127)}, {k_sample, 7}}});
    }

    Bytes body() const {
        // Only PresetDataFixture's body() layout is used; every list it built is replaced below,
        // the phdr and inst lists included.
        PresetDataFixture out; // for its layout; every list is written anew
        out.phdr = headers(presets_, 38, "EOP");
        out.inst = headers(instruments_, 22, "EOI");
        out.pbag.clear();
        out.pgen.clear();
        out.ibag.clear();
        out.igen.clear();
        write_zones(presets_, out.pbag, out.pgen);
        write_zones(instruments_, out.ibag, out.igen);
        out.pmod.assign(10, 0);
        out.imod.assign(10, 0);
        out.shdr.clear();
        // Samples s0 to s8 lie 100 frames apart, and the tenth record is the EOS terminal.
        for (unsigned i = 0; i <= 9; ++i) {
            add_name(out.shdr, i == 9 ? "EOS" : "s" + std::to_string(i), 20);
            for (const std::uint32_t value : {i * 100, i * 100 + 50, i * 100 + 10, i * 100 + 40, 44100U}) {
                add_u32(out.shdr, value);
            }
            add_u16(out.shdr, 60);
            add_u16(out.shdr, 0);
            add_u16(out.shdr, i == 9 ? 0 : 1); // mono
        }
        return out.body();
    }

private:
    // One preset or instrument; `program` is always 0 for instruments, and each zone is given as
    // its list of generators.
    struct Header {
        std::string name;
        unsigned program = 0;
        std::vector<Generators> zones;
    };

    void preset(std::string name, unsigned program, std::vector<Generators> zones) {
        presets_.push_back({std::move(name), program, std::move(zones)});
    }
    void instrument(std::string name, std::vector<Generators> zones) {
        instruments_.push_back({std::move(name), 0, std::move(zones)});
    }

    // `size` picks the record layout: 38 for presets (program, bank 0 and three zero fields) or 22
    // for instruments. The bag index grows by each header's zone count, and the terminal record
    // gets the total.
    static Bytes headers(const std::vector<Header>& list, std::size_t size, std::string_view terminal) {
        Bytes out;
        unsigned bag = 0;
        for (std::size_t i = 0; i <= list.size(); ++i) {
            add_name(out, i == list.size() ? terminal : std::string_view(list[i].name), 20);
            if (size == 38) {
                add_u16(out, i == list.size() ? 0 : list[i].program);
                add_u16(out, 0);
            }
            add_u16(out, bag);
            if (size == 38) {
                add_u32(out, 0);
                add_u32(out, 0);
                add_u32(out, 0);
            }
            bag += i == list.size() ? 0 : static_cast<unsigned>(list[i].zones.size());
        }
        return out;
    }

    // Bags get the running generator index and modulator index 0; the terminal bag and a zero
    // generator record close both lists.
    static void write_zones(const std::vector<Header>& list, Bytes& bags, Bytes& gens) {
        unsigned gen = 0;
        for (const Header& header : list) {
            for (const Generators& zone : header.zones) {
                add_u16(bags, gen);
                add_u16(bags, 0);
                for (const auto& [kind, amount] : zone) {
                    add_u16(gens, kind);
                    add_u16(gens, amount);
                    ++gen;
                }
            }
        }
        add_u16(bags, gen);
        add_u16(bags, 0);
        add_u32(gens, 0);
    }

    std::vector<Header> presets_;
    std::vector<Header> instruments_;
};

struct ReachCase {
    const char* what;
    std::vector<std::pair<int, int>> notes; // key, velocity; empty with `every`
    bool every;
    std::vector<std::string> samples; // kept, in any order
    int piano_zones;                  // kept, the global one included
};

class SoundfontSubsetReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(SoundfontSubsetReach, KeepsOnlyTheZonesTheNotesReach) {
    const ReachCase& row = GetParam();
    // HeardNotes::every() reaches every zone; a default HeardNotes reaches only the notes added to
    // it.
    HeardNotes notes = row.every ? HeardNotes::every() : HeardNotes();
    for (const auto& [key, velocity] : row.notes) {
        notes.add(key, velocity);
    }
    const std::vector<int> programs{0, 12};
    const auto subset = soundfont_preset_subset(RangedPresetData().body(), programs, notes);
    ASSERT_TRUE(subset) << row.what;
    auto chunks = chunks_of(*subset);
    std::vector<std::string> samples;
    // Stops before the last 46-byte record, so the EOS terminal is not counted as a sample.
    for (std::size_t at = 0; at + 46 < chunks["shdr"].size(); at += 46) {
        samples.push_back(name_at(chunks["shdr"], at));
    }
    std::sort(samples.begin(), samples.end());
    EXPECT_EQ(samples, row.samples) << row.what;
    ASSERT_EQ(chunks["phdr"].size(), 3 * 38U) << "both presets are kept, reached or not";
    // A preset's zone count is the difference between its bag index and the next preset's.
    EXPECT_EQ(u16(chunks["phdr"], 38 + 24) - u16(chunks["phdr"], 24), row.piano_zones) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundfontSubsetReach,
    ::testing::Values(
        ReachCase{"every note", {}, true, {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}, 4},
        ReachCase{"one low loud note", {{50, 100}}, false, {"s1", "s4", "s8"}, 3},
        ReachCase{"a soft low and a high note", {{50, 10}, {65, 30}}, false, {"s0", "s2", "s4", "s8"}, 4},
        ReachCase{"the instrument's range, the preset zone's range",
                  {{35, 100}},
                  false,
                  {"s1", "s4", "s6", "s8"},
                  3},
        ReachCase{"an instrument reached through two zones",
                  {{10, 100}, {120, 1}},
                  false,
                  {"s1", "s3", "s4", "s5", "s7", "s8"},
                  4},
        ReachCase{"a key no preset zone of the marimba holds", {{60, 60}}, false, {"s2", "s4"}, 3},
        ReachCase{"no note", {}, false, {}, 1}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return "case" + std::to_string(info.index); });

// A whole soundfont file around the fixture, with 1000 bytes of sample data counting up.
std::filesystem::path write_soundfont(const Bytes& preset_data) {
    // Lays out RIFF "sfbk" with three LIST chunks: INFO holding ifil version 2.1, sdta holding the
    // smpl data, and pdta holding the given lists.
    Bytes info;
    add_name(info, "INFO", 4);
    Bytes version;
    add_u16(version, 2);
    add_u16(version, 1);
    add_chunk(info, "ifil", version);
    Bytes samples;
    add_name(samples, "sdta", 4);
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Byte i holds the low eight bits of i * 7, so any offset can be checked from its value.
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    add_chunk(samples, "smpl", data);
    Bytes presets;
    add_name(presets, "pdta", 4);
    presets.insert(presets.end(), preset_data.begin(), preset_data.end());
    Bytes body;
    add_name(body, "sfbk", 4);
    add_chunk(body, "LIST", info);
    add_chunk(body, "LIST", samples);
    add_chunk(body, "LIST", presets);
    Bytes file;
    add_chunk(file, "RIFF", body);
    // The process id keeps concurrent test runs from sharing one file.
    const auto path =
        std::filesystem::temp_directory_path() / ("klangor_subset_" + std::to_string(getpid()) + ".sf2");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
}

TEST(SoundfontSubset, SmallerFileReadsItsSampleDataFromTheOriginal) {
    const auto path = write_soundfont(PresetDataFixture().body());
    const std::vector<int> programs{12};
    const auto subset = SoundfontSubset::read(path.string(), programs);
    ASSERT_TRUE(subset);
    EXPECT_EQ(subset->preset_count(), 1);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> original(std::fopen(path.c_str(), "rb"), &std::fclose);
    Bytes whole(static_cast<std::size_t>(subset->size()));
    // read_at returns how many bytes it filled, starting at the given offset into the subset file.
    ASSERT_EQ(subset->read_at(original.get(), 0, whole), whole.size());
    EXPECT_EQ(std::string(whole.begin(), whole.begin() + 4), "RIFF");
    EXPECT_EQ(u16(whole, 4) | (u16(whole, 6) << 16), whole.size() - 8);
    // INFO (12 + 12 bytes) first, then the sample list: its "smpl" data at 12 + 24 + 12 + 8.
    constexpr std::size_t k_sample_data = 56;
    EXPECT_EQ(std::string(whole.begin() + k_sample_data - 8, whole.begin() + k_sample_data - 4), "smpl");
    EXPECT_EQ(whole[k_sample_data + 500], static_cast<std::uint8_t>(500 * 7));
    EXPECT_EQ(whole[k_sample_data + 999], static_cast<std::uint8_t>(999 * 7));
    // A read across the seam between sample data and the new preset list.
    Bytes seam(10);
    // Starts 995 bytes into the sample data: bytes 0 to 4 are its last five bytes, and the pdta
    // LIST header follows at byte 5.
    ASSERT_EQ(subset->read_at(original.get(), k_sample_data + 995, seam), seam.size());
    EXPECT_EQ(seam[4], static_cast<std::uint8_t>(999 * 7));
    EXPECT_EQ(std::string(seam.begin() + 5, seam.begin() + 9), "LIST");
    EXPECT_EQ(subset->read_at(original.get(), subset->size(), seam), 0U) << "nothing past the end";
    std::filesystem::remove(path);
}

TEST(SoundfontSubset, NotASoundfontGivesNothing) {
    const auto path =
        std::filesystem::temp_directory_path() / ("klangor_subset_junk_" + std::to_string(getpid()) + ".sf2");
    std::ofstream(path) << "RIFF but not really a soundfont";
    const std::vector<int> programs{0};
    EXPECT_FALSE(SoundfontSubset::read(path.string(), programs));
    // An unreadable path gives an empty result, just as the junk file does.
    EXPECT_FALSE(SoundfontSubset::read("/no/such/file.sf2", programs));
    std::filesystem::remove(path);
}

TEST(SoundfontSubset, InstalledGeneralMidiSoundfontKeepsTheSevenInstruments) {
    const std::vector<int> programs = SynthFluidsynth::instrument_programs();
    // Only the first listed path that exists is checked; the test returns after it, and is skipped
    // when none exists.
    for (const std::string& path : SynthFluidsynth::default_soundfont_paths()) {
        if (!std::filesystem::exists(path)) {
            continue;
        }
        const auto subset = SoundfontSubset::read(path, programs);
        ASSERT_TRUE(subset) << path;
        EXPECT_EQ(subset->preset_count(), 7) << path;
        return;
    }
    GTEST_SKIP() << "no General MIDI soundfont installed";
}

} // namespace
} // namespace klangor
