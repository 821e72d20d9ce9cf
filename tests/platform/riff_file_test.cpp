/*
 * Tests RiffFile, a buffered reader of RIFF files. It opens only regular files, reads and seeks
 * across its fixed-size buffer, and walks chunks with descend, descend_find and ascend, including
 * the pad byte after odd-sized chunks and positions beyond the allowed range. Fixtures are byte
 * vectors built with the wave_bytes helpers and written to temporary files.
 */
#include "platform/riff_file.h"

#include "tests/sound/wave_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace klangor {
namespace {

using namespace klangor::test;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; each caller
// asserts the result again.
std::unique_ptr<RiffFile> open_fixture(const TempFile& fixture) {
    auto file = RiffFile::open(fixture.path().c_str());
    EXPECT_NE(file, nullptr);
    return file;
}

TEST(RiffFile, OpensOnlyRegularFiles) {
    EXPECT_EQ(RiffFile::open(nullptr), nullptr);
    EXPECT_EQ(RiffFile::open("/nonexistent/klangor/file.riff"), nullptr);
    // A folder exists but is not a regular file, so it is refused as well.
    EXPECT_EQ(RiffFile::open(std::filesystem::temp_directory_path().string().c_str()), nullptr);
}

TEST(RiffFile, ReadsAcrossBufferBoundariesInAnyPieces) {
    // Three buffers plus 5 bytes make the reads below cross every buffer boundary.
    const Bytes content = ramp(3 * k_riff_buffer_size + 5);
    const TempFile fixture(content);
    auto file = open_fixture(fixture);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->file_size(), static_cast<std::int64_t>(content.size()));
    Bytes joined;
    // The pieces add up to 3 + B + 2B + 1 = 3B + 4 before the last one, so the last read of 10
    // gets only the 1 byte left and returns a short count.
    for (const std::size_t piece : {3UL, k_riff_buffer_size, k_riff_buffer_size * 2 + 1, 10UL}) {
        Bytes destination(piece);
        const std::size_t count = file->read(destination);
        joined.insert(joined.end(), destination.begin(),
                      destination.begin() + static_cast<std::ptrdiff_t>(count));
        EXPECT_EQ(file->position(), static_cast<std::int64_t>(joined.size()));
    }
    EXPECT_EQ(joined, content);
}

TEST(RiffFile, OneRefillServesAWholeBuffer) {
    const TempFile fixture(ramp(2 * k_riff_buffer_size));
    auto file = open_fixture(fixture);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->buffered().empty()) << "nothing is read before it is asked for";
    Bytes one(1);
    // Reading a single byte loads a whole buffer, leaving B - 1 bytes buffered.
    ASSERT_EQ(file->read(one), 1U);
    EXPECT_EQ(file->buffered().size(), k_riff_buffer_size - 1);
    file->consume(file->buffered().size());
    // Refill returns 0 on success; with the buffer used up, it loads the next B bytes, whose first
    // byte is the one at file offset B.
    EXPECT_EQ(file->refill(), 0U);
    EXPECT_EQ(file->buffered().size(), k_riff_buffer_size);
    EXPECT_EQ(file->buffered()[0], ramp(k_riff_buffer_size + 1).back());
}

TEST(RiffFile, RefillAtTheEndLeavesTheBufferEmpty) {
    const TempFile fixture(ramp(5));
    auto file = open_fixture(fixture);
    ASSERT_NE(file, nullptr);
    // Seeking exactly to the end is allowed, and a refill there succeeds with nothing to buffer.
    ASSERT_TRUE(file->seek(5));
    EXPECT_EQ(file->refill(), 0U);
    EXPECT_TRUE(file->buffered().empty());
}

TEST(RiffFile, SeeksWithinAndPastTheFileButNotOutsideOffsets) {
    const TempFile fixture(ramp(100));
    auto file = open_fixture(fixture);
    ASSERT_NE(file, nullptr);
    Bytes two(2);
    ASSERT_TRUE(file->seek(40));
    ASSERT_EQ(file->read(two), 2U);
    EXPECT_EQ(two, (Bytes{40, 41}));
    // Seeking back to a position already read must give the right bytes again.
    ASSERT_TRUE(file->seek(3)); // inside the buffer already read
    ASSERT_EQ(file->read(two), 2U);
    EXPECT_EQ(two, (Bytes{3, 4}));
    // A seek past the end succeeds and the read there gives 0 bytes; seeks below zero or above
    // k_riff_max_position fail and leave the position at 1000.
    EXPECT_TRUE(file->seek(1000));
    EXPECT_EQ(file->read(two), 0U);
    EXPECT_FALSE(file->seek(-1));
    EXPECT_FALSE(file->seek(k_riff_max_position + 1));
    EXPECT_EQ(file->position(), 1000);
}

