/*
 * Drives the WAV voice from the GUI thread. Building reads the instrument recording into a float
 * buffer, offers it to the voice under the next generation number and sends a voice_load command
 * with that number through the engine; PoistaDirectsound sends a load of generation 0 to release
 * it. Tone methods send voice_start, voice_volume, voice_fade and withdraw commands stamped with
 * the voice's source index and a time, and all of them are skipped while has_voice_buffer_ is
 * false. Retired buffers are freed here by draining take_retired, and build failures reach report
 * as text, kept in last_report_.
 */
#include "sound/wav_voice_control.h"

#include "platform/clock.h"
#include "sound/audio_engine.h"
#include "sound/ds_wave_files.h"
#include "sound/instrument_files.h"
#include "sound/midi_output.h"
#include "sound/sound_panel.h"
#include "sound/wav_voice.h"
#include "sound/wav_voice_error.h"
#include "sound/wav_voice_samples.h"
#include "sound/wave_assertion_failure.h"

#include <new>
#include <utility>

namespace klangor {

namespace {

// The recording of `path` as float frames. Throws EDirectX for what a sound device would refuse, and
// WaveAssertionFailure for a file that cannot be opened.
WavSampleBuffer read_recording(const std::filesystem::path& path) {
    std::unique_ptr<RiffFile> file;
    std::unique_ptr<WaveFormatRecord> format;
    RiffChunk riff_chunk{};
    RiffChunk data_chunk{};
    (void)open_wave(path.string().c_str(), file, format, riff_chunk); // a failure shows in the next step
    if (find_wave_data(file.get(), data_chunk, riff_chunk) != 0) {
        throw EDirectX(direct_sound::DSERR_INVALIDPARAM); // no "data" chunk: no size for the buffer
    }
    const std::optional<SampleEncoding> encoding = sample_encoding_of(*format);
    if (!encoding) {
        throw EDirectX(direct_sound::DSERR_BADFORMAT);
    }
    // The bytes the file really holds, not what its header claims.
    const std::uint32_t byte_count = available_wave_data(file.get(), data_chunk);
    // The limit is checked before anything is allocated for the samples.
    if (byte_count > WavVoiceControl::k_max_sample_bytes) {
        throw EDirectX(direct_sound::DSERR_OUTOFMEMORY);
    }
    // Fewer bytes than one frame hold no whole frame to play.
    if (byte_count < static_cast<std::uint32_t>(encoding->bytes_per_frame())) {
        throw EDirectX(direct_sound::DSERR_INVALIDPARAM);
    }
    // Only allocation failures are translated here; an EDirectX thrown inside passes through
    // untouched.
    try {
        std::vector<std::uint8_t> bytes(byte_count);
        std::uint32_t bytes_read = 0;
        if (read_wave_data(file.get(), bytes, bytes_read, data_chunk) != 0 || bytes_read != byte_count) {
            throw EDirectX(direct_sound::DSERR_GENERIC); // half a recording would play as a wrong one
        }
        close_wave(file, format);
        return decode_samples(*encoding, bytes);
    } catch (const std::bad_alloc&) {
        throw EDirectX(direct_sound::DSERR_OUTOFMEMORY);
    }
}

} // namespace

WavVoiceControl::WavVoiceControl(AudioEngine& engine, WavVoice* voice, int voice_source, const Clock& clock,
                                 std::vector<std::filesystem::path> folders)
    : engine_(engine), voice_(voice), voice_source_(voice_source), clock_(clock),
      folders_(std::move(folders)) {}

WavVoiceControl::~WavVoiceControl() {
    // Sends the release, then frees what the voice has already handed back.
    PoistaDirectsound();
    free_retired_buffers();
}

void WavVoiceControl::attach(ExerciseParameters& parameters, MidiOutput& midi_output,
                             SoundPanel& sound_panel) {
    parameters_ = &parameters;
    midi_output_ = &midi_output;
    WavModeHooks hooks;
    // The hooks capture this, so the panel may call them only while this object lives.
    hooks.wav_button = [this] { return wav_button_click(); };
    hooks.test_tone_start = [this] { test_tone_start(); };
    hooks.test_tone_stop = [this] { test_tone_stop(); };
    hooks.midi_button = [this] { silence(); };
    sound_panel.set_wav_mode_hooks(std::move(hooks));
}

void WavVoiceControl::attach(ExerciseParameters& parameters) {
    parameters_ = &parameters;
    // Without a MIDI output, choose_instrument in MIDI mode changes only the file name.
    midi_output_ = nullptr;
}

void WavVoiceControl::set_error_report(std::function<void(const std::string&)> report) {
    report_ = std::move(report);
}

std::filesystem::path WavVoiceControl::instrument_path() const {
    // Unattached, the lookup gets an empty name.
    return find_instrument_file(folders_, parameters_ != nullptr ? parameters_->instrument_file : "");
}

void WavVoiceControl::LuoDirectsound() {
    // Draining what the voice has already handed back leaves as much in-flight room as possible
    // before the new offer.
    PoistaDirectsound();
    free_retired_buffers();
    if (voice_ == nullptr || parameters_ == nullptr) {
        throw EDirectX(direct_sound::DSERR_NODRIVER);
    }
    has_dsound_ = true;
    load_voice(instrument_path());
    // Reached only when load_voice did not throw.
    parameters_->midi_mode = false;
    parameters_->MaaritaKorkeudet();
}

void WavVoiceControl::load_voice(const std::filesystem::path& path) {
    auto buffer = std::make_unique<WavSampleBuffer>(read_recording(path));
    // The number is taken before incrementing, so a refused offer uses none; the voice later pairs
    // the voice_load command with the buffer by it. On refusal the buffer is freed as the
    // exception unwinds.
    if (!voice_->offer_buffer(buffer, generation_ + 1)) {
        throw EDirectX(direct_sound::DSERR_ALLOCATED); // the output has not taken back earlier buffers
    }
    ++generation_;
    EngineCommand load;
    load.kind = EngineCommand::Kind::voice_load;
    load.message = generation_;
    send(load, clock_.time_ms());
    has_voice_buffer_ = true;
}

void WavVoiceControl::PoistaDirectsound() {
    if (has_voice_buffer_) {
        EngineCommand release;
        release.kind = EngineCommand::Kind::voice_load;
        // Generation 0 makes the voice drop its current buffer without taking one from the queue.
        release.message = 0;
        send(release, clock_.time_ms());
        has_voice_buffer_ = false;
    }
    has_dsound_ = false;
}

void WavVoiceControl::free_retired_buffers() {
    if (voice_ == nullptr) {
        return;
    }
    // Each returned pointer frees its buffer at once; null ends the loop.
    while (voice_->take_retired()) {
    }
}

void WavVoiceControl::report(const std::string& message) {
    last_report_ = message;
    if (report_) {
        report_(message);
    }
}

// Only these two exception types become a report and false; any other propagates.
bool WavVoiceControl::build_reporting_failure() {
    try {
        LuoDirectsound();
        return true;
    } catch (const EDirectX& error) {
        report(error.what());
    } catch (const WaveAssertionFailure& error) {
        report(error.what());
    }
    return false;
}

void WavVoiceControl::choose_instrument(int index) {
    // Out-of-range indexes and an unattached control are ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= k_instruments.size() || parameters_ == nullptr) {
        return;
    }
    const Instrument& instrument = k_instruments[static_cast<std::size_t>(index)];
    parameters_->instrument_file = instrument.file;
    // MIDI mode only changes the program; WAV mode rebuilds the voice from the new file, reporting
    // failures.
    if (parameters_->midi_mode) {
        if (midi_output_ != nullptr) {
            midi_output_->valitse_soitin(instrument.program);
        }
    } else {
        build_reporting_failure();
    }
}

