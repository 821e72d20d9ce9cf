#include "bench/stamped_fifo_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace klangor::bench {

namespace {

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A lasting step this long (1.3 ms, a quarter of the shortest cycle) is lost time; the arrivals' own
// jitter stays far below it in the least lag.
constexpr double k_least_loss_frames = 64.0;
// Room for about four minutes of 16-bit stereo at 48 kHz before the recording must grow.
constexpr std::size_t k_reserved_bytes = std::size_t{48} << 20;
// The sink writes at least this many frames at once (PipeWire's shortest cycle here).
constexpr std::size_t k_shortest_cycle_frames = 256;
// A chunk this close to a line of least lag arrived on it, within the arrivals' jitter (0.7 ms).
constexpr double k_on_line_frames = 32.0;
// The least lag over fewer chunks than this says nothing certain: a few late wake-ups in a row exceed it.
constexpr std::size_t k_least_window = 8;

// For each chunk, the first later one where the cycles grow (a longer read, and another as long after it).
// The first long cycles come one short cycle apart, so their frames wait in a card's buffer: the least
// lag drops by them for good there, and a window reaching past that drop would hide a loss just before it.
std::vector<std::size_t> next_growths(const std::vector<ArrivedChunk>& chunks) {
    std::vector<std::size_t> next(chunks.size(), chunks.size());
    for (std::size_t i = chunks.size(); i-- > 1;) {
        const bool grows = chunks[i].frames > chunks[i - 1].frames && i + 1 < chunks.size() &&
                           chunks[i + 1].frames == chunks[i].frames;
        next[i - 1] = grows ? i : next[i];
    }
    return next;
}

// Where a loss found at `first` lies. The chunks from `first` up to the first one back on the new line
// arrived late. When the server's thread stalls, its sink hands on each block a cycle late until its
// timer skips a cycle; a card's buffer plays those late blocks on the old line, so the loss lies after
// the one that arrived latest, the last block before the skip. A chunk earlier than the new line allows
// lies before the loss for certain.
std::size_t where_lost(const std::vector<double>& lag, std::size_t first, double new_line) {
    std::size_t end = first;
    while (end < lag.size() && lag[end] > new_line + k_on_line_frames) {
        ++end;
    }
    if (end == first) {
        return first;
    }
    const auto latest = std::max_element(lag.begin() + static_cast<std::ptrdiff_t>(first),
                                         lag.begin() + static_cast<std::ptrdiff_t>(end));
    std::size_t at = static_cast<std::size_t>(std::distance(lag.begin(), latest)) + 1;
    for (std::size_t i = first; i < end; ++i) {
        if (lag[i] < new_line - k_on_line_frames) {
            at = std::max(at, i + 1);
        }
    }
    return at < lag.size() ? at : first;
}

} // namespace

std::vector<LostTime> find_lost_time(const std::vector<ArrivedChunk>& chunks, int sample_rate, int hold) {
    std::vector<LostTime> lost;
    if (chunks.empty()) {
        return lost;
    }
    // How late (frames) each chunk's first frame arrives against the frames before it. Not its last frame:
    // that one's lag drops by the growth whenever the cycles grow, with no change in timing, and a later
    // loss was then measured short by the growth (256 frames after 256 -> 512).
    std::vector<double> lag;
    lag.reserve(chunks.size());
    long long frames = 0;
    for (const ArrivedChunk& chunk : chunks) {
        lag.push_back(static_cast<double>(chunk.arrival_ns - chunks.front().arrival_ns) * sample_rate / 1e9 -
                      static_cast<double>(frames));
        frames += chunk.frames;
    }
    // The least lag over the chunks from here on for `hold` chunks, up to where the cycles grow: a
    // wake-up's lateness is gone from it, a loss of time stays. None when a growth leaves too few chunks.
    const std::vector<std::size_t> growths = next_growths(chunks);
    auto floor_from = [&](std::size_t first) -> std::optional<double> {
        const std::size_t end =
            std::min({lag.size(), first + static_cast<std::size_t>(hold), growths[first]});
        if (end < lag.size() && end - first < k_least_window) {
            return std::nullopt;
        }
        return *std::min_element(lag.begin() + static_cast<std::ptrdiff_t>(first),
                                 lag.begin() + static_cast<std::ptrdiff_t>(end));
    };
    double offset = floor_from(0).value_or(lag.front());
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        const std::optional<double> floor = floor_from(i);
        if (!floor) {
            continue;
        }
        // Not rounded to the graph's cycles: the cycle may change around a loss, and the least lag is
        // exact to a few hundredths of a millisecond.
        const double step = *floor - offset;
        if (step >= k_least_loss_frames) {
            i = where_lost(lag, i, offset + step);
            lost.push_back({i, std::llround(step)});
            offset += static_cast<double>(lost.back().frames);
        }
    }
    return lost;
}

