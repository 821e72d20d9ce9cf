#include "sound/sound_output.h"

#include "platform/clock.h"
#include "sound/audio_driver_card.h"
#include "sound/audio_driver_reconnecting.h"
#include "sound/midi_system_default.h"
#include "sound/synth_fluidsynth.h"
#include "sound/wav_voice.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

namespace klangor {

namespace {

// The sound card, the best way this machine offers (PipeWire, PulseAudio, SDL), opened in the background
// and opened again when its server comes back; silent until then.
std::unique_ptr<AudioDriver> make_card(int sample_rate, const Clock& clock) {
    return std::make_unique<AudioDriverReconnecting>(sample_rate, clock,
                                                     AudioDriverCard::system_ways(sample_rate, clock),
                                                     AudioDriverCard::system_ways(sample_rate, clock, false));
}

} // namespace

std::string SoundOutput::output_name() {
    const char* setting = std::getenv("KLANGOR_AUDIO_OUT");
    return setting != nullptr && *setting != '\0' ? std::string(setting) : std::string("Soundkarte");
}

SoundOutput::SoundOutput(const Clock& clock)
    : SoundOutput(clock, std::getenv("KLANGOR_AUDIO_OUT"), make_card) {}

SoundOutput::SoundOutput(const Clock& clock, const char* output_setting, const CardDriverFactory& make_card,
                         Wait wait)
    : alsa_errors_([](const std::string& line) { std::cerr << line << '\n'; }), clock_(clock),
      wait_(std::move(wait)) {
    if (!wait_) {
        wait_ = [](double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); };
    }
    // Silent output hears nothing, so the large soundfont is not worth loading there. Only the instrument
    // in use is kept in memory; a tone due before a newly chosen one is read is dropped.
    const bool audible = output_setting == nullptr || std::string_view(output_setting) != "none";
    auto synth = std::make_unique<SynthFluidsynth>(
        engine_.sample_rate(), SynthFluidsynth::default_soundfont_paths(),
        audible ? SynthFluidsynth::Loading::at_once : SynthFluidsynth::Loading::never,
        SynthFluidsynth::instrument_programs(), SynthFluidsynth::program_notes(),
        SynthFluidsynth::Holding::in_use);
    synth_ = synth.get();
    synth_source_ = engine_.add_source(std::move(synth));
    auto voice = std::make_unique<WavVoice>(engine_.sample_rate());
    voice_ = voice.get();
    voice_source_ = engine_.add_source(std::move(voice));
    engine_.start_output(output_setting, clock_, make_card);
}

std::string SoundOutput::notice() const {
    std::string text = engine_.notice();
    return text.empty() ? engine_.output_summary() : text;
}

SoundOutput::~SoundOutput() {
    engine_.stop();
}

std::unique_ptr<MidiSystem> SoundOutput::make_midi_system() {
    return std::make_unique<MidiSystemDefault>(engine_, synth_source_, clock_, make_system_midi_ports());
}

void SoundOutput::finish() {
    fade_out_and_wait();
    engine_.stop();
    finished_ = true;
}

void SoundOutput::fade_out_and_wait() {
    if (finished_) {
        return;
    }
    constexpr std::uint32_t k_fade_ms = 40;   // the synthesizer's fade to silence
    constexpr std::uint32_t k_fade_steps = 8; // gain steps; the synthesizer ramps between them
    constexpr double k_after_fade_ms = 30.0;  // the last faded block is written
    const std::uint32_t now = clock_.time_ms();
    for (std::uint32_t step = 1; step <= k_fade_steps; ++step) {
        EngineCommand fade;
        fade.kind = EngineCommand::Kind::gain;
        fade.source = static_cast<std::uint8_t>(synth_source_);
        fade.time_ms = now + step * k_fade_ms / k_fade_steps;
        fade.value = 1.0F - static_cast<float>(step) / k_fade_steps;
        engine_.send(fade);
    }
    const double heard_silent_ms = engine_.latency_ms() + k_fade_ms + k_after_fade_ms;
    wait_(heard_silent_ms);
}

} // namespace klangor
