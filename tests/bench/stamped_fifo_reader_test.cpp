#include "bench/stamped_fifo_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace klangor::bench {
namespace {

constexpr int k_rate = 48000;

// Reads of the pipe sink as a benchmark under PipeWire recorded them: when each arrived (us from the
// first) and how many frames it carried. The graph ran 256-frame cycles.
struct RecordedRead {
    std::int64_t arrival_us;
    int frames;
};

// The sink kept its pace.
const std::vector<RecordedRead> k_steady = {
    {0, 256},      {5348, 256},   {10656, 256},  {15963, 256},  {21314, 256},  {26636, 256},  {31959, 256},
    {37301, 256},  {42649, 256},  {47958, 256},  {53299, 256},  {58628, 256},  {63952, 256},  {69306, 256},
    {74628, 256},  {80033, 256},  {85321, 256},  {90639, 256},  {95951, 256},  {101299, 256}, {106642, 256},
    {111949, 256}, {117289, 256}, {122623, 256}, {127949, 256}, {133301, 256}, {138622, 256}, {143952, 256},
    {149290, 256}, {154623, 256}, {159950, 256}, {165300, 256}, {170623, 256}, {175961, 256}, {181289, 256},
    {186621, 256}, {191950, 256}, {197308, 256}, {202625, 256}, {207998, 256}, {213283, 256}, {218622, 256},
    {223973, 256}, {229297, 256}, {234629, 256}, {239962, 256}, {245292, 256}, {250623, 256}, {255954, 256},
    {261300, 256}, {266615, 256}, {272153, 256}, {277278, 256}, {282622, 256}, {287957, 256}, {293297, 256},
    {298625, 256}, {303950, 256}, {309284, 256}, {314617, 256}, {319949, 256}, {325298, 256}, {330624, 256},
    {335947, 256}, {341293, 256}, {346624, 256}, {351952, 256}, {357303, 256}, {362624, 256}, {367949, 256},
    {373283, 256}, {378626, 256}, {383951, 256}, {389297, 256}, {394624, 256}, {400050, 256}, {405292, 256},
    {410625, 256}, {415962, 256}, {421298, 256}, {426640, 256}, {431956, 256}, {437325, 256}, {442625, 256},
    {447947, 256}, {453296, 256}, {458616, 256}, {463941, 256}, {469282, 256}, {474636, 256}};

// The server's thread stalled: from the 22nd read on the sink handed each block on a cycle late (8-13 ms
// after its cycle began instead of 0.2 ms), until its timer skipped a cycle; the 27th and 28th reads
// came 0.7 ms apart, and the 29th was back on time. The graph's clock (as the program's stream saw it)
// skipped the cycle between the 27th and the 28th block.
const std::vector<RecordedRead> k_sink_late_then_skip = {
    {0, 256},      {5337, 256},   {10679, 256},  {16014, 256},  {21333, 256},  {26681, 256},  {32008, 256},
    {37332, 256},  {42688, 256},  {48026, 256},  {53337, 256},  {58686, 256},  {63999, 256},  {69339, 256},
    {74690, 256},  {79999, 256},  {85338, 256},  {90679, 256},  {96010, 256},  {101328, 256}, {106735, 256},
    {120467, 256}, {126276, 256}, {131133, 256}, {136954, 256}, {142780, 256}, {151420, 256}, {152166, 256},
    {154797, 256}, {160024, 256}, {165375, 256}, {170947, 256}, {176319, 256}, {181560, 256}, {186726, 256},
    {192736, 256}, {197399, 256}, {202680, 256}, {208001, 256}, {213351, 256}, {218679, 256}, {223993, 256},
    {229315, 256}, {234673, 256}, {239995, 256}, {245324, 256}, {250676, 256}, {255988, 256}, {261351, 256},
    {266675, 256}, {271995, 256}, {277330, 256}, {282672, 256}, {288001, 256}, {293320, 256}, {298681, 256},
    {303986, 256}, {309348, 256}, {314677, 256}, {319991, 256}, {325346, 256}, {330668, 256}, {335987, 256},
    {341339, 256}, {346681, 256}, {352021, 256}, {357338, 256}, {362684, 256}, {368046, 256}, {373330, 256},
    {378680, 256}, {383997, 256}, {389322, 256}, {394682, 256}, {400015, 256}, {405327, 256}, {410685, 256},
    {415992, 256}, {421326, 256}, {426673, 256}, {432021, 256}, {437378, 256}, {442731, 256}, {448022, 256},
    {453404, 256}, {458691, 256}, {464001, 256}, {469375, 256}, {474702, 256}, {480021, 256}};

// The sink wrote nothing for 46 ms, then three blocks in one read; meanwhile the graph's clock skipped a
// cycle after the first of them and three more after the third. Later the cycles grew to 512 frames.
const std::vector<RecordedRead> k_one_read_across_a_skip = {
    {0, 256},      {5501, 256},   {10749, 256},  {16146, 256},  {21445, 256},  {26759, 256},  {32251, 256},
    {37413, 256},  {42865, 256},  {48123, 256},  {53491, 256},  {58771, 256},  {64107, 256},  {69476, 256},
    {74797, 256},  {80080, 256},  {85406, 256},  {90790, 256},  {96156, 256},  {101440, 256}, {106693, 256},
    {152748, 768}, {152876, 256}, {154682, 256}, {160012, 256}, {165344, 256}, {170674, 256}, {175994, 256},
    {181339, 256}, {186688, 256}, {192006, 256}, {197344, 256}, {202673, 256}, {208017, 256}, {213331, 256},
    {218723, 256}, {224004, 256}, {229359, 256}, {234687, 256}, {240018, 256}, {245335, 256}, {250705, 256},
    {256007, 256}, {261335, 256}, {266703, 256}, {272013, 256}, {277341, 256}, {282693, 256}, {288012, 256},
    {293358, 256}, {298685, 256}, {304011, 256}, {309333, 256}, {314677, 256}, {320008, 256}, {325337, 256},
    {330677, 256}, {336008, 256}, {341332, 256}, {346677, 256}, {352002, 256}, {357338, 256}, {362669, 256},
    {368008, 256}, {373334, 256}, {378669, 256}, {384002, 256}, {389327, 256}, {394694, 256}, {400006, 256},
    {405336, 256}, {410689, 256}, {415997, 256}, {421419, 512}, {426826, 512}, {437551, 512}, {448078, 512},
    {458735, 512}, {469507, 512}, {480114, 512}, {490825, 512}, {501490, 512}, {512143, 512}, {522808, 512},
    {533474, 512}, {544144, 512}, {554837, 512}, {565421, 512}, {576126, 512}, {586942, 512}};

std::vector<ArrivedChunk> chunks_of(const std::vector<RecordedRead>& reads) {
    std::vector<ArrivedChunk> chunks;
    for (const RecordedRead& read : reads) {
        chunks.push_back({5'000'000'000 + read.arrival_us * 1000, read.frames});
    }
    return chunks;
}

// 256-frame blocks at the graph's pace, one read each.
std::vector<RecordedRead> even_reads(int count) {
    std::vector<RecordedRead> reads;
    for (int i = 0; i < count; ++i) {
        reads.push_back({i * 256LL * 1'000'000 / k_rate, 256});
    }
    return reads;
}

// The reader woke 12 ms late once and found three blocks waiting: nothing was lost.
std::vector<RecordedRead> reader_late_once() {
    std::vector<RecordedRead> reads = even_reads(100);
    reads[40].frames = 768;
    reads[40].arrival_us = reads[42].arrival_us + 1700;
    reads.erase(reads.begin() + 41, reads.begin() + 43);
    return reads;
}

// The sink's timer skipped two cycles at the 60th block, with no late blocks before it.
std::vector<RecordedRead> timer_skips_two_cycles() {
    std::vector<RecordedRead> reads = even_reads(120);
    for (std::size_t i = 60; i < reads.size(); ++i) {
        reads[i].arrival_us += 2 * 256LL * 1'000'000 / k_rate;
    }
    return reads;
}

// The cycles grew from 256 to 512 frames at the 60th block. As PipeWire applies a longer cycle, the
// first two long blocks come one short cycle apart, so from then on 256 frames wait in a card's buffer.
// At the 120th block the sink's timer skipped two long cycles: a card plays the waiting 256 frames and
// runs dry for the other 768.
std::vector<RecordedRead> cycles_grow_then_timer_skips() {
    std::vector<RecordedRead> reads;
    std::int64_t arrival_frames = 0;
    for (int block = 0; block < 180; ++block) {
        reads.push_back({arrival_frames * 1'000'000 / k_rate, block < 60 ? 256 : 512});
        arrival_frames += block <= 60 ? 256 : 512;
        if (block == 119) {
            arrival_frames += 2 * 512;
        }
    }
    return reads;
}

// The sink's timer skipped a cycle at the 60th block, and 20 blocks later the cycles grew to 512 frames
// (the first two long blocks one short cycle apart).
std::vector<RecordedRead> timer_skips_then_cycles_grow() {
    std::vector<RecordedRead> reads;
    std::int64_t arrival_frames = 0;
    for (int block = 0; block < 160; ++block) {
        if (block == 60) {
            arrival_frames += 256;
        }
        reads.push_back({arrival_frames * 1'000'000 / k_rate, block < 80 ? 256 : 512});
        arrival_frames += block <= 80 ? 256 : 512;
    }
    return reads;
}

struct LossCase {
    const char* name;
    std::vector<RecordedRead> reads;
    std::vector<LostTime> expected;
};

void PrintTo(const LossCase& row, std::ostream* out) {
    *out << row.name;
}

class FindLostTime : public ::testing::TestWithParam<LossCase> {};

// A loss put back at the wrong read moves every block between the two places by the loss: with the
// silence put back before the first late block, a tone in the 30 ms before the skip was heard one cycle
// (5.35 ms) late and the step to the next tone came out 5.35 ms short, though the program had placed
// both where the graph's clock said.
TEST_P(FindLostTime, PutsTheLossWhereTheSinkSkipped) {
    const LossCase& row = GetParam();
    const std::vector<LostTime> lost = find_lost_time(chunks_of(row.reads), k_rate);
    ASSERT_EQ(lost.size(), row.expected.size());
    for (std::size_t i = 0; i < lost.size(); ++i) {
        EXPECT_EQ(lost[i].chunk, row.expected[i].chunk) << i;
        EXPECT_NEAR(static_cast<double>(lost[i].frames), static_cast<double>(row.expected[i].frames), 2.0)
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindLostTime,
    ::testing::Values(LossCase{"steady", k_steady, {}}, LossCase{"reader_late_once", reader_late_once(), {}},
                      LossCase{"timer_skips_two_cycles", timer_skips_two_cycles(), {{60, 512}}},
                      LossCase{"sink_late_then_skip", k_sink_late_then_skip, {{27, 257}}},
                      // The read's first block was heard before the skip for certain; one read cannot be
                      // split, so all of it stays on the old line.
                      LossCase{"one_read_across_a_skip", k_one_read_across_a_skip, {{22, 1024}}},
                      // Measured at each read's last frame the growth looked like 512 frames gained, and the
                      // loss came out 256 frames short: every later tone seemed a short cycle early.
                      LossCase{"cycles_grow_then_timer_skips", cycles_grow_then_timer_skips(), {{120, 768}}},
                      // The growth's waiting frames lowered the least lag over the next reads by as much as
                      // the loss had raised it: the loss went unseen, and every later tone looked early.
                      LossCase{"timer_skips_then_cycles_grow", timer_skips_then_cycles_grow(), {{60, 256}}}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

TEST(RestoreLostTime, PutsSilenceBeforeTheReadAndKeepsEveryFrame) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("klangor_restore_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    constexpr int k_frame_bytes = 4;
    std::vector<char> raw;
    for (int frame = 1; frame <= 7; ++frame) {
        raw.insert(raw.end(), k_frame_bytes, static_cast<char>(frame));
    }
    raw.push_back(9); // a split frame's first byte at the end
    std::ofstream((folder / "raw").string(), std::ios::binary)
        .write(raw.data(), static_cast<std::streamsize>(raw.size()));
    const std::vector<ArrivedChunk> chunks = {{0, 2}, {1, 3}, {2, 2}};

    const long long put_back = restore_lost_time((folder / "raw").string(), (folder / "restored").string(),
                                                 k_frame_bytes, chunks, {{1, 2}});

    std::ifstream restored_file((folder / "restored").string(), std::ios::binary);
    const std::vector<char> restored((std::istreambuf_iterator<char>(restored_file)),
                                     std::istreambuf_iterator<char>());
    std::vector<char> expected;
    for (const int frame : {1, 2, 0, 0, 3, 4, 5, 6, 7}) {
        expected.insert(expected.end(), k_frame_bytes, static_cast<char>(frame));
    }
    expected.push_back(9);
    EXPECT_EQ(put_back, 2);
    EXPECT_EQ(restored, expected);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace klangor::bench
