#include "sound/audio_driver_reconnecting.h"

#include "sound/audio_driver_paced.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace klangor {

const char* const AudioDriverReconnecting::k_opening_notice = "Ton wird noch eingerichtet …";
const char* const AudioDriverReconnecting::k_ready_notice = "Ton bereit – zu hören ab der nächsten Übung";
const char* const AudioDriverReconnecting::k_lost_notice =
    "Verbindung zum Tonserver unterbrochen – Ausgabe stumm, neuer Versuch läuft …";

namespace {

const char* const k_no_card_notice = "Keine Soundkarte gefunden – Ausgabe stumm";

} // namespace

// What the keeper thread and the driver share; the keeper holds it for as long as it runs, so a keeper
// left behind in a way that hangs touches nothing that is gone.
struct AudioDriverReconnecting::Shared {
    // Read-only once the keeper runs.
    std::vector<Way> first_ways;
    std::vector<Way> later_ways;
    MakeStandIn make_stand_in;
    Timing timing;

    std::mutex mutex; // guards what follows, up to the atomics
    std::condition_variable changed;
    bool abandoned = false;
    bool started = false;
    AudioRenderer* renderer = nullptr;
    std::unique_ptr<AudioDriver> card;       // renders; null while the stand-in does
    std::unique_ptr<AudioDriver> stand_in;   // renders while no card does
    std::unique_ptr<AudioDriver> ready_card; // opened, not started: waits for the next pattern

    // Atomic: written under the lock, read by any thread for notices and reports.
    std::atomic<Phase> phase{Phase::opening};
    std::atomic<int> losses{0};

    // Puts a fresh stand-in in place (a paced output cannot start again where it stopped). Under the lock.
    bool put_in_stand_in() {
        stand_in = make_stand_in();
        if (!stand_in || renderer == nullptr || !stand_in->open(*renderer)) {
            stand_in.reset();
            return false;
        }
        if (started) {
            stand_in->start();
        }
        return true;
    }
};

AudioDriverReconnecting::AudioDriverReconnecting(int sample_rate, const Clock& clock,
                                                 std::vector<Way> first_ways, std::vector<Way> later_ways,
                                                 Timing timing)
    : AudioDriverReconnecting(
          std::move(first_ways), std::move(later_ways),
          [sample_rate, &clock] {
              return std::make_unique<AudioDriverPaced>(sample_rate, clock, std::string());
          },
          timing) {}

AudioDriverReconnecting::AudioDriverReconnecting(std::vector<Way> first_ways, std::vector<Way> later_ways,
                                                 MakeStandIn make_stand_in, Timing timing)
    : shared_(std::make_shared<Shared>()) {
    shared_->first_ways = std::move(first_ways);
    shared_->later_ways = std::move(later_ways);
    shared_->make_stand_in = std::move(make_stand_in);
    shared_->timing = timing;
}

AudioDriverReconnecting::~AudioDriverReconnecting() {
    stop();
}

bool AudioDriverReconnecting::open(AudioRenderer& renderer) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->abandoned || shared_->renderer != nullptr) {
            return false; // opened once only: a keeper left behind must not meet a second one
        }
        shared_->renderer = &renderer;
        if (!shared_->put_in_stand_in()) {
            shared_->abandoned = true;
            return false;
        }
        latency_ms_ = shared_->stand_in->latency_ms();
    }
    // Never joined: a way that hangs must not hold up the program's end (see stop()).
    std::thread([shared = shared_] { keep(shared); }).detach();
    return true;
}

void AudioDriverReconnecting::start() {
    const std::lock_guard lock(shared_->mutex);
    shared_->started = true;
    if (shared_->stand_in) {
        shared_->stand_in->start();
    }
    if (shared_->card) {
        shared_->card->start();
    }
}

void AudioDriverReconnecting::stop() {
    std::unique_ptr<AudioDriver> card;
    std::unique_ptr<AudioDriver> stand_in;
    std::unique_ptr<AudioDriver> ready_card;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->abandoned = true;
        card = std::move(shared_->card);
        stand_in = std::move(shared_->stand_in);
        ready_card = std::move(shared_->ready_card);
    }
    shared_->changed.notify_all();
    // The keeper touches none of these once it has seen the driver abandoned.
    for (auto* driver : {card.get(), stand_in.get(), ready_card.get()}) {
        if (driver != nullptr) {
            driver->stop();
        }
    }
}

std::string AudioDriverReconnecting::server_name() const {
    return phase() == Phase::playing ? server_ : std::string();
}

