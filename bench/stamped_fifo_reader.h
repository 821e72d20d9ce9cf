#pragma once

// Records what a pipe sink writes, each read stamped with its arrival on the monotonic clock, and puts
// back as silence the time a sink's clock lost. A card plays on at its own pace whatever the server does;
// a pipe sink under PipeWire is paced by a timer, and when that timer's thread wakes a cycle late the
// server skips the cycle: the pipe then never carries its frames, and every later sound would appear a
// cycle early in a plain recording. The arrival stamps show such a loss as a lasting step in how late the
// frames arrive.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace klangor::bench {

// One read from the pipe: how many frames came and when (ns on the monotonic clock).
struct ArrivedChunk {
    std::int64_t arrival_ns = 0;
    int frames = 0;
};

// Where silence goes back into a recording: before the chunk `chunk`, `frames` frames.
struct LostTime {
    std::size_t chunk = 0;
    long long frames = 0;
};

// The lasting steps in how late the chunks arrive, in frames. A step must hold for `hold` chunks, so one
// late wake-up of the reader or the sink is no loss. Each loss lies after the latest of the late chunks
// that lead up to it: a sink whose thread stalls hands on its blocks late before its timer skips.
std::vector<LostTime> find_lost_time(const std::vector<ArrivedChunk>& chunks, int sample_rate, int hold = 50);

// Reads the pipe on a real-time thread of its own (where allowed) until stop().
class StampedFifoReader {
public:
    StampedFifoReader(std::string fifo_path, std::string raw_path, int frame_bytes);
    ~StampedFifoReader();
    StampedFifoReader(const StampedFifoReader&) = delete;
    StampedFifoReader& operator=(const StampedFifoReader&) = delete;

    // Ends the recording; the chunks are complete afterwards.
    void stop();
    const std::vector<ArrivedChunk>& chunks() const { return chunks_; }
    bool realtime() const { return realtime_; }

private:
    void run();

    const std::string fifo_path_;
    const std::string raw_path_;
    const int frame_bytes_;
    std::vector<ArrivedChunk> chunks_; // the reader's thread until stop() returned
    std::atomic<bool> stopping_{false};
    std::atomic<bool> realtime_{false};
    std::thread thread_;
};

// Copies a raw recording of `frame_bytes`-byte frames, read in `chunks`, with silence put back where
// `lost` says. Returns the frames put back.
long long restore_lost_time(const std::string& raw_path, const std::string& restored_path, int frame_bytes,
                            const std::vector<ArrivedChunk>& chunks, const std::vector<LostTime>& lost);

} // namespace klangor::bench
