#pragma once

#include "core/exercise_parameters.h"
#include "core/wav_tones.h"
#include "sound/engine_command.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace klangor {

class AudioEngine;
class Clock;
class MidiOutput;
class SoundPanel;
class WavVoice;

// WAV mode on the GUI thread: builds and releases the voice (LuoDirectsound, PoistaDirectsound), the
// seven instrument handlers, the tone actions of a playback, the WAV button and the SOUND TEST in WAV
// mode. Every change goes to the voice as an engine command stamped with its clock time, so nothing
// here waits for the sound. A failed set-up is shown through the error report and changes no mode.
// GUI thread only.
class WavVoiceControl final : public WavTones {
public:
    // Volumes of the tone actions, hundredths of a decibel.
    static constexpr std::int32_t k_level_volume_cb = -500;
    static constexpr std::int32_t k_loud_volume_cb = 0;
    static constexpr std::int32_t k_soft_volume_cb = -800;
    static constexpr std::int32_t k_test_volume_cb = -800;
    // Rate of the loud and soft tones, Hz.
    static constexpr std::int32_t k_accent_rate_hz = 34600;
    // Sample data above this many bytes is refused as out of memory.
    static constexpr std::uint32_t k_max_sample_bytes = 64U << 20U;

    // `voice` is the engine's source number `voice_source`; null (and -1) when the engine has none, and
    // WAV mode then reports that no sound driver is available. `engine`, `voice` and `clock` must
    // outlive this object. Recordings are looked for in `folders`, in order.
    WavVoiceControl(AudioEngine& engine, WavVoice* voice, int voice_source, const Clock& clock,
                    std::vector<std::filesystem::path> folders);
    // Releases the voice.
    ~WavVoiceControl() override;
    WavVoiceControl(const WavVoiceControl&) = delete;
    WavVoiceControl& operator=(const WavVoiceControl&) = delete;

    // Connects to the window's parameters, MIDI output and SOUND panel, which must outlive this object,
    // and installs the WAV button, SOUND TEST and MIDI button hooks in `sound_panel`. Needed before the
    // handlers below.
    void attach(ExerciseParameters& parameters, MidiOutput& midi_output, SoundPanel& sound_panel);
    // As above for a program without MIDI output (offline rendering): instruments only change files.
    void attach(ExerciseParameters& parameters);
    // Shows a failure's message to the user (a message box with OK); kept in last_report() as well.
    void set_error_report(std::function<void(const std::string&)> report);

    // Builds the voice for `instrument_file` and switches to WAV mode. Throws EDirectX or
    // WaveAssertionFailure; the mode and the pitch table are then unchanged and there is no voice.
    void LuoDirectsound();
    // Releases the voice, silencing it. Safe when there is none.
    void PoistaDirectsound();

    // The instrument handlers: entry `index` (0..6) of k_instruments. A program change in MIDI mode, a
    // rebuilt voice in WAV mode; a failure is reported. An index outside 0..6 does nothing.
    void choose_instrument(int index);
    void PIANO1Click() { choose_instrument(0); }
    void MARIMBA1Click() { choose_instrument(1); }
    void TRUMPETTI1Click() { choose_instrument(2); }
    void KLARINETTI1Click() { choose_instrument(3); }
    void ELEKTRONINEN11Click() { choose_instrument(4); }
    void ELEKTRONINEN21Click() { choose_instrument(5); }
    void KOTO1Click() { choose_instrument(6); }

    // The WAV button: LuoDirectsound, reporting a failure. True when WAV mode is set up.
    bool wav_button_click();
    // SOUND TEST in WAV mode: rewind and sound at -800 at the last rate; release silences.
    void test_tone_start();
    void test_tone_stop();
    // Silences the voice after every tone action already sent (the MIDI button).
    void silence();

    // The tone actions of a playback, each placed at its `time_ms`.
    void tone_start_level(std::int32_t rate_hz, std::uint32_t time_ms) override;
    void tone_start_loud(std::uint32_t time_ms) override;
    void tone_start_soft(std::uint32_t time_ms) override;
    void tone_rest(std::uint32_t time_ms) override;
    void tone_stop(std::uint32_t time_ms) override;
    bool tone_stop_withdraw(std::uint32_t time_ms) override;

    // The sound device object: made by every set-up, gone after a release.
    bool has_dsound() const { return has_dsound_; }
    // A voice that loops (silently unless a tone sounds).
    bool has_voice_buffer() const { return has_voice_buffer_; }
    // Message of the last failure reported; empty when none was.
    const std::string& last_report() const { return last_report_; }
    // The recording a set-up would load now.
    std::filesystem::path instrument_path() const;

private:
    void report(const std::string& message);
    bool build_reporting_failure();
    void load_voice(const std::filesystem::path& path);
    void free_retired_buffers();
    void send(EngineCommand command, std::uint32_t time_ms);
    void start_at(std::int32_t rate_hz, std::int32_t volume_cb, std::uint32_t time_ms);

    AudioEngine& engine_;
    WavVoice* voice_;
    int voice_source_;
    const Clock& clock_;
    std::vector<std::filesystem::path> folders_;
    ExerciseParameters* parameters_ = nullptr;
    MidiOutput* midi_output_ = nullptr;
    std::function<void(const std::string&)> report_;
    std::string last_report_;
    bool has_dsound_ = false;
    bool has_voice_buffer_ = false;
    std::uint32_t generation_ = 0;
    std::uint32_t last_action_ms_ = 0; // latest time stamp given to the voice
    bool any_action_ = false;
};

} // namespace klangor