bool WavVoiceControl::wav_button_click() {
    return build_reporting_failure();
}

void WavVoiceControl::send(EngineCommand command, std::uint32_t time_ms) {
    if (voice_source_ < 0) {
        return;
    }
    command.source = static_cast<std::uint8_t>(voice_source_);
    command.time_ms = time_ms;
    // last_action_ms_ takes the first stamp, then each stamp for which
    // deadline_reached(last_action_ms_, time_ms) is false; silence reads it back.
    if (!any_action_ || !deadline_reached(last_action_ms_, time_ms)) {
        last_action_ms_ = time_ms;
        any_action_ = true;
    }
    engine_.send(command);
}

void WavVoiceControl::start_at(std::int32_t rate_hz, std::int32_t volume_cb, std::uint32_t time_ms) {
    if (!has_voice_buffer_) {
        return;
    }
    EngineCommand start;
    start.kind = EngineCommand::Kind::voice_start;
    start.rate_hz = rate_hz;
    start.volume_cb = volume_cb;
    send(start, time_ms);
}

void WavVoiceControl::test_tone_start() {
    start_at(0, k_test_volume_cb, clock_.time_ms()); // rate 0: the rate stays as it was
}

// A 1.5 ms volume ramp to silence, not the 100 ms fade.
void WavVoiceControl::test_tone_stop() {
    if (!has_voice_buffer_) {
        return;
    }
    EngineCommand quiet;
    quiet.kind = EngineCommand::Kind::voice_volume;
    quiet.volume_cb = WavVoice::k_silence_cb;
    send(quiet, clock_.time_ms());
}

