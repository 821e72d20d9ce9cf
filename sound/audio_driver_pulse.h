#pragma once

#include "sound/audio_driver.h"
#include "sound/clock_sync.h"
#include "sound/server_report_timeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace klangor {

class Clock;

// The sound card through a PulseAudio server (or PipeWire's layer for it), whose timing reports (asked for
// every 50 ms) tell which frame the card is playing and how long it takes to be heard: the timeline
// follows the card's own clock instead of guessing it from callback times. The connection to the server is
// served by the render thread itself, at real-time priority: a helper thread at ordinary priority, starved by
// a busy machine, held the writes back until the server's buffer ran dry. The buffer starts short and
// doubles, between patterns, each time it ran dry. One thread at a time opens, starts and stops it (lost():
// any thread); renders on its own thread.
class AudioDriverPulse final : public AudioDriver {
public:
    // Frames per block: 256 at 48 kHz is 5.3 ms.
    static constexpr int k_block_frames = 256;
    // Sound the server keeps buffered for us at the start, ms: short, so a click is heard at once.
    static constexpr int k_start_buffer_ms = 20;
    // The most it grows to after running dry, ms: a starved two-core machine's null sink ran dry at
    // 40-100 ms and never at 250 ms.
    static constexpr int k_largest_buffer_ms = 250;
    // The server asks for more each time the card has taken one block, so the card's own buffer stays this
    // small and ours stays nearly full. Left to the server, the card took half the delay at once and left
    // our buffer almost empty every time, and a busy machine made it run dry.
    static constexpr int k_request_frames = k_block_frames;
    // Once the sound has rested this long, ms, the thread writes a stretch of silence ahead of the buffer
    // and sleeps until the server has played it or a command comes: a server asking for every block woke
    // it 200 times a second for silence. A command takes back what lies beyond the usual buffer, so it is
    // placed exactly as without the rest.
    static constexpr double k_rest_after_ms = 500.0;
    static constexpr int k_rest_ahead_ms = 500;
    // It wakes this long before the silence ahead has run down to the usual buffer.
    static constexpr double k_rest_wake_early_ms = 20.0;
    // A server that has asked for no sound this long while the output plays counts as lost: it asks for a
    // block every 5 ms, and even while resting ahead the thread reads its requests at least every 0.5 s.
    static constexpr std::chrono::milliseconds k_unanswered_after{800};

    // How many of the last `ahead_frames` written ahead to take back when a command comes at `now_ms`:
    // those beyond the usual buffer, so the next frame written is heard `usual_delay_ms` from now, as it is
    // while sound plays. `next_heard_ms`: when the next frame would be heard.
    static std::int64_t frames_to_take_back(double next_heard_ms, double now_ms, double usual_delay_ms,
                                            std::int64_t ahead_frames, int sample_rate);

    // How long closing waits for the last blocks to be heard, ms: what the server's last report says is
    // still to play (nullopt: no report), and a little more, at most a second. The server never reports a
    // drain done on a stream without prebuffer, which plays on into silence: closing waited the whole
    // second.
    static int close_wait_ms(std::optional<double> still_to_play_ms);

    // `start_buffer_ms`: the buffer to start with (benchmarks try others).
    AudioDriverPulse(int sample_rate, const Clock& clock, int start_buffer_ms = k_start_buffer_ms);
    ~AudioDriverPulse() override;

    // Which server carries the stream. Only PulseAudio itself gets the rest mode (silence written ahead
    // while nothing plays, so an idle program does not wake it every few milliseconds).
    enum class ServerKind { pulseaudio, pipewire };
    // What a pulse server's own name ("pulseaudio", "PulseAudio (on PipeWire 0.3.65)") says it is.
    static ServerKind server_kind(std::string_view reported_name);
    // The name the SOUND panel shows for it: "PulseAudio" or "PipeWire".
    static std::string shown_name(ServerKind kind);

