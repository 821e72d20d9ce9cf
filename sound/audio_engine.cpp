/*
 * The program's single output stream: the GUI thread queues commands with send, and on the audio
 * thread render_block moves them into pending_, sorted by stamp and arrival. It applies each
 * command at its frame inside the block and renders the sources in the runs between commands.
 * start_output chooses a card, a WAV file or a silent paced output, and keeps a notice when it
 * falls back. The GUI thread compares placed_count_ with sent_count_ to learn when nothing waits
 * to be placed, which is the condition for changing the latency. Sources must all be added before
 * start, because add_source refuses them once a driver runs.
 */
#include "sound/audio_engine.h"

#include "sound/audio_driver_paced.h"
#include "sound/audio_driver_sdl.h"

#include "platform/midi_messages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace klangor {

const char* const AudioEngine::k_no_card_notice = "Keine Soundkarte gefunden – Ausgabe stumm";
const char* const AudioEngine::k_no_file_notice = "WAV-Datei kann nicht geschrieben werden – Ausgabe stumm";
const char* const AudioEngine::k_bad_setting_notice =
    "Unbekannte Ausgabe in KLANGOR_AUDIO_OUT – Ausgabe stumm";

namespace {

// True only when the text is longer than ".wav" and ends in it, in any ASCII case. A bare ".wav"
// is refused, so start_output reports it as an unknown setting.
bool ends_with_wav(std::string_view text) {
    constexpr std::string_view k_suffix = ".wav";
    if (text.size() <= k_suffix.size()) {
        return false;
    }
    const auto tail = text.substr(text.size() - k_suffix.size());
    // OR-ing 0x20 lowers ASCII capitals and leaves '.' unchanged, so ".WAV" matches the lower-case
    // suffix.
    return std::equal(tail.begin(), tail.end(), k_suffix.begin(),
                      [](char a, char b) { return (a | 0x20) == b; }); // ASCII case-insensitive
}

// True when `a` is to be applied before `b`: earlier time (wrap-aware), then the order they were sent in,
// so a note-on followed by all-notes-off in the same millisecond leaves silence.
bool applies_before(const EngineCommand& a, std::uint64_t a_sequence, const EngineCommand& b,
                    std::uint64_t b_sequence) {
    // The int32 cast keeps the order right across the 32-bit clock wrap: a stamp of 2 minus
    // 0xFFFFFFFE gives 4, so the stamp after the wrap still counts as later.
    const auto time_difference = static_cast<std::int32_t>(a.time_ms - b.time_ms);
    if (time_difference != 0) {
        return time_difference < 0;
    }
    return a_sequence < b_sequence;
}

} // namespace

// Only MIDI note-ons and voice starts count as starting sound. render_block drops just these when
// they are stale; every other kind still applies however late it is.
bool engine_command_starts_sound(const EngineCommand& command) {
    switch (command.kind) {
    case EngineCommand::Kind::midi:
        return midi::decode(command.message).kind == midi::MessageKind::note_on;
    case EngineCommand::Kind::voice_start:
        return true;
    default:
        return false;
    }
}

AudioEngine::AudioEngine(int sample_rate) : sample_rate_(sample_rate) {}

AudioEngine::~AudioEngine() {
    stop();
}

int AudioEngine::add_source(std::unique_ptr<AudioSource> source) {
    // The audio thread walks sources_ without a lock, so it must not grow under it.
    if (driver_) {
        return -1;
    }
    sources_.push_back(std::move(source));
    return static_cast<int>(sources_.size()) - 1;
}

bool AudioEngine::start(std::unique_ptr<AudioDriver> driver) {
    // The earlier driver is stopped before the new one opens. On failure the engine is left with
    // no output at all.
    stop();
    if (!driver || !driver->open(*this)) {
        return false;
    }
    latency_ms_.store(driver->latency_ms(), std::memory_order_relaxed);
    // For example, 100 ms at 48000 Hz gives 4800 frames.
    stale_frames_ = std::llround(k_stale_after_ms * sample_rate_ / 1000.0);
    driver_ = std::move(driver);
    // Starting the driver's thread publishes latency_ms_ and the sources to it.
    driver_->start();
    return true;
}

void AudioEngine::start_output(const char* setting, const Clock& clock) {
    start_output(setting, clock,
                 [](int sample_rate, const Clock& card_clock) -> std::unique_ptr<AudioDriver> {
                     return std::make_unique<AudioDriverSdl>(sample_rate, card_clock);
                 });
}