TEST(RiffFile, DescendReadsTheHeaderAndTheFormTypeOfRiff) {
    const TempFile fixture(riff("WAVE", chunk("fmt ", pcm_fields())));
    auto file = open_fixture(fixture);
    ASSERT_NE(file, nullptr);
    RiffChunk riff_chunk;
    ASSERT_EQ(file->descend(riff_chunk), 0U);
    EXPECT_EQ(riff_chunk.id, k_fourcc_riff);
    // The RIFF size counts the 4-byte form type plus the 24-byte fmt chunk, and the data starts
    // after the 8-byte id and size. Reading the form type leaves the position at 12, where the
    // first subchunk begins.
    EXPECT_EQ(riff_chunk.size, 4U + 24U);
    EXPECT_EQ(riff_chunk.form_type, string_to_fourcc("WAVE"));
    EXPECT_EQ(riff_chunk.data_offset, 8U);
    EXPECT_EQ(file->position(), 12);
    RiffChunk format_chunk;
    ASSERT_EQ(file->descend(format_chunk), 0U);
    EXPECT_EQ(format_chunk.id, string_to_fourcc("fmt "));
    EXPECT_EQ(format_chunk.form_type, 0U);
    // The fmt data starts 8 bytes after its header at 12; plain chunks have no form type, so it
    // stays 0.
    EXPECT_EQ(format_chunk.data_offset, 20U);
    EXPECT_EQ(file->position(), 20);
}

TEST(RiffFile, DescendFailsOnAHeaderCutShort) {
    // The size field is cut to 3 bytes, so descend fails and leaves the id at 0.
    const TempFile fixture(Bytes{'R', 'I', 'F', 'F', 1, 0, 0});
    auto file = open_fixture(fixture);
    ASSERT_NE(file, nullptr);
    RiffChunk chunk_record;
    EXPECT_EQ(file->descend(chunk_record), k_riff_err_chunk_not_found);
    EXPECT_EQ(chunk_record.id, 0U);
}

TEST(RiffFile, SearchSkipsOddChunksWithTheirPadAndStopsAtTheParentEnd) {
    const Bytes inner = join({chunk("odd1", ramp(3)), chunk("want", ramp(2))});
    const TempFile fixture(
        join({chunk("LIST", join({Bytes{'t', 'e', 's', 't'}, inner})), chunk("late", ramp(2))}));
    auto file = open_fixture(fixture);
    ASSERT_NE(file, nullptr);
    RiffChunk list;
    ASSERT_EQ(file->descend(list), 0U);
    RiffChunk wanted;
    wanted.id = string_to_fourcc("want");
    ASSERT_EQ(file->descend_find(wanted, list), 0U);
    // 12 for the LIST header and form type, plus 12 for odd1 (8 bytes of header, 3 of data and 1
    // pad byte), plus the 8-byte header of want, gives 32.
    EXPECT_EQ(wanted.data_offset, 12U + 12U + 8U);
    EXPECT_EQ(wanted.size, 2U);

    // Back to the first inner chunk: "late" lies after the LIST ends, so the search stops at the
    // parent's end and leaves the record's size untouched.
    ASSERT_TRUE(file->seek(12));
    RiffChunk late;
    late.id = string_to_fourcc("late");
    late.size = 99;
    EXPECT_EQ(file->descend_find(late, list), k_riff_err_chunk_not_found) << "behind the parent's end";
    EXPECT_EQ(late.size, 99U);
}

TEST(RiffFile, AscendMovesPastThePadByte) {
    const TempFile fixture(join({chunk("odd1", ramp(3)), chunk("next", ramp(2))}));
    auto file = open_fixture(fixture);
    ASSERT_NE(file, nullptr);
    RiffChunk odd;
    ASSERT_EQ(file->descend(odd), 0U);
    ASSERT_EQ(file->ascend(odd), 0U);
    // 8 bytes of header, 3 of data and 1 pad byte.
    EXPECT_EQ(file->position(), 8 + 3 + 1);
    RiffChunk next;
    ASSERT_EQ(file->descend(next), 0U);
    EXPECT_EQ(next.id, string_to_fourcc("next"));
}

TEST(RiffFile, AscendBeyondAnyOffsetFails) {
    // The declared size of 0xFFFFFFFF puts the chunk's end beyond any allowed offset, so ascend
    // fails and the position stays just after the header.
    const TempFile fixture(chunk("huge", ramp(2), 0xFFFFFFFF));
    auto file = open_fixture(fixture);
    ASSERT_NE(file, nullptr);
    RiffChunk huge;
    ASSERT_EQ(file->descend(huge), 0U);
    EXPECT_EQ(file->ascend(huge), k_riff_err_cannot_seek);
    EXPECT_EQ(file->position(), 8);
}

TEST(RiffFile, FourCCIsTheDiskByteOrder) {
    // The first character lands in the lowest byte, and a shorter string is padded with spaces.
    EXPECT_EQ(string_to_fourcc("RIFF"), 0x46464952U);
    EXPECT_EQ(string_to_fourcc("fmt"), string_to_fourcc("fmt "));
}

} // namespace
} // namespace klangor
