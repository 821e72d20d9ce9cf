/*
 * Checks the wave-file reader's calls in the order a caller uses them: open_wave reads the RIFF
 * header and the first top-level fmt chunk into a format record, find_wave_data positions the file
 * at the top-level data chunk, read_wave_data and available_wave_data use that chunk while the
 * read counts its size field down, and close_wave releases both handles. Each case builds a file's
 * bytes with the wave_bytes helpers, writes them to a temporary file and opens it through a
 * Session, whose destructor closes it. Table-driven cases pin the return code, the failure text
 * and what each out-parameter holds afterwards for malformed and truncated files.
 */
#include "sound/ds_wave_files.h"

#include "tests/sound/wave_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace klangor {
namespace {

using namespace klangor::test;

// Sentinel written into every field a call might fill, so a test can tell a field the call left
// alone from one it wrote.
constexpr std::uint32_t k_untouched = 0xA5A5A5A5;

// Non-PCM format fields followed by an extra size and the given extra bytes.
Bytes non_pcm_fields(std::uint16_t extra_size, const Bytes& extra) {
    // The record read back from these fields has tag 2, two channels, 22050 samples per second and
    // 4 bits per sample; being non-PCM, the reader goes on past the 16 common bytes to take the
    // extra size and then that many extra bytes.
    Bytes fields = pcm_fields(2, 2, 22050, 4);
    append_16(fields, extra_size);
    fields.insert(fields.end(), extra.begin(), extra.end());
    return fields;
}

// A RIFF WAVE file holding the given fmt chunk followed by an 8-byte data chunk, so only the fmt
// chunk varies between cases.
Bytes wave_with_fmt(const Bytes& fmt_chunk) {
    return riff("WAVE", join({fmt_chunk, chunk("data", ramp(8))}));
}

// Everything one reading session holds.
struct Session {
    std::unique_ptr<RiffFile> file;
    std::unique_ptr<WaveFormatRecord> format;
    RiffChunk riff_chunk;
    // Every field starts as the sentinel so a failed find_wave_data can be seen to leave the size
    // unwritten.
    RiffChunk data_chunk{k_untouched, k_untouched, k_untouched, k_untouched, k_untouched};
    std::string failure_text;
    std::uint32_t open_code = k_untouched;