// Every failure path ends at a paced driver with an empty path. "none" reaches it without a
// notice, and an unknown value reaches it with k_bad_setting_notice.
void AudioEngine::start_output(const char* setting, const Clock& clock, const CardDriverFactory& make_card) {
    const std::string_view value = setting != nullptr ? setting : "";
    output_notice_.clear();
    if (value.empty()) {
        // An empty factory counts as a card that failed to open.
        if (make_card && start(make_card(sample_rate_, clock))) {
            return;
        }
        output_notice_ = k_no_card_notice;
    } else if (ends_with_wav(value)) {
        if (start(std::make_unique<AudioDriverPaced>(sample_rate_, clock, std::string(value)))) {
            return;
        }
        output_notice_ = k_no_file_notice;
    } else if (value != "none") {
        output_notice_ = k_bad_setting_notice;
    }
    // The result is not checked, so output_notice_ stays as set above.
    start(std::make_unique<AudioDriverPaced>(sample_rate_, clock, std::string()));
}

void AudioEngine::stop() {
    if (driver_) {
        driver_->stop();
        driver_.reset();
    }
}

bool AudioEngine::send(const EngineCommand& command) {
    // A lost command is not counted in sent_count_, so placed_count_ can still reach it.
    if (!queue_.push(command)) {
        ++dropped_on_send_;
        return false;
    }
    ++sent_count_;
    if (driver_) {
        driver_->wake();
    }
    return true;
}

bool AudioEngine::grow_between_patterns() {
    // Acquire: pairs with the audio thread's count, so every command counted there has left its queue.
    if (!driver_ || placed_count_.load(std::memory_order_acquire) != sent_count_) {
        return false;
    }
    const bool grew = driver_->grow_after_starving();
    // A card taken up during a pattern left its latency due. That latency is applied here even
    // when nothing grew, and the call returns true.
    if (!grew && !latency_of_new_output_due_) {
        return false;
    }
    latency_of_new_output_due_ = false;
    latency_ms_.store(driver_->latency_ms(), std::memory_order_relaxed);
    return true;
}

bool AudioEngine::take_up_ready_output(bool pattern_playing) {
    if (!driver_) {
        return false;
    }
    // Acquire: as in grow_between_patterns.
    const bool nothing_waits = placed_count_.load(std::memory_order_acquire) == sent_count_;
    if (!pattern_playing && nothing_waits) {
        if (!driver_->take_up_ready_output(std::numeric_limits<double>::infinity())) {
            return false;
        }
        latency_of_new_output_due_ = false;
        latency_ms_.store(driver_->latency_ms(), std::memory_order_relaxed);
        return true;
    }
    // The latency stays: what is placed keeps its heard time, and the pattern's lights stay with it.
    if (!driver_->take_up_ready_output(latency_ms() + k_take_up_slack_ms)) {
        return false;
    }
    latency_of_new_output_due_ = true;
    return true;
}

std::string AudioEngine::output_summary() const {
    if (!driver_ || driver_->server_name().empty()) {
        return {};
    }
    return "Ausgabe: " + driver_->server_name() + ", " + std::to_string(std::lround(latency_ms())) + " ms";
}

std::string AudioEngine::notice() const {
    std::string text = output_notice_;
    if (const std::string driver_notice = driver_ ? driver_->notice() : std::string();
        !driver_notice.empty()) {
        text = text.empty() ? driver_notice : text + "; " + driver_notice;
    }
    for (const auto& source : sources_) {
        const std::string source_notice = source->notice();
        if (source_notice.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += "; ";
        }
        text += source_notice;
    }
    return text;
}

std::string AudioEngine::output_description() const {
    return driver_ ? driver_->description() : "aus";
}

void AudioEngine::render_block(float* out, int frames, BlockTime heard) {
    process_queue();
    // The output is interleaved stereo, two floats per frame. It is cleared first because sources
    // only add into it.
    std::fill(out, out + 2 * static_cast<std::ptrdiff_t>(frames), 0.0F);
    int done = 0;
    // Each pass applies every command due at or before `done`, then renders up to the next
    // command's frame. Commands due exactly at the block's end are still applied in the last pass,
    // before the break.
    for (;;) {
        long long next_frame = frames;
        while (pending_head_ < pending_count_) {
            const EngineCommand& next = pending_[pending_head_].command;
            // For example, a stamp 5 ms after base_ms with a 20 ms latency and an offset of 0.5
            // gives 24.5 ms, which is frame 1176 at 48 kHz and lies past a 256-frame block.
            const long long wanted_frame = render_frame_of(next, heard);
            // A source's lead lets it receive the command that many frames before its wanted
            // frame.
            next_frame = wanted_frame - render_lead_of(next);
            if (next_frame > done) {
                break;
            }
            // A negative frame means the command's moment passed before this block began. It is
            // counted as late and, unless stale, applied at once with 0 frames until due.
            if (wanted_frame < 0) {
                late_commands_.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
            }
            if (wanted_frame < -stale_frames_ && engine_command_starts_sound(next)) {
                // A tone this late would only sound out of step; what stops or sets up sound still applies.
                stale_commands_.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
            } else {
                process_command(next, static_cast<int>(std::max<long long>(wanted_frame - done, 0)));
            }
            ++pending_head_;
            // The release is published after the command is placed and pairs with the GUI thread's
            // acquire.
            placed_count_.fetch_add(1, std::memory_order_release);
            next_frame = frames;
        }
        if (done == frames) {
            break;
        }
        // Render up to the next command's frame so it takes effect there, not at the block boundary.
        const int end = static_cast<int>(std::min<long long>(next_frame, frames));
        render_sources(out + 2 * static_cast<std::ptrdiff_t>(done), end - done);
        done = end;
    }
    // Resetting once all are consumed keeps the slots at the front, so compaction in
    // process_arrival is seldom needed.
    if (pending_head_ == pending_count_) {
        pending_head_ = 0;
        pending_count_ = 0;
    }
}

