// make_instruments: renders the seven instrument recordings of WAV mode from a General MIDI soundfont:
// key 60 of each instrument's program, 44100 Hz, 16-bit mono, 4 s, starting at the attack and
// normalised to -1 dBFS. Run by the build; usage: make_instruments SOUNDFONT OUTPUT_FOLDER

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The rate is set on the synthesizer and written into each file's header, so the rendered frames
// and the header always agree.
constexpr int k_sample_rate = 44100;
constexpr int k_key = 60;
constexpr int k_velocity = 110;
// Hold plus release gives 4 s: at 44100 Hz that is 154350 + 22050 = 176400 frames per recording.
constexpr double k_hold_seconds = 3.5;
constexpr double k_release_seconds = 0.5;
// 10^(-1/20) is about 0.891, the linear peak every recording is scaled to.
constexpr double k_peak_dbfs = -1.0;
// Frames kept before the first sample over the attack threshold, so the cut does not clip the
// onset.
constexpr int k_frames_before_attack = 2;

struct Recording {
    const char* file;
    int program;
};

// Each program is selected on channel 0 and rendered into the file of its entry, in this order.
constexpr std::array<Recording, 7> k_recordings{{
    {"piano.wav", 0},
    {"marimba.wav", 12},
    {"trumpet.wav", 56},
    {"clarinet.wav", 71},
    {"solosynth.wav", 88},
    {"square.wav", 80},
    {"koto.wav", 107},
}};

// The deleters let unique_ptr free the fluidsynth objects on every return in main; the synth is
// declared after the settings, so it is destroyed first.
struct SettingsDeleter {
    void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};

// The dry sound of one key of `program`, left and right mixed to mono.
std::vector<float> render_key(fluid_synth_t* synth, int program) {
    // The reset clears notes and controllers left by the previous recording, so each program
    // starts from the same state.
    fluid_synth_system_reset(synth);
    fluid_synth_program_change(synth, 0, program);
    const auto hold = static_cast<int>(k_hold_seconds * k_sample_rate);
    const auto release = static_cast<int>(k_release_seconds * k_sample_rate);
    std::vector<float> left(static_cast<std::size_t>(hold + release));
    std::vector<float> right(left.size());
    fluid_synth_noteon(synth, 0, k_key, k_velocity);
    // Left and right go to separate buffers with offset 0 and stride 1; the second write continues
    // at index `hold`, after the note-off.
    fluid_synth_write_float(synth, hold, left.data(), 0, 1, right.data(), 0, 1);
    fluid_synth_noteoff(synth, 0, k_key);
    fluid_synth_write_float(synth, release, left.data() + hold, 0, 1, right.data() + hold, 0, 1);
    std::vector<float> mono(left.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = 0.5F * (left[i] + right[i]);
    }
    return mono;
}

// Starts the recording a couple of frames before the attack and scales its peak to -1 dBFS. The cut
// keeps the length: the end is padded with silence.
void trim_and_normalise(std::vector<float>& mono) {
    float peak = 0.0F;
    for (const float sample : mono) {
        peak = std::max(peak, std::abs(sample));
    }
    // A silent render is left as it is, since the scale below would divide by zero.
    if (peak == 0.0F) {
        return;
    }
    // The attack is the first sample over a thousandth of the peak. Example: attack at index 100
    // gives start 98; rotate moves those 98 leading samples to the end and fill zeroes them, so
    // the length stays 176400. An attack at index 0 or 1 gives start 0 and changes nothing.
    const auto attack =
        std::find_if(mono.begin(), mono.end(), [peak](float s) { return std::abs(s) > peak * 1e-3F; });
    const auto start = std::max<std::ptrdiff_t>(0, (attack - mono.begin()) - k_frames_before_attack);
    std::rotate(mono.begin(), mono.begin() + start, mono.end());
    std::fill(mono.end() - start, mono.end(), 0.0F);
    // Example: a peak of 0.5 gives a scale of about 1.78.
    const float scale = static_cast<float>(std::pow(10.0, k_peak_dbfs / 20.0)) / peak;
    for (float& sample : mono) {
        sample *= scale;
    }
}

// WAV fields are little-endian: low byte first.
void put_16(std::ofstream& out, std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    out.write(bytes, 2);
}

void put_32(std::ofstream& out, std::uint32_t value) {
    put_16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put_16(out, static_cast<std::uint16_t>(value >> 16));
}

bool write_wave(const std::filesystem::path& path, const std::vector<float>& mono) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Two bytes per mono sample; the RIFF size is this plus the 36 header bytes after it.
    const auto data_bytes = static_cast<std::uint32_t>(mono.size() * 2);
    out.write("RIFF", 4);
    put_32(out, 36 + data_bytes);
    out.write("WAVEfmt ", 8);
    put_32(out, 16);
    put_16(out, 1); // PCM
    put_16(out, 1); // mono
    put_32(out, k_sample_rate);
    // Byte rate and block align follow from one 16-bit channel: two bytes per frame.
    put_32(out, k_sample_rate * 2);
    put_16(out, 2);
    put_16(out, 16);
    out.write("data", 4);
    put_32(out, data_bytes);
    for (const float sample : mono) {
        // The clamp keeps rounding inside the int16 range; -1.0 maps to -32767.
        const long value = std::lround(std::clamp(sample, -1.0F, 1.0F) * 32767.0F);
        put_16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
    }
    // The stream state covers a failed open as well as a failed write.
    return static_cast<bool>(out);
}

void quiet_log(int /*level*/, const char* /*message*/, void* /*data*/) {}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_instruments SOUNDFONT OUTPUT_FOLDER\n");
        return 2;
    }
    // Every log level is silenced so the build output stays quiet.
    for (const int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
        fluid_set_log_function(level, quiet_log, nullptr);
    }
    const std::unique_ptr<fluid_settings_t, SettingsDeleter> settings(new_fluid_settings());
    fluid_settings_setnum(settings.get(), "synth.sample-rate", k_sample_rate);
    fluid_settings_setint(settings.get(), "synth.reverb.active",
                          0); // a dry tone loops and transposes cleanly
    fluid_settings_setint(settings.get(), "synth.chorus.active", 0);
    const std::unique_ptr<fluid_synth_t, SynthDeleter> synth(new_fluid_synth(settings.get()));
    if (!synth || fluid_synth_sfload(synth.get(), argv[1], 1) == FLUID_FAILED) {
        std::fprintf(stderr, "make_instruments: cannot load the soundfont %s\n", argv[1]);
        return 1;
    }
    const std::filesystem::path folder(argv[2]);
    std::error_code error;
    // The error is ignored here; a folder that cannot be made shows up as a failed write below.
    std::filesystem::create_directories(folder, error);
    // The first failed write ends the program with 1; files written before it remain.
    for (const Recording& recording : k_recordings) {
        std::vector<float> mono = render_key(synth.get(), recording.program);
        trim_and_normalise(mono);
        if (!write_wave(folder / recording.file, mono)) {
            std::fprintf(stderr, "make_instruments: cannot write %s\n", (folder / recording.file).c_str());
            return 1;
        }
    }
    return 0;
}
