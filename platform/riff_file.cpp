/*
 * Reads RIFF files through one 16 KiB buffer over an unbuffered C stream. seek moves within the
 * buffer when it can and otherwise only marks where the next refill starts. read, buffered,
 * consume and refill all advance the same next_ index. read_header parses an eight-byte
 * little-endian header, plus a form type for RIFF and LIST, and descend, descend_find and ascend
 * use it to enter, search and leave chunks. Positions stay within k_riff_max_position so that
 * chunk offsets fit in 32 bits.
 */
#include "platform/riff_file.h"

#include "platform/file_open.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace klangor {

namespace {

constexpr std::size_t k_header_size = 8;
constexpr std::size_t k_form_type_size = 4;

// The first byte is the lowest: bytes 01 02 03 04 give 0x04030201.
std::uint32_t little_endian_32(std::span<const std::uint8_t, 4> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

std::unique_ptr<RiffFile> RiffFile::open(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    // A directory opens as a stream on some systems and then fails on the first read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    std::unique_ptr<std::FILE, FileCloser> file(open_file_for_reading(path));
    if (!file) {
        return nullptr;
    }
    // Our buffer is the only one; a second inside the C library would copy every byte twice.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    // The size is measured once, by seeking to the end; every refill seeks explicitly, so leaving
    // the stream there does no harm.
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return nullptr;
    }
    const long size = std::ftell(file.get());
    if (size < 0) {
        return nullptr;
    }
    return std::make_unique<RiffFile>(OpenToken{}, std::move(file), size);
}

RiffFile::RiffFile(OpenToken, std::unique_ptr<std::FILE, FileCloser> file, std::int64_t file_size)
    : file_(std::move(file)), file_size_(file_size), buffer_(k_riff_buffer_size) {}

bool RiffFile::seek(std::int64_t offset) {
    if (offset < 0 || offset > k_riff_max_position) {
        return false;
    }
    const std::int64_t buffer_end = buffer_offset_ + static_cast<std::int64_t>(filled_);
    // An offset equal to buffer_end is allowed: next_ then equals filled_, and the next refill
    // starts at buffer_offset_ + filled_, which is that offset.
    if (offset >= buffer_offset_ && offset <= buffer_end) {
        next_ = static_cast<std::size_t>(offset - buffer_offset_);
    } else {
        // Read lazily: the next refill starts here.
        buffer_offset_ = offset;
        filled_ = 0;
        next_ = 0;
    }
    return true;
}

std::span<const std::uint8_t> RiffFile::buffered() const {
    // next_ never exceeds filled_, so the length cannot underflow.
    return std::span<const std::uint8_t>(buffer_).subspan(next_, filled_ - next_);
}

void RiffFile::consume(std::size_t count) {
    // Clamped, so consuming more than is buffered just empties the buffer.
    next_ += std::min(count, filled_ - next_);
}

std::uint32_t RiffFile::refill() {
    // A buffer with bytes still left is not refilled, so none of them are lost.
    if (next_ < filled_) {
        return 0;
    }
    // The new buffer starts where the old one ended: with 16384 bytes filled at offset 0, the next
    // read starts at 16384.
    buffer_offset_ += static_cast<std::int64_t>(filled_);
    filled_ = 0;
    next_ = 0;
    if (buffer_offset_ > k_riff_max_position) {
        return 0; // beyond what a chunk offset can name: treated as the end of the file
    }
    // Offsets are at most 0x7FFFFFFF here, which fits a long, so the cast keeps the value.
    if (std::fseek(file_.get(), static_cast<long>(buffer_offset_), SEEK_SET) != 0) {
        return k_riff_err_cannot_read;
    }
    filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    // A short or empty read without the error flag is the end of the file and returns 0.
    if (filled_ == 0 && std::ferror(file_.get()) != 0) {
        std::clearerr(file_.get());
        return k_riff_err_cannot_read;
    }
    return 0;
}

std::size_t RiffFile::read(std::span<std::uint8_t> destination) {
    std::size_t copied = 0;
    while (copied < destination.size()) {
        // Stops on a read error or when a refill brings nothing, returning the partial count.
        if (next_ == filled_ && (refill() != 0 || filled_ == 0)) {
            break;
        }
        const std::size_t count = std::min(destination.size() - copied, filled_ - next_);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(next_), count,
                    destination.begin() + copied);
        next_ += count;
        copied += count;
    }
    return copied;
}

bool RiffFile::read_header(RiffChunk& chunk) {
    // The data offset must fit the chunk record's 32 bits.
    if (position() > k_riff_max_position - static_cast<std::int64_t>(k_header_size)) {
        return false;
    }
    std::array<std::uint8_t, k_header_size> header{};
    if (read(header) != header.size()) {
        return false;
    }
    RiffChunk found;
    found.id = little_endian_32(std::span(header).first<4>());
    found.size = little_endian_32(std::span(header).last<4>());
    // The position is now just past the header and at most k_riff_max_position, so the cast keeps
    // it exact.
    found.data_offset = static_cast<std::uint32_t>(position());
    // For RIFF and LIST, data_offset points at the form type, which size counts, and the reader
    // ends up just past it.
    if (found.id == k_fourcc_riff || found.id == k_fourcc_list) {
        std::array<std::uint8_t, k_form_type_size> form_type{};
        if (read(form_type) != form_type.size()) {
            return false;
        }
        found.form_type = little_endian_32(form_type);
    }
    // The caller's chunk is written only on success.
    chunk = found;
    return true;
}

std::uint32_t RiffFile::descend(RiffChunk& chunk) {
    RiffChunk found;
    if (!read_header(found)) {
        return k_riff_err_chunk_not_found;
    }
    chunk = found;
    return 0;
}

std::uint32_t RiffFile::descend_find(RiffChunk& chunk, const RiffChunk& parent) {
    // 64-bit: a stated size near 0xFFFFFFFF must not wrap around to a small end.
    const std::int64_t parent_end = std::int64_t{parent.data_offset} + std::int64_t{parent.size};
    // A parent at data offset 12 with size 100 ends at 112; a sub-chunk header starting at 110 is
    // still read.
    while (position() < parent_end) {
        RiffChunk found;
        if (!read_header(found)) {
            return k_riff_err_chunk_not_found;
        }
        // chunk.id is the search target as the caller filled it in.
        if (found.id == chunk.id) {
            chunk = found;
            return 0;
        }
        // Every skip moves forward by at least a header, so the walk ends on any input.
        if (ascend(found) != 0) {
            return k_riff_err_chunk_not_found;
        }
    }
    // Reaching the parent's end without a match leaves chunk untouched.
    return k_riff_err_chunk_not_found;
}

std::uint32_t RiffFile::ascend(const RiffChunk& chunk) {
    // Includes the pad byte: a chunk of size 5 at data offset 20 ends at 26. The sum is 64-bit,
    // and an end past k_riff_max_position makes seek fail.
    const std::int64_t end = std::int64_t{chunk.data_offset} + std::int64_t{chunk.size} + (chunk.size & 1U);
    return seek(end) ? 0 : k_riff_err_cannot_seek;
}

} // namespace klangor
