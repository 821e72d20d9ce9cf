/*
 * Writes stereo sound as a 16-bit PCM WAVE file. Float frames are clipped and converted 1024 at a
 * time into the fixed samples_ buffer, then handed to write_pcm, which appends them and counts in
 * data_bytes_ only what fwrite reports as written. The 44-byte header goes out with zero sizes
 * when the file opens, again after each further second of data, and finally on close. Every
 * rewrite leaves the position just past the header, so the periodic one must seek back to the end.
 */
#include "sound/wav_file_writer.h"

#include "platform/file_open.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace klangor {

namespace {

// Largest conversion chunk; samples_ holds exactly one chunk of two channels.
constexpr std::size_t k_chunk_frames = 1024;
// Keeps 36 + data size within that field: at most 4294967259 data bytes, which is 1073741814 whole
// frames.
constexpr std::uint64_t k_largest_data_bytes = 0xFFFFFFFFULL - 36; // the RIFF size field is 32 bits

// Little-endian, lowest byte first: 44100 (0xAC44) goes out as 0x44, 0xAC, 0, 0.
void put_u32(std::array<unsigned char, 44>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void put_u16(std::array<unsigned char, 44>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

std::int16_t to_pcm16(float sample) {
    const float clipped = std::clamp(sample, -1.0F, 1.0F);
    // 1.0 maps to 32767 and -1.0 to -32767, so -32768 never occurs; lrint rounds to nearest, 0.5
    // giving 16384.
    return static_cast<std::int16_t>(std::lrint(clipped * 32767.0F));
}

} // namespace

WavFileWriter::WavFileWriter(const std::string& path, int sample_rate)
    : file_(create_file_replacing(path)), sample_rate_(sample_rate), samples_(2 * k_chunk_frames) {
    if (file_) {
        write_header();
    }
}

WavFileWriter::~WavFileWriter() {
    close();
}

void WavFileWriter::write(const float* interleaved, int frames) {
    if (!file_) {
        return;
    }
    for (int done = 0; done < frames;) {
        const int chunk = std::min(frames - done, static_cast<int>(k_chunk_frames));
        const float* from = interleaved + 2 * static_cast<std::ptrdiff_t>(done);
        std::transform(from, from + 2 * chunk, samples_.begin(), to_pcm16);
        write_pcm(samples_.data(), chunk);
        done += chunk;
    }
}

void WavFileWriter::write_pcm(const std::int16_t* interleaved, int frames) {
    if (!file_ || frames <= 0) {
        return;
    }
    // Frames still allowed under the size limit; once data_bytes_ reaches it, room is 0 and
    // nothing more is written.
    const std::size_t room = (k_largest_data_bytes - data_bytes_) / k_bytes_per_frame;
    const std::size_t count = std::min(static_cast<std::size_t>(frames), room);
    // Little-endian machines only (all targets of the programs): samples go out as they lie in memory.
    data_bytes_ += std::fwrite(interleaved, k_bytes_per_frame, count, file_.get()) * k_bytes_per_frame;
    update_header_now_and_then();
}

void WavFileWriter::update_header_now_and_then() {
    // Keep the header nearly current, so a file left by a crash still plays.
    if (data_bytes_ - bytes_at_last_header_ >= static_cast<std::uint64_t>(sample_rate_) * k_bytes_per_frame) {
        write_header();
        // write_header leaves the position at byte 44, so without this seek new samples would
        // overwrite data. At 44100 Hz the header is rewritten every 176400 bytes.
        std::fseek(file_.get(), 0, SEEK_END);
    }
}

void WavFileWriter::close() {
    if (!file_) {
        return;
    }
    write_header();
    file_.reset();
}

void WavFileWriter::write_header() {
    std::array<unsigned char, 44> header{
        'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 0, 0,
        0,   0,   0,   0,   0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    // Loses no bits, because write_pcm keeps data_bytes_ at or below k_largest_data_bytes.
    const auto data_bytes = static_cast<std::uint32_t>(data_bytes_);
    put_u32(header, 4, 36 + data_bytes);
    put_u16(header, 20, 1); // PCM
    put_u16(header, 22, 2); // channels
    put_u32(header, 24, static_cast<std::uint32_t>(sample_rate_));
    put_u32(header, 28, static_cast<std::uint32_t>(sample_rate_) * k_bytes_per_frame);
    put_u16(header, 32, static_cast<std::uint16_t>(k_bytes_per_frame));
    put_u16(header, 34, 16); // bits per sample
    put_u32(header, 40, data_bytes);
    std::fseek(file_.get(), 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_.get());
    std::fflush(file_.get());
    bytes_at_last_header_ = data_bytes_;
}

} // namespace klangor