    // True when a sound server answers.
    static bool server_reachable(int sample_rate);

    bool open(AudioRenderer& renderer) override;
    void start() override;
    void stop() override;
    double latency_ms() const override;
    std::string description() const override { return "Soundkarte"; }
    // "PipeWire" when the server is PipeWire's layer for PulseAudio programs, else "PulseAudio".
    std::string server_name() const override { return shown_name(server_kind_); }
    bool grow_after_starving() override;
    void wake() override;
    // The server closed the connection or refused the sound, or has not asked for sound for
    // k_unanswered_after while the output plays.
    bool lost() const override;

    // How the output has run so far, for reports. Any thread.
    struct Report {
        long long blocks = 0;
        int restarts = 0;   // the server's report moved and the timeline started afresh
        int underflows = 0; // the server's buffer ran dry
        int buffer_ms = 0;  // the buffer asked for now
        int rests = 0;      // stretches of silence written ahead while the sound rested
        int taken_back = 0; // of them, those a command cut short
    };
    Report report() const;

private:
    struct Connection;
    void render_loop();
    // Writes silence ahead of the buffer, after skipping `unrequested_frames`; the frames the stream moved
    // on by, 0 when the server refused them.
    std::int64_t write_rest_ahead(ServerReportTimeline& timeline, std::int64_t unrequested_frames);
    // Lets the engine render (and drop) the first `frames` of silence written ahead, so its sources
    // move on as if those frames had been rendered one block at a time.
    void catch_up_rest(const ServerReportTimeline& timeline, std::int64_t frames_back, std::int64_t frames);
    // Sleeps up to `ms` (not at all when it is not positive) or until wake(); true when woken. Render thread.
    bool sleep_ahead(double ms);
    void wake_sleeper();
    // The server's last timing report, on the steady scale; none before the stream plays.
    std::optional<ServerReportTimeline::Report> last_report() const;

    const int sample_rate_;
    const Clock& clock_;
    const int start_buffer_ms_;
    AudioRenderer* renderer_ = nullptr;      // Read-only while the thread runs.
    std::unique_ptr<Connection> connection_; // Render thread while it runs, GUI thread otherwise.
    // The stream's buffer and the card's share of the delay, as the server set them up; grows with the
    // buffer. GUI thread.
    double server_delay_ms_;
    ServerKind server_kind_ = ServerKind::pulseaudio; // GUI thread; read by the render thread it starts.
    int underflows_seen_ = 0;                         // GUI thread: underflows at the last growth.
    // Atomic: the GUI thread asks for a buffer this long (ms), the render thread passes it on to the server.
    std::atomic<int> buffer_ms_;
    ClockSync sync_;                   // Read-only while the thread runs.
    std::vector<float> block_;         // Render thread while it runs.
    std::vector<float> silence_;       // Read-only: a piece of what is written ahead while the sound rests.
    std::atomic<bool> running_{false}; // Atomic: GUI thread asks the render thread to end.
    std::atomic<long long> blocks_{0}; // Atomic: render thread counts, read for reports.
    std::atomic<int> restarts_{0};     // Atomic: render thread writes, read for reports.
    std::atomic<int> underflows_{0};   // Atomic: render thread counts, read for reports.
    std::atomic<int> rests_{0};        // Atomic: render thread counts, read for reports.
    std::atomic<int> taken_back_{0};   // Atomic: render thread counts, read for reports.
    // Atomic: the render thread (the server's requests) and start() stamp it, any thread reads it.
    std::atomic<std::int64_t> last_request_ns_{0};
    std::atomic<bool> ended_by_server_{false}; // Atomic: render thread sets it, any thread reads it.
    // Atomic: the render thread sleeps ahead of its buffer; a command sent then must wake it (wake()).
    std::atomic<bool> ahead_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_signal_;
    bool wake_requested_ = false; // Guarded by wake_mutex_.
    std::thread thread_;
};

} // namespace klangor
