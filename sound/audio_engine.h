#pragma once

#include "sound/audio_driver.h"
#include "sound/audio_source.h"
#include "sound/engine_command.h"
#include "sound/spsc_queue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klangor {

class Clock;

// Creates the sound-card driver; tests inject one that fails or fakes a card.
using CardDriverFactory = std::function<std::unique_ptr<AudioDriver>(int sample_rate, const Clock& clock)>;

// The one output stream of the program: mixes its sound sources and places every command at its time
// stamp plus one constant latency, to the frame; commands with equal stamps apply in the order sent. GUI
// thread: construction, add_source, start*, stop, send and the queries. Audio thread: render_block (through
// the driver) and render (manual driver).
class AudioEngine final : private AudioRenderer {
public:
    static constexpr int k_default_sample_rate = 48000;

    explicit AudioEngine(int sample_rate = k_default_sample_rate);
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    int sample_rate() const { return sample_rate_; }

    // Adds a source to the mixer before the output starts; returns its index for EngineCommand::source.
    // Once the output has started it is refused: -1, and the source is destroyed.
    int add_source(std::unique_ptr<AudioSource> source);

    // Starts `driver`; false (and nothing started) when it cannot open its output.
    bool start(std::unique_ptr<AudioDriver> driver);
    // Starts the output named by `setting` (the value of KLANGOR_AUDIO_OUT, null when unset): the sound
    // card, "none" or a path ending in ".wav". Falls back to silent output with a notice when that fails.
    void start_output(const char* setting, const Clock& clock, const CardDriverFactory& make_card);
    void start_output(const char* setting, const Clock& clock);
    // Stops the output; commands sent later wait in the queue. Safe to call twice.
    void stop();

    // Queues a command for the audio thread; false when the queue is full (the command is lost and counted).
    bool send(const EngineCommand& command);

    // Time from a command's stamp to the moment it is heard, in ms. It changes only in
    // grow_between_patterns.
    double latency_ms() const { return latency_ms_.load(std::memory_order_relaxed); }
    // Between patterns: when the output ran dry since the last call, it takes a larger buffer and the
    // latency grows to match; true when it grew. Refused (false, kept for the next call) while a command
    // sent earlier still waits to be placed, so nothing already sent moves.
    bool grow_between_patterns();
    // Takes up a sound card that has opened in the background now rather than at the next pattern, so
    // the sound is back as soon as its server is. With no pattern playing and nothing waiting to be
    // placed, the latency becomes the card's at once. While a pattern plays, the card is taken up only if
    // it can play what is placed at the present latency (it is heard at most k_take_up_slack_ms later
    // than that latency, which the commands' lead covers); the latency then becomes the card's at the
    // next grow_between_patterns. True when a card was taken up.
    bool take_up_ready_output(bool pattern_playing);
    // How much later than the present latency a card taken up during a pattern may be heard, ms. The
    // playback sends what it plays 100 ms before its time, so the card still places it on its frame.
    static constexpr double k_take_up_slack_ms = 10.0;
    // German notice for the SOUND panel's status line (output fallback, the output's own state such as a
    // card not ready yet, missing soundfont); empty when all is well.
    std::string notice() const;
    // Short name of the running output.
    std::string output_description() const;
    // What carries a sound card's sound and its latency, for the SOUND panel ("Ausgabe: PipeWire, 21 ms");
    // empty for outputs that are no card.
    std::string output_summary() const;

    // Commands that arrived after their frame had been rendered (played at the next block). Any thread.
    std::uint64_t late_command_count() const { return late_commands_.load(std::memory_order_relaxed); }
    // Tone starts dropped because they arrived more than k_stale_after_ms after their time. Any thread.
    std::uint64_t stale_command_count() const { return stale_commands_.load(std::memory_order_relaxed); }

    // Withdrawals that came after their command had been applied. Any thread.
    std::uint64_t late_withdraw_count() const { return late_withdrawals_.load(std::memory_order_relaxed); }

    // A tone start this far past its time is dropped instead of sounding out of step, ms.
    static constexpr double k_stale_after_ms = 100.0;
    // Commands lost because the queue was full. GUI thread.
    std::uint64_t dropped_command_count() const { return dropped_on_send_; }

    // Notice shown when no sound card could be opened.
    static const char* const k_no_card_notice;
    // Notice shown when the WAV file could not be created.
    static const char* const k_no_file_notice;
    // Notice shown for a value of KLANGOR_AUDIO_OUT that names no known output.
    static const char* const k_bad_setting_notice;

private:
    struct Pending {
        EngineCommand command;
        std::uint64_t sequence; // arrival order, keeps equal commands stable
    };
    static constexpr std::size_t k_queue_capacity = 4096;
    static constexpr std::size_t k_pending_capacity = 1024;

    void render_block(float* out, int frames, BlockTime heard) override;
    bool resting() const override;
    void process_queue();
    void process_arrival(const EngineCommand& command);
    void process_withdraw(const EngineCommand& withdraw);
    long long render_frame_of(const EngineCommand& command, BlockTime heard) const;
    int render_lead_of(const EngineCommand& command) const;
    void process_command(const EngineCommand& command, int frames_until_due);
    void render_sources(float* out, int frames);

    const int sample_rate_;
    std::vector<std::unique_ptr<AudioSource>> sources_; // Read-only once the output has started.
    std::unique_ptr<AudioDriver> driver_;               // GUI thread.
    // Atomic: GUI thread writes only between patterns, the audio thread reads (relaxed: nothing waits
    // to be placed then, so no command sees the change half-way).
    std::atomic<double> latency_ms_{0.0};
    // GUI thread: a card was taken up during a pattern; its own latency applies from the next pattern on.
    bool latency_of_new_output_due_ = false;
    long long stale_frames_ = 0; // Read-only while the output runs.
    std::string output_notice_;  // GUI thread.

    SpscQueue<EngineCommand, k_queue_capacity> queue_;
    std::uint64_t dropped_on_send_ = 0; // GUI thread.
    std::uint64_t sent_count_ = 0;      // GUI thread: commands queued since the start.
    // Atomic: audio thread counts commands placed (applied or dropped as stale); release so the GUI thread
    // that reads it equal to sent_count_ knows nothing is waiting.
    std::atomic<std::uint64_t> placed_count_{0};

    // Audio thread only: commands taken from the queue, sorted, the next one at pending_head_.
    std::array<Pending, k_pending_capacity> pending_{};
    std::size_t pending_head_ = 0;
    std::size_t pending_count_ = 0;
    std::uint64_t next_sequence_ = 0;

    std::atomic<std::uint64_t> late_commands_{0};    // Atomic: written by the audio thread, read for reports.
    std::atomic<std::uint64_t> stale_commands_{0};   // Atomic: written by the audio thread, read for reports.
    std::atomic<std::uint64_t> late_withdrawals_{0}; // Atomic: written by the audio thread, read for reports.
};

} // namespace klangor