    explicit Session(const std::string& path) {
        // open_wave fills file, format, riff_chunk and failure_text in place, and the tests read
        // them straight from the session.
        open_code = open_wave(path.c_str(), file, format, riff_chunk, &failure_text);
    }
    // close_wave nulls both handles and returns 0 even when they are already null, so a session
    // can be destroyed after an explicit close or a failed open.
    ~Session() { close_wave(file, format); }
};

// Opening -----------------------------------------------------------------------------------------

struct OpenCase {
    const char* name;
    Bytes bytes;
    std::uint32_t code;
    const char* failure_text;    // only when code != 0
    // Size of the whole record: 16 common bytes, a 2-byte extra size, then the extra bytes, so 18
    // for PCM and 20 with two extra bytes.
    std::size_t record_size = 0; // only when code == 0
    // Compared from the end, so {0, 0} checks that the record ends in a zero extra size.
    Bytes record_tail = {};      // expected last bytes of the record
};

// The expected failure texts group the causes: an unreadable RIFF header gives the open text; a
// wrong form type or a fmt chunk that is missing, nested, short or oversized gives the invalid
// text; fields cut short inside the chunk or the file give the read text.
std::vector<OpenCase> open_cases() {
    Bytes long_pcm = pcm_fields();
    append_16(long_pcm, 0xBEEF); // would be read as an extra size if PCM did not stop at 16 bytes
    long_pcm.push_back(0x77);
    long_pcm.push_back(0x77);
    const Bytes all_fields = pcm_fields();
    // Fourteen of the sixteen common bytes, too few to hold the fields.
    const Bytes short_fmt(all_fields.begin(), all_fields.begin() + 14);
    // Four id bytes and half of the size field, so the RIFF header itself cannot be read.
    Bytes riff_cut_short = {'R', 'I', 'F', 'F', 0x10, 0x00};
    // A whole header claiming 4 bytes but with no form type behind it, which also counts as
    // chunk-not-found.
    Bytes riff_without_form = {'R', 'I', 'F', 'F', 0x04, 0x00, 0x00, 0x00};
    // The three large fmt sizes mark a line: 0x80000000 and 0xFFFFFFFF are rejected as invalid,
    // while 0x7FFFFFFF passes that check and fails at a seek instead. A non-PCM extra size larger
    // than the chunk or the file is invalid, whereas a 16- or 17-byte non-PCM chunk whose extra
    // size is missing or cut gives the read error.
    return {
        {"pcm_16_byte_fmt", pcm_wave(ramp(8)), 0, "", 18, {0, 0}},
        {"pcm_longer_fmt_rest_not_read", wave_with_fmt(chunk("fmt ", long_pcm)), 0, "", 18, {0, 0}},
        {"non_pcm_extra_2",
         wave_with_fmt(chunk("fmt ", non_pcm_fields(2, {0xF4, 0x01}))),
         0,
         "",
         20,
         {2, 0, 0xF4, 0x01}},
        {"non_pcm_extra_0", wave_with_fmt(chunk("fmt ", non_pcm_fields(0, {}))), 0, "", 18, {0, 0}},
        {"odd_fmt_with_pad", wave_with_fmt(chunk("fmt ", join({pcm_fields(), Bytes{9}}))), 0, "", 18, {0, 0}},
        {"repeated_fmt_first_wins",
         riff("WAVE", join({chunk("fmt ", pcm_fields(1, 1)), chunk("fmt ", non_pcm_fields(2, {1, 2}))})),
         0,
         "",
         18,
         {0, 0}},
        {"data_before_fmt",
         riff("WAVE", join({chunk("data", ramp(6)), chunk("fmt ", pcm_fields())})),
         0,
         "",
         18,
         {0, 0}},
        {"other_form_type", riff("AVI ", chunk("fmt ", pcm_fields())), WAVE_ERR_INVALID,
         "Not a valid wave file"},
        {"not_riff", join({chunk("RIFX", Bytes{'W', 'A', 'V', 'E'})}), WAVE_ERR_INVALID,
         "Not a valid wave file"},
        {"list_not_riff", chunk("LIST", Bytes{'W', 'A', 'V', 'E'}), WAVE_ERR_INVALID,
         "Not a valid wave file"},
        {"empty_file", {}, k_riff_err_chunk_not_found, "Cannot open wave file"},
        {"one_byte", {'R'}, k_riff_err_chunk_not_found, "Cannot open wave file"},
        {"header_cut_short", riff_cut_short, k_riff_err_chunk_not_found, "Cannot open wave file"},
        {"form_type_missing", riff_without_form, k_riff_err_chunk_not_found, "Cannot open wave file"},
        {"no_fmt", riff("WAVE", chunk("data", ramp(4))), k_riff_err_chunk_not_found, "Not a valid wave file"},
        {"fmt_only_nested_in_list",
         riff("WAVE", chunk("LIST", join({Bytes{'I', 'N', 'F', 'O'}, chunk("fmt ", pcm_fields())}))),
         k_riff_err_chunk_not_found, "Not a valid wave file"},
        {"fmt_past_riff_end", riff("WAVE", chunk("fmt ", pcm_fields()), 4), k_riff_err_chunk_not_found,
         "Not a valid wave file"},
        {"fmt_14_bytes", wave_with_fmt(chunk("fmt ", short_fmt)), WAVE_ERR_INVALID, "Not a valid wave file"},
        {"fmt_size_0x80000000", wave_with_fmt(chunk("fmt ", pcm_fields(), 0x80000000)), WAVE_ERR_INVALID,
         "Not a valid wave file"},
        {"fmt_size_0xFFFFFFFF", wave_with_fmt(chunk("fmt ", pcm_fields(), 0xFFFFFFFF)), WAVE_ERR_INVALID,
         "Not a valid wave file"},
        {"fmt_fields_cut_by_file_end", riff("WAVE", chunk("fmt ", Bytes(10, 1), 16, false)), WAVE_ERR_READ,
         "Cannot read the wave file"},
        {"non_pcm_without_extra_size", wave_with_fmt(chunk("fmt ", pcm_fields(2))), WAVE_ERR_READ,
         "Cannot read the wave file"},
        {"non_pcm_extra_size_cut", wave_with_fmt(chunk("fmt ", join({pcm_fields(2), Bytes{2}}))),
         WAVE_ERR_READ, "Cannot read the wave file"},
        {"extra_size_larger_than_chunk", wave_with_fmt(chunk("fmt ", non_pcm_fields(10, {1, 2}))),
         WAVE_ERR_INVALID, "Not a valid wave file"},
        {"extra_size_0xFFFF_tiny_file",
         riff("WAVE", chunk("fmt ", non_pcm_fields(0xFFFF, {1, 2}), 0xFFFF + 18)), WAVE_ERR_INVALID,
         "Not a valid wave file"},
        {"fmt_end_beyond_any_offset", wave_with_fmt(chunk("fmt ", pcm_fields(), 0x7FFFFFFF)),
         k_riff_err_cannot_seek, "Not a valid wave file"},
    };
}

// Names the case by its name alone, so gtest does not dump the file bytes when it prints a
// parameter.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.name;
}

class OpenWaveTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenWaveTest, GivesCodeAndRecordOrNothing) {
    const OpenCase& c = GetParam();
    const TempFile fixture(c.bytes);
    Session session(fixture.path());
    EXPECT_EQ(session.open_code, c.code);
    // On failure both handles must come back null, so nothing of a half-opened file reaches the
    // caller.
    if (c.code != 0) {
        EXPECT_EQ(session.failure_text, c.failure_text);
        EXPECT_EQ(session.file, nullptr);
        EXPECT_EQ(session.format, nullptr);
        return;
    }
    ASSERT_NE(session.file, nullptr);
    ASSERT_NE(session.format, nullptr);
    const auto record = session.format->bytes();
    ASSERT_EQ(record.size(), c.record_size);
    // Reverse iterators line the expected tail up with the last bytes of the record.
    EXPECT_TRUE(std::equal(c.record_tail.rbegin(), c.record_tail.rend(), record.rbegin()));
    EXPECT_EQ(session.riff_chunk.id, k_fourcc_riff);
    EXPECT_EQ(session.riff_chunk.form_type, string_to_fourcc("WAVE"));
    // The RIFF id and size take 8 bytes, so the form type starts at offset 8.
    EXPECT_EQ(session.riff_chunk.data_offset, 8U);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenWaveTest, ::testing::ValuesIn(open_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenWave, RecordHoldsTheFileFieldsInItsLayout) {
    const TempFile fixture(wave_with_fmt(chunk("fmt ", non_pcm_fields(2, {0xF4, 0x01}))));
    Session session(fixture.path());
    ASSERT_EQ(session.open_code, 0U);
    const WaveFormatRecord& format = *session.format;
    EXPECT_EQ(format.format_tag(), 2);
    EXPECT_EQ(format.channels(), 2);
    EXPECT_EQ(format.samples_per_second(), 22050U);
    EXPECT_EQ(format.average_bytes_per_second(), 22050U * 1);
    EXPECT_EQ(format.block_alignment(), 1);
    EXPECT_EQ(format.bits_per_sample(), 4);
    EXPECT_EQ(format.extra_size(), 2);
    const Bytes expected = join({non_pcm_fields(2, {0xF4, 0x01})});
    // The record is byte for byte the fmt chunk body: the 16 common bytes, the extra size of 2,
    // then the two extra bytes.
    EXPECT_TRUE(std::ranges::equal(format.bytes(), expected));
}

TEST(OpenWave, LeavesTheFileBehindTheFormatChunkIncludingItsPad) {
    const Bytes odd_fmt = join({pcm_fields(), Bytes{0x55, 0x55, 0x55}}); // 19 bytes, the rest skipped
    const TempFile fixture(wave_with_fmt(chunk("fmt ", odd_fmt)));
    Session session(fixture.path());
    ASSERT_EQ(session.open_code, 0U);
    // 12 for the RIFF header and form type, 8 for the fmt chunk header, 19 body bytes and 1 pad
    // byte to reach an even offset: 40.
    EXPECT_EQ(session.file->position(), 12 + 8 + 19 + 1);
}

TEST(OpenWave, MissingFileGivesOpenErrorAndNullsOutParameters) {
    const TempFile earlier(pcm_wave(ramp(4)));
    std::unique_ptr<RiffFile> file = RiffFile::open(earlier.path().c_str()); // let go by the failed open
    ASSERT_NE(file, nullptr);
    auto format = std::make_unique<WaveFormatRecord>(0);
    RiffChunk riff_chunk;
    std::string failure_text;
    const auto code = open_wave("/nonexistent/klangor/piano.wav", file, format, riff_chunk, &failure_text);
    EXPECT_EQ(code, WAVE_ERR_OPEN);
    EXPECT_EQ(failure_text, "Cannot open wave file");
    // Both handles were non-null on entry; the failed open resets them.
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(format, nullptr);
}

TEST(OpenWave, NullFileNameGivesOpenError) {
    std::unique_ptr<RiffFile> file;
    std::unique_ptr<WaveFormatRecord> format;
    RiffChunk riff_chunk;
    EXPECT_EQ(open_wave(nullptr, file, format, riff_chunk), WAVE_ERR_OPEN);
}

// Finding the data --------------------------------------------------------------------------------

struct FindCase {
    const char* name;
    Bytes bytes;
    std::uint32_t code;
    std::uint32_t data_size = 0;   // only when code == 0
    // Offset of the first data byte, which is also where the file must be left.
    std::uint32_t data_offset = 0; // only when code == 0
};

std::vector<FindCase> find_cases() {
    const Bytes fmt = chunk("fmt ", pcm_fields()); // 24 bytes, so sub-chunks after it start at 36
    // A 7-byte LIST chunk written without its pad byte, so a search that steps over 8 bytes for it
    // lands one byte into the next chunk header.
    const Bytes odd_list_without_pad = chunk("LIST", ramp(7), {}, false);
    // Offsets traced: 12 + 24 + 8 = 44 after the fmt chunk; 12 + 8 = 20 when data comes first; 44
    // + 16 = 60 past a 7-byte LIST and its pad; 12 + 26 + 8 = 46 past a 17-byte fmt and its pad.
    // An oversized RIFF size is tolerated, while a sub-chunk size running past the file, a data
    // chunk behind the RIFF end, or one nested in LIST all give chunk-not-found.
    return {
        {"data_after_fmt", pcm_wave(ramp(10)), 0, 10, 44},
        {"data_before_fmt", riff("WAVE", join({chunk("data", ramp(6)), fmt})), 0, 6, 20},
        {"other_chunks_skipped", riff("WAVE", join({fmt, chunk("LIST", ramp(7)), chunk("data", ramp(4))})), 0,
         4, 60},
        {"odd_fmt_with_pad",
         riff("WAVE", join({chunk("fmt ", join({pcm_fields(), Bytes{1}})), chunk("data", ramp(4))})), 0, 4,
         46},
        {"riff_size_0xFFFFFFFF", riff("WAVE", join({fmt, chunk("data", ramp(4))}), 0xFFFFFFFF), 0, 4, 44},
        {"data_size_0xFFFFFFFF", riff("WAVE", join({fmt, chunk("data", ramp(4), 0xFFFFFFFF)})), 0, 0xFFFFFFFF,
         44},
        {"odd_chunk_missing_its_pad", riff("WAVE", join({fmt, odd_list_without_pad, chunk("data", ramp(4))})),
         k_riff_err_chunk_not_found},
        {"no_data", riff("WAVE", fmt), k_riff_err_chunk_not_found},
        {"data_behind_riff_end", join({riff("WAVE", fmt), chunk("data", ramp(4))}),
         k_riff_err_chunk_not_found},
        {"data_only_nested_in_list",
         riff("WAVE", join({fmt, chunk("LIST", join({Bytes{'a', 'd', 't', 'l'}, chunk("data", ramp(4))}))})),
         k_riff_err_chunk_not_found},
        {"header_cut_short", riff("WAVE", join({fmt, Bytes{'d', 'a', 't', 'a', 4}})),
         k_riff_err_chunk_not_found},
        {"chunk_size_past_file_end",
         riff("WAVE", join({fmt, chunk("junk", ramp(4), 0x10000), chunk("data", ramp(4))})),
         k_riff_err_chunk_not_found},
        {"chunk_size_0xFFFFFFFF",
         riff("WAVE", join({fmt, chunk("junk", ramp(4), 0xFFFFFFFF), chunk("data", ramp(4))})),
         k_riff_err_chunk_not_found},
    };
}

void PrintTo(const FindCase& c, std::ostream* out) {
    *out << c.name;
}

class FindWaveDataTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindWaveDataTest, FindsTheTopLevelDataChunkOrReportsNotFound) {
    const FindCase& c = GetParam();
    const TempFile fixture(c.bytes);
    Session session(fixture.path());
    ASSERT_EQ(session.open_code, 0U);
    EXPECT_EQ(find_wave_data(session.file.get(), session.data_chunk, session.riff_chunk), c.code);
    // The id is set to data even when the search fails, so only the size shows whether the record
    // was filled.
    EXPECT_EQ(session.data_chunk.id, string_to_fourcc("data"));
    if (c.code != 0) {
        EXPECT_EQ(session.data_chunk.size, k_untouched) << "a failed search leaves the record unfilled";
        return;
    }
    EXPECT_EQ(session.data_chunk.size, c.data_size);
    EXPECT_EQ(session.data_chunk.data_offset, c.data_offset);
    // On success the file is left at the first data byte, ready for read_wave_data.
    EXPECT_EQ(session.file->position(), c.data_offset);
}

