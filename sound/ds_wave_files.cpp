/*
 * Reads a RIFF WAVE file step by step and reports failure as result codes. open_wave checks the
 * RIFF header and reads the format chunk. find_wave_data seeks back to the first sub-chunk and
 * searches it for the data chunk, read_wave_data copies sample bytes out of the file's buffer, and
 * close_wave releases both. Inside open_wave and read_wave_data a failed check throws a
 * WaveReadError, which that same operation catches and turns into its code and optional text, so
 * the helpers need no error returns.
 */
#include "sound/ds_wave_files.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>

namespace klangor {

namespace {

constexpr const char* k_text_cannot_open = "Cannot open wave file";
constexpr const char* k_text_not_valid = "Not a valid wave file";
constexpr const char* k_text_cannot_read_format = "Cannot read the wave file";
constexpr const char* k_text_no_memory = "Error allocating memory for the wave file";
constexpr const char* k_text_cannot_read_data = "Cannot read wave file";
constexpr const char* k_text_corrupt = "Corrupt wave file";

constexpr FourCC k_fourcc_wave = string_to_fourcc("WAVE");
constexpr FourCC k_fourcc_fmt = string_to_fourcc("fmt ");
constexpr FourCC k_fourcc_data = string_to_fourcc("data");

// The internal failure of open_wave and read_wave_data: a result code and why. Caught by the
// operation that raised it; never leaves this file.
struct WaveReadError {
    std::uint32_t code;
    const char* text;
};

// Throwing ends the whole operation at the first failed check, without each helper passing a code
// back up.
void fail_unless(bool condition, std::uint32_t code, const char* text) {
    if (!condition) {
        throw WaveReadError{code, text};
    }
}

// A non-zero code from the RIFF layer becomes the operation's own result unchanged.
void fail_on_code(std::uint32_t code, const char* text) {
    fail_unless(code == 0, code, text);
}

// Bytes from the current position to the end of `chunk` that the file really holds.
std::int64_t room_inside(const RiffFile& file, const RiffChunk& chunk) {
    // Widened to 64 bits so an offset plus a size near 4 GiB cannot wrap. Cutting at the file size
    // means a chunk that claims more than the file holds only yields what is there, and the clamp
    // at 0 covers a position already past the end.
    const std::int64_t chunk_end = std::int64_t{chunk.data_offset} + std::int64_t{chunk.size};
    return std::max<std::int64_t>(0, std::min(chunk_end, file.file_size()) - file.position());
}

// Reads into `destination` without passing the end of `chunk`: a format chunk's fields never come
// from the chunk after it. Returns the bytes read.
std::size_t read_inside(RiffFile& file, const RiffChunk& chunk, std::span<std::uint8_t> destination) {
    // std::ssize keeps the comparison signed. A destination larger than the room is filled only in
    // part, which callers detect by comparing the returned count.
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(room_inside(file, chunk), std::ssize(destination)));
    return file.read(destination.first(count));
}

// Turns bad_alloc into WAVE_ERR_MEMORY, so running out of memory reports through the same result
// code as every other failure.
std::unique_ptr<WaveFormatRecord> allocate_format(std::uint16_t extra_size) {
    try {
        return std::make_unique<WaveFormatRecord>(extra_size);
    } catch (const std::bad_alloc&) {
        throw WaveReadError{WAVE_ERR_MEMORY, k_text_no_memory};
    }
}

std::unique_ptr<WaveFormatRecord> read_format_chunk(RiffFile& file, const RiffChunk& riff_chunk) {
    RiffChunk format_chunk;
    format_chunk.id = k_fourcc_fmt;
    fail_on_code(file.descend_find(format_chunk, riff_chunk), k_text_not_valid);
    // Below 16, or 2 GiB and more (negative as a signed 32-bit size), is no format chunk.
    const auto signed_size = static_cast<std::int32_t>(format_chunk.size);
    // For example, a size field of 0x80000010 reads as negative here and is rejected, though as an
    // unsigned value it would pass.
    fail_unless(signed_size >= static_cast<std::int32_t>(WaveFormatRecord::k_pcm_fields_size),
                WAVE_ERR_INVALID, k_text_not_valid);

    std::array<std::uint8_t, WaveFormatRecord::k_pcm_fields_size> pcm_fields{};
    fail_unless(read_inside(file, format_chunk, pcm_fields) == pcm_fields.size(), WAVE_ERR_READ,
                k_text_cannot_read_format);
    std::uint16_t extra_size = 0;
    // The fields are little-endian: the first two bytes form the format tag.
    const auto format_tag = static_cast<std::uint16_t>(pcm_fields[0] | pcm_fields[1] << 8);
    // The two-byte extra size is read only for a non-PCM tag; for PCM it stays 0 and no extra
    // bytes are read.
    if (format_tag != WaveFormatRecord::k_format_pcm) {
        std::array<std::uint8_t, 2> extra_size_bytes{};
        fail_unless(read_inside(file, format_chunk, extra_size_bytes) == extra_size_bytes.size(),
                    WAVE_ERR_READ, k_text_cannot_read_format);
        extra_size = static_cast<std::uint16_t>(extra_size_bytes[0] | extra_size_bytes[1] << 8);
    }

    // Checked before allocating, so a stated extra size never allocates more than the file holds.
    fail_unless(extra_size <= room_inside(file, format_chunk), WAVE_ERR_INVALID, k_text_not_valid);
    auto format = allocate_format(extra_size);
    format->set_pcm_fields(pcm_fields);
    if (extra_size != 0) {
        const auto extra = format->extra_bytes();
        // A short read of the extra bytes reports WAVE_ERR_INVALID, not WAVE_ERR_READ.
        fail_unless(read_inside(file, format_chunk, extra) == extra.size(), WAVE_ERR_INVALID,
                    k_text_not_valid);
    }
    fail_on_code(file.ascend(format_chunk), k_text_not_valid);
    return format;
}

void report_failure(std::string* failure_text, const char* text) {
    if (failure_text != nullptr) {
        *failure_text = text;
    }
}

} // namespace

