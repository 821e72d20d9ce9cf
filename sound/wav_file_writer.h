#pragma once

#include "sound/pcm_sink.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace klangor {

// Writes interleaved stereo as a 16-bit PCM RIFF WAVE file; the header's sizes are brought up to date
// about once a second and finally on close. One thread at a time (the file output's writer thread).
class WavFileWriter final : public PcmSink {
public:
    // Creates the file afresh, replacing one of that name (see create_file_replacing); is_open() tells
    // whether that worked.
    WavFileWriter(const std::string& path, int sample_rate);
    ~WavFileWriter() override;
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    bool is_open() const { return file_ != nullptr; }
    // Appends `frames` frames; samples beyond -1..1 are clipped. Stops silently at the 4 GiB limit of the
    // format.
    void write(const float* interleaved, int frames);
    // The same for samples already in 16 bits.
    void write_pcm(const std::int16_t* interleaved, int frames) override;
    // Writes the final sizes and closes the file. Safe to call twice.
    void close() override;

    std::uint64_t frames_written() const { return data_bytes_ / k_bytes_per_frame; }

private:
    static constexpr std::uint32_t k_bytes_per_frame = 4; // two channels of 16 bits

    void write_header();
    void update_header_now_and_then();

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    const int sample_rate_;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t bytes_at_last_header_ = 0;
    std::vector<std::int16_t> samples_; // conversion buffer, sized once
};

} // namespace klangor