bool AudioEngine::resting() const {
    return queue_.empty() && pending_head_ == pending_count_ &&
           std::all_of(sources_.begin(), sources_.end(),
                       [](const auto& source) { return source->render_idle(); });
}

void AudioEngine::process_queue() {
    // The loop stops when pending_ has no free slot. Commands left in the queue wait for a later
    // block, and withdrawals that take no slot wait too.
    while (pending_count_ - pending_head_ < k_pending_capacity) {
        const auto command = queue_.pop();
        if (!command) {
            return;
        }
        process_arrival(*command);
    }
}

void AudioEngine::process_arrival(const EngineCommand& command) {
    // A withdrawal takes neither a slot nor a sequence number.
    if (command.kind == EngineCommand::Kind::withdraw) {
        process_withdraw(command); // acts on arrival: it must overtake the command it takes back
        return;
    }
    // process_queue only calls this while fewer than k_pending_capacity commands are unconsumed,
    // so pending_head_ is above 0 here and the copy frees at least one slot.
    if (pending_count_ == k_pending_capacity) {
        // Compact: the consumed head slots make room.
        std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_), pending_.end(),
                  pending_.begin());
        pending_count_ -= pending_head_;
        pending_head_ = 0;
    }
    const std::uint64_t sequence = next_sequence_++;
    // Commands mostly arrive in time order, so the scan from the back is short.
    std::size_t position = pending_count_;
    while (position > pending_head_ && applies_before(command, sequence, pending_[position - 1].command,
                                                      pending_[position - 1].sequence)) {
        pending_[position] = pending_[position - 1];
        --position;
    }
    pending_[position] = Pending{command, sequence};
    ++pending_count_;
}

void AudioEngine::process_withdraw(const EngineCommand& withdraw) {
    const auto matches = [&withdraw](const Pending& pending) {
        const EngineCommand& c = pending.command;
        // A match needs the same source, a kind equal to the withdrawn kind, the same stamp and,
        // for MIDI, the same message. Only the first match is removed.
        return c.source == withdraw.source && c.kind == withdraw.withdrawn && c.time_ms == withdraw.time_ms &&
               (c.kind != EngineCommand::Kind::midi || c.message == withdraw.message);
    };
    const auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_);
    const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_);
    const auto found = std::find_if(begin, end, matches);
    if (found == end) {
        late_withdrawals_.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
        return;
    }
    // Shifting the tail down keeps the remaining commands sorted.
    std::copy(found + 1, end, found);
    --pending_count_;
}

long long AudioEngine::render_frame_of(const EngineCommand& command, BlockTime heard) const {
    // The int32 cast keeps a stamp just past the clock's wrap a few ms after base_ms. offset_ms is
    // subtracted because the block's first frame is heard that fraction later than base_ms.
    const auto ms_after_block = static_cast<std::int32_t>(command.time_ms - heard.base_ms);
    const double position_ms = ms_after_block + latency_ms() - heard.offset_ms;
    return std::llround(position_ms * sample_rate_ / 1000.0);
}

int AudioEngine::render_lead_of(const EngineCommand& command) const {
    // An index with no source gives lead 0, and process_command then ignores the command.
    return command.source < sources_.size() ? sources_[command.source]->command_lead_frames() : 0;
}

void AudioEngine::process_command(const EngineCommand& command, int frames_until_due) {
    if (command.source < sources_.size()) {
        sources_[command.source]->process_command(command, frames_until_due);
    }
}

void AudioEngine::render_sources(float* out, int frames) {
    for (int done = 0; done < frames;) {
        // Runs are split into pieces of at most k_max_render_frames, as AudioSource requires. An
        // idle source gets render_skip for the same length so it keeps track of the frames it
        // missed.
        const int chunk = std::min(frames - done, k_max_render_frames);
        for (const auto& source : sources_) {
            // A source with nothing sounding costs nothing: the block is already silence.
            if (source->render_idle()) {
                source->render_skip(chunk);
            } else {
                source->render_add(out + 2 * static_cast<std::ptrdiff_t>(done), chunk);
            }
        }
        done += chunk;
    }
}

} // namespace klangor