void WavVoiceControl::silence() {
    if (!has_voice_buffer_) {
        return;
    }
    // After any tone start a playback has already sent ahead of its time, so that one is silenced too.
    const std::uint32_t now = clock_.time_ms();
    const std::uint32_t at = any_action_ && !deadline_reached(now, last_action_ms_) ? last_action_ms_ : now;
    EngineCommand quiet;
    quiet.kind = EngineCommand::Kind::voice_volume;
    quiet.volume_cb = WavVoice::k_silence_cb;
    send(quiet, at);
}

void WavVoiceControl::tone_start_level(std::int32_t rate_hz, std::uint32_t time_ms) {
    start_at(rate_hz, k_level_volume_cb, time_ms);
}

// Both accented starts play at k_accent_rate_hz and differ only in volume.
void WavVoiceControl::tone_start_loud(std::uint32_t time_ms) {
    start_at(k_accent_rate_hz, k_loud_volume_cb, time_ms);
}

void WavVoiceControl::tone_start_soft(std::uint32_t time_ms) {
    start_at(k_accent_rate_hz, k_soft_volume_cb, time_ms);
}

// A rest ramps the volume to silence in 1.5 ms while the loop keeps running; tone_stop fades over
// 100 ms instead.
void WavVoiceControl::tone_rest(std::uint32_t time_ms) {
    if (!has_voice_buffer_) {
        return;
    }
    EngineCommand quiet;
    quiet.kind = EngineCommand::Kind::voice_volume;
    quiet.volume_cb = WavVoice::k_silence_cb;
    send(quiet, time_ms);
}

void WavVoiceControl::tone_stop(std::uint32_t time_ms) {
    if (!has_voice_buffer_) {
        return;
    }
    EngineCommand fade;
    fade.kind = EngineCommand::Kind::voice_fade;
    send(fade, time_ms);
}

// Builds the command itself rather than through send, so last_action_ms_ is not updated; returns
// what engine_.send reports.
bool WavVoiceControl::tone_stop_withdraw(std::uint32_t time_ms) {
    if (voice_source_ < 0 || !has_voice_buffer_) {
        return false;
    }
    EngineCommand withdraw;
    // Asks the engine to withdraw a voice_fade of this source at time_ms.
    withdraw.kind = EngineCommand::Kind::withdraw;
    withdraw.withdrawn = EngineCommand::Kind::voice_fade;
    withdraw.source = static_cast<std::uint8_t>(voice_source_);
    withdraw.time_ms = time_ms;
    return engine_.send(withdraw);
}

} // namespace klangor
