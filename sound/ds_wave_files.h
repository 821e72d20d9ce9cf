#pragma once

#include "platform/riff_chunk.h"
#include "platform/riff_file.h"
#include "sound/wave_assertion_failure.h"
#include "sound/wave_format_record.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The WAV reader: opens an instrument recording, reads its format, finds and copies its sample bytes.
// Call order: open_wave, find_wave_data, read_wave_data (once or more), close_wave. Returns 0 or a
// result code below, or a non-zero code of the RIFF file layer (k_riff_err_...). GUI thread only.
namespace klangor {

constexpr std::uint32_t WAVE_ERR_MEMORY = 0xE000;  // the format record could not be allocated
constexpr std::uint32_t WAVE_ERR_OPEN = 0xE100;    // the file could not be opened
constexpr std::uint32_t WAVE_ERR_INVALID = 0xE101; // not a RIFF WAVE file, or a bad format chunk
constexpr std::uint32_t WAVE_ERR_READ = 0xE102;    // a read inside the format chunk came up short
constexpr std::uint32_t WAVE_ERR_CORRUPT = 0xE103; // the data ended before the requested bytes

// Source name and line that the assertion of find_wave_data reports.
constexpr const char* k_wave_assertion_source = "DSWaveFiles";
constexpr int k_wave_assertion_line = 200;

// Opens `file_name`, reads its "fmt " chunk into a new `format` record and fills `riff_chunk`; the
// file is left after the format chunk. On failure `file` and `format` are null and nothing stays
// open. `failure_text`, when given, receives the internal reason of a failure (never shown to the user).
std::uint32_t open_wave(const char* file_name, std::unique_ptr<RiffFile>& file,
                        std::unique_ptr<WaveFormatRecord>& format, RiffChunk& riff_chunk,
                        std::string* failure_text = nullptr);

// Positions `file` at the data of the "data" chunk of `riff_chunk` and fills `data_chunk`: 0, or the
// search's k_riff_err_chunk_not_found (then `data_chunk` keeps its fields but its identifier).
// Throws WaveAssertionFailure when `file` is null.
std::uint32_t find_wave_data(RiffFile* file, RiffChunk& data_chunk, const RiffChunk& riff_chunk);

// Copies min(destination.size(), data_chunk.size) bytes and counts data_chunk.size down by that many
// at once. On failure `bytes_read` is 0, the file stays open and the size field keeps its reduced value.
std::uint32_t read_wave_data(RiffFile* file, std::span<std::uint8_t> destination, std::uint32_t& bytes_read,
                             RiffChunk& data_chunk, std::string* failure_text = nullptr);

// Frees `format` and closes `file`, setting both to null; always 0.
std::uint32_t close_wave(std::unique_ptr<RiffFile>& file, std::unique_ptr<WaveFormatRecord>& format);

// Sample bytes that a read from the current position can really deliver: the data chunk's size
// field, cut at the end of the file. Size buffers from this, not from the header's claim.
std::uint32_t available_wave_data(const RiffFile* file, const RiffChunk& data_chunk);

} // namespace klangor
