/*
 * Mixes one looping recording into a stereo float mix, read by a cursor with 4-point cubic
 * interpolation at a step of recording rate over output rate. Buffers arrive through incoming_
 * tagged with a generation; a voice_load takes the matching one as current_ and sends unmatched or
 * replaced ones back through retired_ for the GUI thread to free. A load or tone start copies the
 * audible sound into tail_, which fades out linearly while the new sound begins. Volume changes
 * ramp linearly, a fade multiplies the gain by a fixed factor per frame.
 */
#include "sound/wav_voice.h"

#include "sound/wav_voice_samples.h"

#include <algorithm>
#include <cmath>

namespace klangor {

namespace {

// At least one frame, so divisions by step_ramp_frames_ and fade_frames_ never see zero; 1.5 ms at
// 48000 Hz gives 72, 100 ms at 44100 Hz gives 4410.
int frames_of_ms(double ms, int sample_rate) {
    return std::max(1, static_cast<int>(std::lround(ms * sample_rate / 1000.0)));
}

// The frame `offset` frames after `frame` in a loop of `count` frames.
std::size_t wrapped(std::size_t frame, std::size_t offset, std::size_t count) {
    const std::size_t next = frame + offset;
    return next < count ? next : next % count;
}

// 4-point cubic (Catmull-Rom) through the frames around the cursor; `channel` of an interleaved buffer.
float interpolate(const WavSampleBuffer& buffer, const std::size_t (&frames)[4], double t, int channel) {
    const auto at = [&](int i) {
        return static_cast<double>(buffer.samples[frames[i] * static_cast<std::size_t>(buffer.channels) +
                                                  static_cast<std::size_t>(channel)]);
    };
    const double before = at(0);
    const double x0 = at(1);
    const double x1 = at(2);
    const double after = at(3);
    // Catmull-Rom coefficients: at t = 0 the curve gives x0 and at t = 1 it gives x1, so
    // neighbouring frames join without a step.
    const double c1 = 0.5 * (x1 - before);
    const double c2 = before - 2.5 * x0 + 2.0 * x1 - 0.5 * after;
    const double c3 = 0.5 * (after - before) + 1.5 * (x0 - x1);
    return static_cast<float>(((c3 * t + c2) * t + c1) * t + x0);
}

// Adds the buffer's sound at the cursor, times `gain`, to one stereo frame of the mix.
void add_frame(const WavSampleBuffer& buffer, const auto& cursor, double gain, float* frame_out) {
    const std::size_t count = buffer.frames();
    // Neighbours wrap round the loop: in a 3-frame buffer at frame 2 the four frames are 1, 2, 0,
    // 1.
    const std::size_t frames[4] = {cursor.frame == 0 ? count - 1 : cursor.frame - 1, cursor.frame,
                                   wrapped(cursor.frame, 1, count), wrapped(cursor.frame, 2, count)};
    const float left = interpolate(buffer, frames, cursor.fraction, 0);
    const float right = buffer.channels == 2 ? interpolate(buffer, frames, cursor.fraction, 1) : left;
    frame_out[0] += static_cast<float>(left * gain);
    frame_out[1] += static_cast<float>(right * gain);
}

// Moves the cursor on by `frames` output frames, round the loop.
void advance(auto& cursor, std::size_t count, double frames = 1.0) {
    const double moved = cursor.fraction + cursor.step * frames;
    // Example: fraction 0.75 and step 0.5 make 1.25, so the frame moves on by 1 and the fraction
    // becomes 0.25. fmod keeps long skips within one loop: frame 90 plus 250 in a 100-frame loop
    // lands on 40.
    const double whole = std::floor(moved);
    cursor.fraction = moved - whole;
    cursor.frame =
        wrapped(cursor.frame, static_cast<std::size_t>(std::fmod(whole, static_cast<double>(count))), count);
}

} // namespace

double gain_of_volume(std::int32_t volume_cb) {
    // Example: -2000 gives 0.1 and 0 gives 1; silence is exactly 0 rather than 10^-5, which
    // render_idle tests for.
    return volume_cb <= WavVoice::k_silence_cb ? 0.0 : std::pow(10.0, volume_cb / 2000.0);
}

WavVoice::WavVoice(int output_sample_rate)
    : output_sample_rate_(output_sample_rate),
      step_ramp_frames_(frames_of_ms(k_step_ramp_ms, output_sample_rate)),
      fade_frames_(frames_of_ms(k_fade_ms, output_sample_rate)) {}

WavVoice::~WavVoice() {
    // The output has stopped, so nothing races these frees.
    std::unique_ptr<WavSampleBuffer> current(current_);
    // The tail may share current_'s buffer; it is freed only once.
    if (tail_.buffer != current_) {
        std::unique_ptr<WavSampleBuffer> tail(tail_.buffer);
    }
    while (const auto handover = incoming_.pop()) {
        std::unique_ptr<WavSampleBuffer> pending(handover->buffer);
    }
    while (take_retired()) {
    }
}

bool WavVoice::offer_buffer(std::unique_ptr<WavSampleBuffer>& buffer, std::uint32_t generation) {
    // The release comes only after a successful push, so on false the caller still owns the
    // buffer.
    if (in_flight_ >= k_buffers_in_flight || !incoming_.push(Handover{buffer.get(), generation})) {
        return false;
    }
    ++in_flight_;
    (void)buffer.release(); // owned by the voice until it comes back through take_retired
    return true;
}

std::unique_ptr<WavSampleBuffer> WavVoice::take_retired() {
    const auto retired = retired_.pop();
    if (!retired) {
        return nullptr;
    }
    --in_flight_;
    return std::unique_ptr<WavSampleBuffer>(*retired);
}

void WavVoice::process_command(const EngineCommand& command, int /*frames_until_due*/) {
    switch (command.kind) {
    case EngineCommand::Kind::voice_load:
        process_load(command.message);
        break;
    case EngineCommand::Kind::voice_start:
        process_start(command.rate_hz, command.volume_cb);
        break;
    case EngineCommand::Kind::voice_volume:
        process_volume(command.volume_cb);
        break;
    case EngineCommand::Kind::voice_fade:
        process_fade();
        break;
    default:
        break;
    }
}

void WavVoice::process_load(std::uint32_t generation) {
    WavSampleBuffer* chosen = nullptr;
    // Generation 0 leaves the queue untouched and just drops the current buffer. Handovers after
    // the match stay queued for later loads.
    if (generation != 0) {
        // Buffers whose own command never came (lost from a full queue) are handed back on the way.
        while (const auto handover = incoming_.pop()) {
            if (handover->generation == generation) {
                chosen = handover->buffer;
                break;
            }
            retire_if_unused(handover->buffer);
        }
    }
    // Done before current_ changes, so the sound being replaced dies away instead of stopping at
    // once.
    start_tail();
    WavSampleBuffer* replaced = current_;
    // Empty buffers are refused: the loop arithmetic needs at least one frame.
    current_ = chosen != nullptr && chosen->frames() > 0 ? chosen : nullptr;
    if (chosen != nullptr && current_ == nullptr) {
        retire_if_unused(chosen);
    }
    // If start_tail just made it the tail, it stays until the tail ends and render_add retires it.
    retire_if_unused(replaced);
    cursor_ = Cursor{};
    if (current_ != nullptr) {
        // Example: a 22050 Hz recording on a 44100 Hz output steps 0.5 frames per output frame.
        cursor_.step = static_cast<double>(current_->sample_rate) / output_sample_rate_;
    }
    volume_cb_ = k_silence_cb;
    gain_ = 0.0;
    ramp_ = Ramp::none;
}

void WavVoice::process_start(std::int32_t rate_hz, std::int32_t volume_cb) {
    // The cut-off sound goes to the tail before the cursor rewinds to the start of the recording.
    start_tail();
    cursor_.frame = 0;
    cursor_.fraction = 0.0;
    // A rate the voice does not take leaves the previous one, as a sound device refuses it.
    if (rate_hz >= static_cast<std::int32_t>(k_voice_min_rate_hz) &&
        rate_hz <= static_cast<std::int32_t>(k_voice_max_rate_hz)) {
        cursor_.step = static_cast<double>(rate_hz) / output_sample_rate_;
    }
    // An out-of-range volume leaves the gain and any ramp under way unchanged; a valid one applies
    // at once, unramped.
    if (volume_cb >= k_silence_cb && volume_cb <= 0) {
        volume_cb_ = volume_cb;
        gain_ = gain_of_volume(volume_cb);
        ramp_ = Ramp::none;
    }
}

void WavVoice::process_volume(std::int32_t volume_cb) {
    if (volume_cb < k_silence_cb || volume_cb > 0) {
        return;
    }
    volume_cb_ = volume_cb;
    ramp_target_ = gain_of_volume(volume_cb);
    // Same gain: no ramp. Otherwise, going from 1.0 to silence over 72 frames removes 1/72 per
    // frame.
    if (ramp_target_ == gain_) {
        ramp_ = Ramp::none;
        return;
    }
    ramp_ = Ramp::linear;
    ramp_frames_left_ = step_ramp_frames_;
    ramp_amount_ = (ramp_target_ - gain_) / step_ramp_frames_;
}

void WavVoice::process_fade() {
    if (gain_ <= 0.0) {
        volume_cb_ = k_silence_cb;
        ramp_ = Ramp::none;
        return;
    }
    // Linear in hundredths of a decibel from where the volume is now down to -10000, in 100 ms.
    const double start_cb = std::max(2000.0 * std::log10(gain_), static_cast<double>(k_silence_cb));
    const double cb_per_frame = (start_cb - k_silence_cb) / fade_frames_;
    ramp_ = Ramp::fade;
    ramp_frames_left_ = fade_frames_;
    ramp_amount_ = std::pow(10.0, -cb_per_frame / 2000.0);
    ramp_target_ = 0.0;
    volume_cb_ = k_silence_cb;
}

void WavVoice::start_tail() {
    const bool audible = current_ != nullptr && (gain_ > 0.0 || (ramp_ != Ramp::none && ramp_target_ > 0.0));
    if (!audible) {
        return;
    }
    WavSampleBuffer* previous_tail = tail_.buffer;
    // The tail starts at the gain heard now and falls by gain_/step_ramp_frames_ per frame to
    // zero; a tail still dying away is cut off and its buffer retired unless it is the current
    // one.
    tail_ = Tail{current_, cursor_, gain_, gain_ / step_ramp_frames_, step_ramp_frames_};
    if (previous_tail != current_) {
        retire_if_unused(previous_tail);
    }
}

void WavVoice::retire_if_unused(WavSampleBuffer* buffer) {
    // A buffer held by both current_ and tail_ is retired only when the last of them lets go.
    if (buffer == nullptr || buffer == current_ || buffer == tail_.buffer) {
        return;
    }
    // Cannot fail: at most k_buffers_in_flight buffers exist, fewer than the queue holds.
    (void)retired_.push(buffer);
}

void WavVoice::process_gain_frame() {
    if (ramp_ == Ramp::none) {
        return;
    }
    // On the last frame the gain is set to the target, so rounding in the linear steps and the
    // fade's never-zero factor leave no residue.
    if (--ramp_frames_left_ <= 0) {
        gain_ = ramp_target_;
        ramp_ = Ramp::none;
    } else if (ramp_ == Ramp::linear) {
        gain_ += ramp_amount_;
    } else {
        gain_ *= ramp_amount_;
    }
}

void WavVoice::render_silent(int frames) {
    if (current_ != nullptr) {
        advance(cursor_, current_->frames(), frames);
    }
}

bool WavVoice::render_idle() const {
    const bool voice_silent = current_ == nullptr || (gain_ == 0.0 && ramp_ == Ramp::none);
    return voice_silent && tail_.buffer == nullptr;
}

void WavVoice::render_skip(int frames) {
    render_silent(frames); // the loop runs on unheard, cheaply
}

void WavVoice::render_add(float* mix, int frames) {
    if (render_idle()) {
        render_silent(frames);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        float* frame_out = mix + 2 * static_cast<std::ptrdiff_t>(i);
        if (current_ != nullptr) {
            // At zero gain the interpolation is skipped, but the cursor below still advances so
            // the loop position stays in step.
            if (gain_ != 0.0) {
                add_frame(*current_, cursor_, gain_, frame_out);
            }
            process_gain_frame();
            advance(cursor_, current_->frames());
        }
        if (tail_.buffer != nullptr) {
            add_frame(*tail_.buffer, tail_.cursor, tail_.gain, frame_out);
            tail_.gain -= tail_.gain_step;
            advance(tail_.cursor, tail_.buffer->frames());
            // tail_ is cleared before retiring, else retire_if_unused would still see the buffer
            // as the tail and keep it.
            if (--tail_.frames_left <= 0) {
                WavSampleBuffer* ended = tail_.buffer;
                tail_ = Tail{};
                retire_if_unused(ended);
            }
        }
    }
}

} // namespace klangor