bool AudioDriverReconnecting::grow_after_starving() {
    // A swap on the keeper holds the lock for a moment: the card is then taken up at the next pattern.
    const std::unique_lock lock(shared_->mutex, std::try_to_lock);
    if (!lock.owns_lock() || shared_->abandoned) {
        return false;
    }
    if (shared_->ready_card) {
        take_up_ready_card();
        return true;
    }
    if (shared_->card && shared_->card->grow_after_starving()) {
        latency_ms_ = shared_->card->latency_ms();
        return true;
    }
    return false;
}

bool AudioDriverReconnecting::take_up_ready_output(double latency_limit_ms) {
    // Asked often, also while a pattern plays: it never waits for a swap on the keeper.
    const std::unique_lock lock(shared_->mutex, std::try_to_lock);
    if (!lock.owns_lock() || shared_->abandoned || !shared_->ready_card ||
        shared_->ready_card->latency_ms() > latency_limit_ms) {
        return false;
    }
    take_up_ready_card();
    return true;
}

void AudioDriverReconnecting::take_up_ready_card() {
    if (shared_->stand_in) {
        shared_->stand_in->stop(); // joined: from here on only the card renders
        shared_->stand_in.reset();
    }
    shared_->card = std::move(shared_->ready_card);
    if (shared_->started) {
        shared_->card->start();
    }
    latency_ms_ = shared_->card->latency_ms();
    server_ = shared_->card->server_name();
    shared_->phase.store(Phase::playing);
}

void AudioDriverReconnecting::wake() {
    // Called for every command sent: it must never wait. While a swap holds the lock, the output that
    // comes next starts afresh and needs no waking.
    const std::unique_lock lock(shared_->mutex, std::try_to_lock);
    if (lock.owns_lock() && shared_->card) {
        shared_->card->wake();
    }
}

std::string AudioDriverReconnecting::notice() const {
    switch (phase()) {
    case Phase::opening:
        return k_opening_notice;
    case Phase::no_card:
        return k_no_card_notice;
    case Phase::ready:
    case Phase::lost_ready:
        return k_ready_notice;
    case Phase::lost:
        return k_lost_notice;
    case Phase::playing:
        break;
    }
    return {};
}

AudioDriverReconnecting::Phase AudioDriverReconnecting::phase() const {
    return shared_->phase.load();
}

int AudioDriverReconnecting::losses() const {
    return shared_->losses.load();
}

void AudioDriverReconnecting::keep(const std::shared_ptr<Shared>& shared) {
    bool first_round = true;
    std::unique_lock lock(shared->mutex);
    while (!shared->abandoned) {
        if (shared->card) {
            if (!shared->card->lost()) {
                shared->changed.wait_for(lock, shared->timing.watch);
                continue;
            }
            // Stopped before the stand-in starts, so the two never render at once. A lost card's stop
            // waits for nothing from its server.
            shared->card->stop();
            shared->card.reset();
            shared->put_in_stand_in();
            shared->losses.fetch_add(1);
            shared->phase.store(Phase::lost);
            continue;
        }
        if (shared->ready_card) {
            if (shared->ready_card->lost()) {
                shared->ready_card->stop();
                shared->ready_card.reset();
                shared->phase.store(shared->losses.load() > 0 ? Phase::lost : Phase::no_card);
                continue;
            }
            shared->changed.wait_for(lock, shared->timing.watch);
            continue;
        }
        // Once the driver is abandoned, no further way starts: only one already waiting on its server
        // goes on, and it touches nothing but the shared state and its own connection.
        std::vector<Way> ways;
        for (const Way& way : first_round ? shared->first_ways : shared->later_ways) {
            ways.emplace_back([&shared, way]() -> std::unique_ptr<AudioDriver> {
                {
                    const std::lock_guard way_lock(shared->mutex);
                    if (shared->abandoned) {
                        return nullptr;
                    }
                }
                return way ? way() : nullptr;
            });
        }
        AudioRenderer& renderer = *shared->renderer;
        lock.unlock();
        // The ways may wait on their servers (PulseAudio and PipeWire up to a few seconds each; SDL's own
        // connection without end): without the lock, so nothing else waits with them.
        auto card = std::make_unique<AudioDriverCard>(std::move(ways));
        const bool opened = card->open(renderer);
        lock.lock();
        if (shared->abandoned) {
            lock.unlock();
            card->stop(); // never started: nothing was rendered through it
            return;
        }
        const bool was_first_round = first_round;
        first_round = false;
        if (opened) {
            shared->ready_card = std::move(card);
            shared->phase.store(shared->losses.load() > 0 ? Phase::lost_ready : Phase::ready);
            continue;
        }
        if (was_first_round) {
            shared->phase.store(Phase::no_card);
        }
        shared->changed.wait_for(lock, shared->timing.retry, [&shared] { return shared->abandoned; });
    }
}

} // namespace klangor