std::uint32_t open_wave(const char* file_name, std::unique_ptr<RiffFile>& file,
                        std::unique_ptr<WaveFormatRecord>& format, RiffChunk& riff_chunk,
                        std::string* failure_text) {
    // Cleared first, so both outputs stay null on every failure path below.
    format.reset();
    file.reset();
    try {
        auto opened = RiffFile::open(file_name);
        fail_unless(opened != nullptr, WAVE_ERR_OPEN, k_text_cannot_open);
        fail_on_code(opened->descend(riff_chunk), k_text_cannot_open);
        // riff_chunk keeps whatever descend filled in, even when this check fails.
        fail_unless(riff_chunk.id == k_fourcc_riff && riff_chunk.form_type == k_fourcc_wave, WAVE_ERR_INVALID,
                    k_text_not_valid);
        format = read_format_chunk(*opened, riff_chunk);
        // Handed over only after the format record exists, so the caller never holds an open file
        // without one.
        file = std::move(opened);
        return 0;
    } catch (const WaveReadError& error) {
        // `opened` is already closed here; the record was never handed out.
        report_failure(failure_text, error.text);
        return error.code;
    }
}

std::uint32_t find_wave_data(RiffFile* file, RiffChunk& data_chunk, const RiffChunk& riff_chunk) {
    // The first sub-chunk lies behind the four bytes of the form type.
    if (file == nullptr || !file->seek(std::int64_t{riff_chunk.data_offset} + 4)) {
        // This failure throws to the caller instead of returning a code, unlike every other
        // failure in this file.
        throw WaveAssertionFailure("Assertion failure", k_wave_assertion_source, k_wave_assertion_line);
    }
    // Only the identifier is set before the search; descend_find fills the other fields when it
    // finds the chunk.
    data_chunk.id = k_fourcc_data;
    return file->descend_find(data_chunk, riff_chunk);
}

std::uint32_t read_wave_data(RiffFile* file, std::span<std::uint8_t> destination, std::uint32_t& bytes_read,
                             RiffChunk& data_chunk, std::string* failure_text) {
    bytes_read = 0;
    try {
        // Checked inside the try, so a null file returns k_riff_err_no_file like any other
        // failure.
        fail_unless(file != nullptr, k_riff_err_no_file, k_text_cannot_read_data);
        // Unsigned: a stated size of 2 GiB and more is large, not negative.
        const auto wanted =
            std::min<std::size_t>(destination.size(), std::numeric_limits<std::uint32_t>::max());
        const std::uint32_t count = std::min(static_cast<std::uint32_t>(wanted), data_chunk.size);
        data_chunk.size -= count;
        std::uint32_t copied = 0;
        while (copied < count) {
            // Refills only when the buffer is empty. A refill that brings nothing means the file
            // ended before the chunk's stated size.
            if (file->buffered().empty()) {
                fail_on_code(file->refill(), k_text_cannot_read_data);
                fail_unless(!file->buffered().empty(), WAVE_ERR_CORRUPT, k_text_corrupt);
            }
            const auto run =
                file->buffered().first(std::min<std::size_t>(count - copied, file->buffered().size()));
            // Stays inside `destination` because `count` never exceeds its size.
            std::copy(run.begin(), run.end(), destination.begin() + copied);
            file->consume(run.size());
            copied += static_cast<std::uint32_t>(run.size());
        }
        // Set only after the full copy, so a copy that fails partway reports 0 even though bytes
        // were consumed.
        bytes_read = count;
        return 0;
    } catch (const WaveReadError& error) {
        report_failure(failure_text, error.text);
        return error.code;
    }
}

std::uint32_t close_wave(std::unique_ptr<RiffFile>& file, std::unique_ptr<WaveFormatRecord>& format) {
    format.reset();
    file.reset();
    return 0;
}

std::uint32_t available_wave_data(const RiffFile* file, const RiffChunk& data_chunk) {
    if (file == nullptr) {
        return 0;
    }
    // A position past the end gives 0, not a negative count.
    const std::int64_t left_in_file = std::max<std::int64_t>(0, file->file_size() - file->position());
    // The smaller of the two is at most the 32-bit size field, so the cast cannot truncate.
    return static_cast<std::uint32_t>(std::min<std::int64_t>(left_in_file, data_chunk.size));
}

} // namespace klangor