INSTANTIATE_TEST_SUITE_P(Files, FindWaveDataTest, ::testing::ValuesIn(find_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindWaveData, NullHandleStopsWithTheAssertion) {
    RiffChunk data_chunk;
    const RiffChunk riff_chunk;
    try {
        find_wave_data(nullptr, data_chunk, riff_chunk);
        FAIL() << "no assertion";
    } catch (const WaveAssertionFailure& failure) {
        // what() joins the source name and line that source() and line() report separately.
        EXPECT_STREQ(failure.what(), "Assertion failure (DSWaveFiles, line 200)");
        EXPECT_EQ(failure.source(), "DSWaveFiles");
        EXPECT_EQ(failure.line(), 200);
    }
}

TEST(FindWaveData, WorksAgainAfterTheDataWasRead) {
    const TempFile fixture(pcm_wave(ramp(10)));
    Session session(fixture.path());
    ASSERT_EQ(session.open_code, 0U);
    std::vector<std::uint8_t> samples(10);
    std::uint32_t bytes_read = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass searches afresh: the first read counted the size field down to 0, and the
        // second find must set it back to the full 10 bytes.
        ASSERT_EQ(find_wave_data(session.file.get(), session.data_chunk, session.riff_chunk), 0U);
        ASSERT_EQ(read_wave_data(session.file.get(), samples, bytes_read, session.data_chunk), 0U);
        EXPECT_EQ(samples, ramp(10));
    }
}

