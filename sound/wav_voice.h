#pragma once

#include "sound/audio_source.h"
#include "sound/spsc_queue.h"
#include "sound/wav_sample_buffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace klangor {

// The WAV voice as a source of the audio engine: one recording that loops for ever from its set-up, with
// a play position, a playback rate in Hz and a volume in hundredths of a decibel (gain 10^(v/2000),
// -10000 exact silence), read with 4-point cubic interpolation. Volume steps are ramped over 1.5 ms, a
// fade runs to silence in 100 ms, and a tone start lets the sound it cuts off die away over the same
// 1.5 ms. Buffers come from the GUI thread through offer_buffer and go back through take_retired, so
// the audio thread never allocates or frees. offer_buffer, take_retired and the destructor: GUI thread
// only; process_command and render_add: audio thread only.
class WavVoice final : public AudioSource {
public:
    // Buffers that may be on their way to or from the audio thread at one time.
    static constexpr std::size_t k_buffers_in_flight = 8;
    static constexpr std::int32_t k_silence_cb = -10000;
    static constexpr double k_step_ramp_ms = 1.5;
    static constexpr double k_fade_ms = 100.0;

    explicit WavVoice(int output_sample_rate);
    // Frees every buffer it still holds; the engine's output must have stopped.
    ~WavVoice() override;
    WavVoice(const WavVoice&) = delete;
    WavVoice& operator=(const WavVoice&) = delete;

    // Queues `buffer` for the voice_load command of `generation` (1 or more). False, and `buffer` left
    // with the caller, while k_buffers_in_flight buffers have not come back yet.
    bool offer_buffer(std::unique_ptr<WavSampleBuffer>& buffer, std::uint32_t generation);
    // A buffer the voice no longer plays, to be freed by the caller; null when there is none.
    std::unique_ptr<WavSampleBuffer> take_retired();
    // Buffers offered and not yet taken back (the one playing included).
    std::size_t buffers_in_flight() const { return in_flight_; }

    void process_command(const EngineCommand& command, int /*frames_until_due*/) override;
    void render_add(float* mix, int frames) override;
    // Silent: no tone, or one at silence with no ramp under way, and no cut-off sound dying away.
    bool render_idle() const override;
    // Moves the loop on as a silent render_add would, so the next tone finds it where it would have.
    void render_skip(int frames) override;

    // Volume last set, in hundredths of a decibel (-10000 once a fade has ended). Audio thread only.
    std::int32_t volume_cb() const { return volume_cb_; }

private:
    struct Handover {
        WavSampleBuffer* buffer;
        std::uint32_t generation;
    };
    // A read position in a looping buffer: whole frame plus fraction, advancing by `step` per output frame.
    struct Cursor {
        std::size_t frame = 0;
        double fraction = 0.0;
        double step = 1.0;
    };
    // The sound a tone start or a buffer change cut off, dying away.
    struct Tail {
        WavSampleBuffer* buffer = nullptr;
        Cursor cursor;
        double gain = 0.0;
        double gain_step = 0.0;
        int frames_left = 0;
    };
    enum class Ramp { none, linear, fade };

    void process_load(std::uint32_t generation);
    void process_start(std::int32_t rate_hz, std::int32_t volume_cb);
    void process_volume(std::int32_t volume_cb);
    void process_fade();
    void start_tail();
    void retire_if_unused(WavSampleBuffer* buffer);
    void process_gain_frame();
    void render_silent(int frames);

    const int output_sample_rate_;
    const int step_ramp_frames_;
    const int fade_frames_;

    SpscQueue<Handover, 16> incoming_;        // GUI -> audio
    SpscQueue<WavSampleBuffer*, 16> retired_; // audio -> GUI
    std::size_t in_flight_ = 0;               // GUI thread: offered and not yet taken back

    // Audio thread only.
    WavSampleBuffer* current_ = nullptr;
    Cursor cursor_;
    std::int32_t volume_cb_ = k_silence_cb;
    double gain_ = 0.0;
    Ramp ramp_ = Ramp::none;
    int ramp_frames_left_ = 0;
    double ramp_amount_ = 0.0; // linear: added per frame; fade: factor per frame
    double ramp_target_ = 0.0;
    Tail tail_;
};

// The linear gain of a volume in hundredths of a decibel: 10^(v/2000), exactly 0 at -10000 and below.
double gain_of_volume(std::int32_t volume_cb);

} // namespace klangor
