#pragma once

#include "platform/riff_chunk.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

namespace klangor {

// Result codes of the RIFF file layer; 0 is success. Kept apart from the WAV reader's 0xE000 range.
constexpr std::uint32_t k_riff_err_chunk_not_found = 0x0101; // no such chunk before the parent's end
constexpr std::uint32_t k_riff_err_cannot_seek = 0x0102;     // position outside 0..k_riff_max_position
constexpr std::uint32_t k_riff_err_cannot_read = 0x0103;     // the operating system refused a read
constexpr std::uint32_t k_riff_err_no_file = 0x0104;         // an operation was given no open file

// Chunk offsets and sizes are 32-bit on disk; positions stay within what a signed 32-bit offset holds.
constexpr std::int64_t k_riff_max_position = 0x7FFFFFFF;
// Bytes read from the file at a time.
constexpr std::size_t k_riff_buffer_size = 16 * 1024;

// A RIFF file opened for buffered reading. The buffer is refilled from the file only when it is
// exhausted, so byte-wise readers make one system call per buffer, not per byte. GUI thread only.
class RiffFile {
public:
    // Opens `path` for reading; nullptr when it cannot be opened or is not a regular file.
    static std::unique_ptr<RiffFile> open(const char* path);

    // Bytes of the file, as found when it was opened.
    std::int64_t file_size() const { return file_size_; }
    // Offset of the next byte to be read.
    std::int64_t position() const { return buffer_offset_ + static_cast<std::int64_t>(next_); }
    // Moves to an absolute offset; false (position unchanged) when it lies outside 0..k_riff_max_position.
    // Positions past the end of the file are allowed; reads there yield nothing.
    bool seek(std::int64_t offset);
    // Copies up to destination.size() bytes; returns how many were read (fewer at the end of the file
    // or on a read failure).
    std::size_t read(std::span<std::uint8_t> destination);

    // Direct buffer access: the bytes waiting at the current position; empty when exhausted.
    std::span<const std::uint8_t> buffered() const;
    // Takes `count` bytes of buffered() as read.
    void consume(std::size_t count);
    // Refills an exhausted buffer from the file: 0, or k_riff_err_cannot_read. Still empty afterwards
    // means the end of the file.
    std::uint32_t refill();

    // Reads the chunk header at the current position (and the form type of "RIFF"/"LIST") into
    // `chunk` and stays at the start of its data: 0 or k_riff_err_chunk_not_found.
    std::uint32_t descend(RiffChunk& chunk);
    // Walks the sub-chunks of `parent` from the current position, skipping others, until one whose
    // identifier is chunk.id; fills `chunk` and stays at its data. k_riff_err_chunk_not_found (and
    // `chunk` untouched) at the parent's or the file's end.
    std::uint32_t descend_find(RiffChunk& chunk, const RiffChunk& parent);
    // Moves to the end of `chunk`, past its pad byte when its size is odd: 0 or k_riff_err_cannot_seek.
    std::uint32_t ascend(const RiffChunk& chunk);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // Only open() constructs, yet std::make_unique needs a public constructor.
    struct OpenToken {};

public:
    RiffFile(OpenToken, std::unique_ptr<std::FILE, FileCloser> file, std::int64_t file_size);
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

private:
    // The header at the current position; false when the file ends inside it.
    bool read_header(RiffChunk& chunk);

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::int64_t file_size_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t buffer_offset_ = 0; // file offset of buffer_[0]
    std::size_t filled_ = 0;         // valid bytes in buffer_
    std::size_t next_ = 0;           // next byte to hand out, at most filled_
};

} // namespace klangor