// Reading the data --------------------------------------------------------------------------------

// A session positioned at the data chunk.
struct DataSession : Session {
    // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a constructor; a
    // failed open leaves file null and the find is skipped.
    explicit DataSession(const std::string& path) : Session(path) {
        EXPECT_EQ(open_code, 0U);
        if (file != nullptr) {
            EXPECT_EQ(find_wave_data(file.get(), data_chunk, riff_chunk), 0U);
        }
    }

    std::uint32_t read(std::vector<std::uint8_t>& destination, std::uint32_t& bytes_read) {
        // Cleared first so a message from an earlier read cannot satisfy a later check.
        failure_text.clear();
        return read_wave_data(file.get(), destination, bytes_read, data_chunk, &failure_text);
    }
};

TEST(ReadWaveData, AskingForMoreThanTheChunkReadsExactlyTheChunk) {
    const TempFile fixture(riff("WAVE", join({chunk("fmt ", pcm_fields()), chunk("data", ramp(9)),
                                              chunk("LIST", Bytes{'I', 'N', 'F', 'O'})})));
    DataSession session(fixture.path());
    std::vector<std::uint8_t> destination(64, 0xEE);
    std::uint32_t bytes_read = 0;
    ASSERT_EQ(session.read(destination, bytes_read), 0U);
    EXPECT_EQ(bytes_read, 9U);
    // Reading consumes the size field, leaving 0 once the whole chunk is read; the LIST chunk
    // after it is not read and the bytes past 9 keep their 0xEE fill.
    EXPECT_EQ(session.data_chunk.size, 0U);
    EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + 9, ramp(9).begin()));
    EXPECT_TRUE(std::all_of(destination.begin() + 9, destination.end(), [](auto b) { return b == 0xEE; }));
}

