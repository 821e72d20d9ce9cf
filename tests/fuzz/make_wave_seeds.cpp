// Writes the fuzzer's seed corpus into the folder given as the only argument: small well-formed
// files of each shape the reader knows, plus a few near misses.

#include "tests/sound/wave_bytes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace klangor::test;

namespace {

// Each entry maps a file name to the complete bytes of one seed file.
std::map<std::string, Bytes> seeds() {
    Bytes extra_fields = pcm_fields(2, 2, 22050, 4);
    // Adds a 16-bit extra size of 2, followed by exactly two bytes, so the stated extra length
    // matches what is there.
    append_16(extra_fields, 2);
    extra_fields.push_back(0xF4);
    extra_fields.push_back(0x01);
    Bytes long_pcm_fields = pcm_fields();
    // A zero extra size after the plain PCM fields gives the 18-byte form of the fmt chunk.
    append_16(long_pcm_fields, 0);
    return {
        {"pcm_16_byte_fmt", pcm_wave(ramp(64))},
        {"pcm_18_byte_fmt", riff("WAVE", join({chunk("fmt ", long_pcm_fields), chunk("data", ramp(40))}))},
        {"non_pcm_extra_2", riff("WAVE", join({chunk("fmt ", extra_fields), chunk("data", ramp(33))}))},
        {"odd_data_padded",
         riff("WAVE", join({chunk("fmt ", pcm_fields(1, 1, 8000, 8)), chunk("data", ramp(5)),
                            chunk("LIST", Bytes{'I', 'N', 'F', 'O'})}))},
        {"list_before_data",
         riff("WAVE", join({chunk("fmt ", pcm_fields()), chunk("LIST", ramp(7)), chunk("data", ramp(10))}))},
        {"data_before_fmt", riff("WAVE", join({chunk("data", ramp(12)), chunk("fmt ", pcm_fields())}))},
        {"data_past_end", riff("WAVE", join({chunk("fmt ", pcm_fields()), chunk("data", ramp(8), 0x1000)}))},
        {"not_wave", riff("AVI ", chunk("fmt ", pcm_fields()))},
    };
}

} // namespace

int main(int argc, char** argv) {
    // Exits with 2 on wrong usage, which is kept apart from the write failure below that exits
    // with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    // Creates any missing parent folders and accepts a folder that already exists.
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds()) {
        std::ofstream out(folder / (name + ".riff"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The stream check catches a failed open as well as a failed write; the first failure
        // stops the program, so later seeds are not written.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
