#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace klangor {

// The keys and velocities a preset is played with. A zone of a preset or instrument whose key and
// velocity ranges hold none of them is never chosen, so its samples need not be read. Plain value.
class HeardNotes {
public:
    static constexpr int k_values = 128; // keys and velocities are 0..127

    // Every key at every velocity: every zone is kept.
    static HeardNotes every();

    // Adds `key` at `velocity`; values outside 0..127 are ignored.
    void add(int key, int velocity);
    bool contains(int key, int velocity) const;
    bool empty() const { return notes_.none(); }
    // Those with a key in [key_low, key_high] and a velocity in [velocity_low, velocity_high].
    HeardNotes within(int key_low, int key_high, int velocity_low, int velocity_high) const;
    HeardNotes& operator|=(const HeardNotes& other) {
        notes_ |= other.notes_;
        return *this;
    }
    bool operator==(const HeardNotes& other) const = default;

private:
    std::bitset<static_cast<std::size_t>(k_values* k_values)> notes_;
};

// A General MIDI soundfont (SF2) as a smaller file that holds only some of its bank-0 presets, with the
// instruments and sample headers they use. The sample data is not copied: reads of it go to the original
// file. The synthesizer parses every preset of the file it is given and keeps them all in memory (about
// 12 MB for FluidR3_GM), although the programs play only a few; given this file it keeps those few.
// Built once on the loading thread; read-only afterwards, so any thread may read it.
class SoundfontSubset {
public:
    // Reads the structure of the SF2 file at `path` and keeps the presets of `programs` (bank 0), with
    // only the zones that `notes` can reach. Empty when the file cannot be read or its structure is not
    // understood, or none of the programs is in it.
    static std::optional<SoundfontSubset> read(const std::string& path, std::span<const int> programs,
                                               const HeardNotes& notes = HeardNotes::every());

    // Size of the smaller file, bytes.
    std::int64_t size() const { return size_; }
    // Presets kept.
    int preset_count() const { return preset_count_; }
    // The original file.
    const std::string& path() const { return path_; }
    // Copies the bytes of the smaller file from `offset` on into `destination`, reading sample data from
    // `original` (the file at path(), opened by the caller). Returns the bytes copied: fewer at the end
    // or when the original cannot be read.
    std::size_t read_at(std::FILE* original, std::int64_t offset, std::span<std::uint8_t> destination) const;

private:
    // A stretch of the smaller file: from memory_ or from the original file.
    struct Segment {
        std::int64_t start = 0;
        std::int64_t length = 0;
        std::int64_t file_offset = -1; // -1: from memory_ at memory_offset
        std::size_t memory_offset = 0;
    };

    void add_memory(std::span<const std::uint8_t> bytes);
    void add_file(std::int64_t file_offset, std::int64_t length);

    std::string path_;
    std::vector<std::uint8_t> memory_;
    std::vector<Segment> segments_;
    std::int64_t size_ = 0;
    int preset_count_ = 0;
};

// The body of an SF2 "pdta" list (its sub-chunks, without the list's own header) cut down to the bank-0
// presets of `programs` and, in them, to the zones that `notes` can reach, with the instruments and
// sample headers those zones use renumbered. Empty when the data is malformed or none of the programs is
// in it. The number of presets kept goes to `kept` when given.
std::optional<std::vector<std::uint8_t>>
soundfont_preset_subset(std::span<const std::uint8_t> preset_data, std::span<const int> programs,
                        const HeardNotes& notes = HeardNotes::every(), int* kept = nullptr);

} // namespace klangor
