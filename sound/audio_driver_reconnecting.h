#pragma once

#include "sound/audio_driver.h"
#include "sound/audio_driver_card.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klangor {

class Clock;

// How often the sound card is looked after in the background.
struct ReconnectTiming {
    // Between two rounds of ways that all failed: short, so the sound is back soon after its server. A
    // round against servers that are not there costs only a failed connect.
    std::chrono::milliseconds retry{250};
    std::chrono::milliseconds watch{100}; // between two looks at whether the card was lost
};

// The sound card, opened and kept open in the background, so that no server can hold the window up.
// open() returns at once; a keeper thread tries the ways to the card while a silent output paced by the
// clock (the stand-in) renders, so the exercise goes on without sound. A card that opens is taken up as
// soon as the engine can (take_up_ready_output), or at the next pattern (grow_after_starving). When the
// card's server goes away or stops answering, the keeper puts a fresh stand-in in its place, and tries
// the server ways again until one opens.
//
// Threads: the GUI thread calls open, start, stop, wake, the take-ups and the queries; the keeper
// thread opens cards and swaps a lost card for the stand-in. Which output renders (card or stand-in)
// changes only under the shared state's lock, and each is stopped (its thread joined) before the other
// starts, so the renderer is only ever called from one thread at a time. The GUI thread never waits for
// that lock while a pattern may play (try_lock); only stop() does, and a swap holds it for milliseconds.
// A way that hangs (a server that accepts but never answers) holds only the keeper, which stop() leaves
// behind: it ends on its own once the way returns.
class AudioDriverReconnecting final : public AudioDriver {
public:
    using Way = AudioDriverCard::Way;
    // Creates the stand-in, a silent output paced by the clock; tests give their own.
    using MakeStandIn = std::function<std::unique_ptr<AudioDriver>()>;

    using Timing = ReconnectTiming;

    // Shown until the card plays.
    static const char* const k_opening_notice;
    // Shown once the card is ready, until it is taken up (at the latest by the next pattern).
    static const char* const k_ready_notice;
    // Shown when the card's server went away, until it is back.
    static const char* const k_lost_notice;

    // `first_ways` are tried at the start, `later_ways` after a failed first round and after a loss.
    AudioDriverReconnecting(int sample_rate, const Clock& clock, std::vector<Way> first_ways,
                            std::vector<Way> later_ways, Timing timing = {});
    AudioDriverReconnecting(std::vector<Way> first_ways, std::vector<Way> later_ways,
                            MakeStandIn make_stand_in, Timing timing = {});
    ~AudioDriverReconnecting() override;
    AudioDriverReconnecting(const AudioDriverReconnecting&) = delete;
    AudioDriverReconnecting& operator=(const AudioDriverReconnecting&) = delete;

    // Opens the stand-in and starts the keeper; false only when the stand-in cannot open.
    bool open(AudioRenderer& renderer) override;
    void start() override;
    // Stops what renders and leaves the keeper behind (it is not waited for).
    void stop() override;
    // The card's latency once one was taken up; the stand-in's before. Changes only in the take-ups.
    double latency_ms() const override { return latency_ms_; }
    std::string description() const override { return "Soundkarte"; }
    // What carries the card's sound while it plays; empty while the stand-in renders.
    std::string server_name() const override;
    // Between patterns: takes up a card that has opened (true: the latency is the new card's), or lets
    // the card grow its buffer.
    bool grow_after_starving() override;
    // Takes up a card that has opened, if its latency is within the limit.
    bool take_up_ready_output(double latency_limit_ms) override;
    void wake() override;
    std::string notice() const override;

    enum class Phase {
        opening,    // the first round of ways runs
        no_card,    // the first round found no card; the server ways are tried again
        ready,      // a card has opened and waits for the next pattern
        playing,    // the card renders
        lost,       // the card's server went away; the server ways are tried again
        lost_ready, // after a loss, a card has opened again and waits for the next pattern
    };
    // Any thread.
    Phase phase() const;
    // Times a card was lost. Any thread.
    int losses() const;

private:
    struct Shared;
    static void keep(const std::shared_ptr<Shared>& shared);
    // Puts the ready card in the stand-in's place. Under the shared lock, with a ready card.
    void take_up_ready_card();

    std::shared_ptr<Shared> shared_;
    double latency_ms_ = 0.0; // GUI thread.
    std::string server_;      // GUI thread: of the card taken up last.
};

} // namespace klangor