StampedFifoReader::StampedFifoReader(std::string fifo_path, std::string raw_path, int frame_bytes)
    : fifo_path_(std::move(fifo_path)), raw_path_(std::move(raw_path)), frame_bytes_(frame_bytes),
      thread_([this] { run(); }) {}

StampedFifoReader::~StampedFifoReader() {
    stop();
}

void StampedFifoReader::stop() {
    stopping_.store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StampedFifoReader::run() {
    // Above every ordinary thread, below the server's own (PipeWire's run at 88, PulseAudio's at 5 or more).
    sched_param parameters{};
    parameters.sched_priority = 5;
    realtime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0);
    // Non-blocking, so stop() is seen even when nothing arrives.
    const int fd = ::open(fifo_path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    // Kept in memory until the end: a write to the disk may block for tens of ms, and a reader that late
    // merges the sink's blocks into one read whose moment says little.
    std::vector<char> recorded;
    recorded.reserve(k_reserved_bytes);
    chunks_.reserve(k_reserved_bytes / (k_shortest_cycle_frames * static_cast<std::size_t>(frame_bytes_)));
    std::vector<char> buffer(1 << 16);
    int carried = 0; // bytes of a frame split between two reads
    while (!stopping_.load()) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        const std::int64_t arrival_ns = monotonic_ns();
        if (got <= 0) {
            // No writer (a server restarting): the pipe reports its end at once, so do not spin on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        recorded.insert(recorded.end(), buffer.begin(), buffer.begin() + got);
        const int bytes = carried + static_cast<int>(got);
        chunks_.push_back({arrival_ns, bytes / frame_bytes_});
        carried = bytes % frame_bytes_;
    }
    ::close(fd);
    std::ofstream(raw_path_, std::ios::binary)
        .write(recorded.data(), static_cast<std::streamsize>(recorded.size()));
}

long long restore_lost_time(const std::string& raw_path, const std::string& restored_path, int frame_bytes,
                            const std::vector<ArrivedChunk>& chunks, const std::vector<LostTime>& lost) {
    std::ifstream raw(raw_path, std::ios::binary);
    std::ofstream restored(restored_path, std::ios::binary);
    long long put_back = 0;
    auto next_loss = lost.begin();
    std::vector<char> frames;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (next_loss != lost.end() && next_loss->chunk == i) {
            const std::vector<char> silence(static_cast<std::size_t>(next_loss->frames * frame_bytes), 0);
            restored.write(silence.data(), static_cast<std::streamsize>(silence.size()));
            put_back += next_loss->frames;
            ++next_loss;
        }
        frames.resize(static_cast<std::size_t>(chunks[i].frames) * frame_bytes);
        raw.read(frames.data(), static_cast<std::streamsize>(frames.size()));
        restored.write(frames.data(), raw.gcount());
    }
    restored << raw.rdbuf(); // a split frame's bytes at the end
    return put_back;
}

} // namespace klangor::bench