TEST(ReadWaveData, PiecesCountTheSizeFieldDownAndJoinUp) {
    // Three full k_riff_buffer_size lengths and 123 bytes, so pieces of k_riff_buffer_size - 3 and
    // + 5 start and stop off its multiples.
    const Bytes samples = ramp(3 * k_riff_buffer_size + 123);
    const TempFile fixture(pcm_wave(samples));
    DataSession session(fixture.path());
    Bytes joined;
    std::uint32_t expected_left = static_cast<std::uint32_t>(samples.size());
    // The first four pieces take 2 × k_riff_buffer_size + 10 bytes; the last asks for 100000 and
    // gets the k_riff_buffer_size + 113 left when that is smaller.
    for (const std::size_t piece : {1UL, 7UL, k_riff_buffer_size - 3, k_riff_buffer_size + 5, 100000UL}) {
        std::vector<std::uint8_t> destination(piece);
        std::uint32_t bytes_read = 0;
        ASSERT_EQ(session.read(destination, bytes_read), 0U);
        ASSERT_EQ(bytes_read, std::min<std::uint32_t>(piece, expected_left));
        expected_left -= bytes_read;
        EXPECT_EQ(session.data_chunk.size, expected_left);
        joined.insert(joined.end(), destination.begin(), destination.begin() + bytes_read);
    }
    EXPECT_EQ(joined, samples);
}

TEST(ReadWaveData, WholeLargeFileInOneCall) {
    const Bytes samples = ramp(1'000'003);
    const TempFile fixture(pcm_wave(samples));
    DataSession session(fixture.path());
    EXPECT_EQ(available_wave_data(session.file.get(), session.data_chunk), samples.size());
    std::vector<std::uint8_t> destination(samples.size());
    std::uint32_t bytes_read = 0;
    ASSERT_EQ(session.read(destination, bytes_read), 0U);
    EXPECT_EQ(bytes_read, samples.size());
    EXPECT_EQ(destination, samples);
}

// Each case states a data size beyond the 8 bytes the file holds and asks to read some of it.
struct ShortDataCase {
    const char* name;
    std::uint32_t stated_size;
    std::size_t request;
    std::uint32_t size_left_after; // the reduced size field stays; nothing is rolled back
};

void PrintTo(const ShortDataCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadShortDataTest : public ::testing::TestWithParam<ShortDataCase> {};

TEST_P(ReadShortDataTest, DataPastTheFileEndIsCorrupt) {
    const ShortDataCase& c = GetParam();
    const TempFile fixture(
        riff("WAVE", join({chunk("fmt ", pcm_fields()), chunk("data", ramp(8), c.stated_size)})));
    DataSession session(fixture.path());
    std::vector<std::uint8_t> destination(c.request);
    // Nonzero on entry so the test sees the failed read zero it.
    std::uint32_t bytes_read = 77;
    EXPECT_EQ(session.read(destination, bytes_read), WAVE_ERR_CORRUPT);
    EXPECT_EQ(session.failure_text, "Corrupt wave file");
    EXPECT_EQ(bytes_read, 0U);
    // The size field drops by the request though the read failed: 0xFFFFFFFF less 100, or
    // 0x80000000 less 9, counted as unsigned.
    EXPECT_EQ(session.data_chunk.size, c.size_left_after);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadShortDataTest,
    ::testing::Values(ShortDataCase{"whole_stated_size", 0x1000, 0x1000, 0},
                      ShortDataCase{"one_byte_too_many", 9, 9, 0},
                      ShortDataCase{"huge_size_counted_unsigned", 0xFFFFFFFF, 100, 0xFFFFFFFF - 100},
                      ShortDataCase{"size_0x80000000_never_negative", 0x80000000, 9, 0x80000000 - 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWaveData, HugeStatedSizeStillReadsTheBytesThatExist) {
    const TempFile fixture(
        riff("WAVE", join({chunk("fmt ", pcm_fields()), chunk("data", ramp(8), 0x80000000)})));
    DataSession session(fixture.path());
    // Where a read of the stated size fails as corrupt, asking only for what is available
    // succeeds.
    const std::uint32_t available = available_wave_data(session.file.get(), session.data_chunk);
    ASSERT_EQ(available, 8U);
    std::vector<std::uint8_t> destination(available);
    std::uint32_t bytes_read = 0;
    ASSERT_EQ(session.read(destination, bytes_read), 0U);
    EXPECT_EQ(bytes_read, 8U);
    EXPECT_EQ(destination, ramp(8));
    EXPECT_EQ(session.data_chunk.size, 0x80000000U - 8);
}

TEST(ReadWaveData, EmptyRequestReadsNothing) {
    const TempFile fixture(pcm_wave(ramp(4)));
    DataSession session(fixture.path());
    std::vector<std::uint8_t> destination;
    // Nonzero on entry to show that an empty request still zeroes it and leaves the size field at
    // 4.
    std::uint32_t bytes_read = 5;
    EXPECT_EQ(session.read(destination, bytes_read), 0U);
    EXPECT_EQ(bytes_read, 0U);
    EXPECT_EQ(session.data_chunk.size, 4U);
}

TEST(ReadWaveData, NullHandleGivesThePlatformCode) {
    RiffChunk data_chunk;
    data_chunk.size = 4;
    std::vector<std::uint8_t> destination(4);
    std::uint32_t bytes_read = 9;
    std::string failure_text;
    // With no file the read returns the platform's no-file code and the read failure text, not the
    // corrupt-file one.
    EXPECT_EQ(read_wave_data(nullptr, destination, bytes_read, data_chunk, &failure_text),
              k_riff_err_no_file);
    EXPECT_EQ(failure_text, "Cannot read wave file");
    EXPECT_EQ(bytes_read, 0U);
}

// Available bytes and closing ---------------------------------------------------------------------

struct AvailableCase {
    const char* name;
    Bytes bytes;
    // The smaller of the stated size and the bytes the file really holds after the chunk header,
    // e.g. min(5000, 10) = 10.
    std::uint32_t available;
};

void PrintTo(const AvailableCase& c, std::ostream* out) {
    *out << c.name;
}

class AvailableWaveDataTest : public ::testing::TestWithParam<AvailableCase> {};

TEST_P(AvailableWaveDataTest, TellsWhatTheFileReallyHolds) {
    const AvailableCase& c = GetParam();
    const TempFile fixture(c.bytes);
    DataSession session(fixture.path());
    EXPECT_EQ(available_wave_data(session.file.get(), session.data_chunk), c.available);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AvailableWaveDataTest,
    ::testing::Values(
        AvailableCase{"as_stated", pcm_wave(ramp(10)), 10},
        AvailableCase{"stated_less_than_file",
                      riff("WAVE", join({chunk("fmt ", pcm_fields()), chunk("data", ramp(10), 6)})), 6},
        AvailableCase{"cut_at_file_end",
                      riff("WAVE", join({chunk("fmt ", pcm_fields()), chunk("data", ramp(10), 5000)})), 10},
        AvailableCase{"size_0xFFFFFFFF",
                      riff("WAVE", join({chunk("fmt ", pcm_fields()), chunk("data", ramp(4), 0xFFFFFFFF)})),
                      4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AvailableWaveData, NoFileHoldsNothing) {
    EXPECT_EQ(available_wave_data(nullptr, RiffChunk{}), 0U);
}

TEST(CloseWave, NullsBothAndAlwaysGivesZero) {
    const TempFile fixture(pcm_wave(ramp(4)));
    Session session(fixture.path());
    ASSERT_EQ(session.open_code, 0U);
    EXPECT_EQ(close_wave(session.file, session.format), 0U);
    EXPECT_EQ(session.file, nullptr);
    EXPECT_EQ(session.format, nullptr);
    // Closing twice is allowed: with both handles already null the call still returns 0.
    EXPECT_EQ(close_wave(session.file, session.format), 0U);
}

} // namespace
} // namespace klangor
