/*
 * Builds a smaller SF2 soundfont that keeps only the bank 0 presets of the chosen programs, and
 * only the zones that the heard key and velocity pairs can reach. The preset data is split into
 * its nine record lists. One LevelWriter copies the chosen presets and renumbers the instruments
 * they name, and a second one does the same for those instruments and their samples. The sample
 * headers follow, with their stereo partners. SoundfontSubset::read rewrites the headers and the
 * preset list in memory, but it refers to the sample data in the original file by offset. read_at
 * serves any byte range of the resulting virtual file from those segments.
 */
#include "sound/soundfont_subset.h"

#include "platform/file_open.h"
#include "platform/large_file_seek.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string_view>

namespace klangor {

namespace {

// Record sizes of the preset data's sub-chunks, bytes.
constexpr std::size_t k_phdr_size = 38;
constexpr std::size_t k_bag_size = 4;
constexpr std::size_t k_mod_size = 10;
constexpr std::size_t k_gen_size = 4;
constexpr std::size_t k_inst_size = 22;
constexpr std::size_t k_shdr_size = 46;
// Generators that name another record: a preset zone's instrument, an instrument zone's sample.
constexpr std::uint16_t k_gen_instrument = 41;
// A naming generator holds a 16-bit index in bytes 2 and 3 of its record, and copy_zone_if_reached
// rewrites that index.
constexpr std::uint16_t k_gen_sample = 53;
// Generators that bound the notes a zone answers; honoured only first (keys), or first or after the
// key range (velocities), as the format says and the synthesizer does.
constexpr std::uint16_t k_gen_key_range = 43;
// reach_of reads these ranges as a low value in byte 2 and a high value in byte 3 of the record.
constexpr std::uint16_t k_gen_velocity_range = 44;
// Offsets inside the records.
constexpr std::size_t k_phdr_program = 20;
// A preset is kept only when its bank is 0. The bag offsets are the first zone indices that
// LevelWriter rewrites.
constexpr std::size_t k_phdr_bank = 22;
constexpr std::size_t k_phdr_bag = 24;
constexpr std::size_t k_inst_bag = 20;
constexpr std::size_t k_shdr_link = 42;
constexpr std::size_t k_shdr_type = 44;
// Sample types that name a partner: right, left, linked.
constexpr std::uint16_t k_stereo_types = 0x0E;
// Each chunk starts with a four-character id and a little-endian 32-bit size that does not count
// the header.
constexpr std::size_t k_chunk_header = 8;
// Larger preset data than this is no soundfont we know (FluidR3_GM's is under 1 MB).
constexpr std::uint32_t k_largest_preset_data = 64U * 1024U * 1024U;

// SF2 numbers are little-endian. The caller must keep at + 1 inside bytes, because span indexing
// is unchecked.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Overwrites two bytes that must already exist in out, unlike append_u32, which grows the vector.
void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Low byte first: 0x0102 is appended as 02 01 00 00.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

// Appends the characters only, with no terminator or padding.
void append_id(std::vector<std::uint8_t>& out, std::string_view id) {
    out.insert(out.end(), id.begin(), id.end());
}

// One sub-chunk's records; the last one is the terminal record that closes the list.
struct Records {
    std::span<const std::uint8_t> bytes;
    // The default of 1 keeps count() from dividing by zero.
    std::size_t size = 1;

    std::size_t count() const { return bytes.size() / size; }
    std::span<const std::uint8_t> at(std::size_t index) const { return bytes.subspan(index * size, size); }
    // An empty chunk fails, because the terminal record must exist. A length that is not a
    // multiple of the record size also fails, for example 39 bytes of phdr.
    bool valid() const { return size > 0 && bytes.size() % size == 0 && count() >= 1; }
};

// The nine sub-chunks of the preset data.
struct PresetData {
    // A sub-chunk that never appears keeps an empty span, so valid() rejects the preset data.
    Records phdr{{}, k_phdr_size};
    Records pbag{{}, k_bag_size};
    Records pmod{{}, k_mod_size};
    Records pgen{{}, k_gen_size};
    Records inst{{}, k_inst_size};
    Records ibag{{}, k_bag_size};
    Records imod{{}, k_mod_size};
    Records igen{{}, k_gen_size};
    Records shdr{{}, k_shdr_size};

    bool valid() const {
        return phdr.valid() && pbag.valid() && pmod.valid() && pgen.valid() && inst.valid() && ibag.valid() &&
               imod.valid() && igen.valid() && shdr.valid();
    }
};

// Walks the sub-chunks in any order and gives each known id its span. Unknown ids are skipped, and
// a later duplicate replaces an earlier one. A size reaching past the body, or any list missing or
// malformed, gives nullopt.
std::optional<PresetData> split_preset_data(std::span<const std::uint8_t> body) {
    PresetData data;
    const std::array<std::pair<std::string_view, Records*>, 9> chunks{{{"phdr", &data.phdr},
                                                                       {"pbag", &data.pbag},
                                                                       {"pmod", &data.pmod},
                                                                       {"pgen", &data.pgen},
                                                                       {"inst", &data.inst},
                                                                       {"ibag", &data.ibag},
                                                                       {"imod", &data.imod},
                                                                       {"igen", &data.igen},
                                                                       {"shdr", &data.shdr}}};
    std::size_t at = 0;
    while (at + k_chunk_header <= body.size()) {
        const std::string_view id(reinterpret_cast<const char*>(body.data() + at), 4);
        const std::uint32_t size = u32_at(body, at + 4);
        // Written as a subtraction so that at + size cannot overflow. The loop condition
        // guarantees that body.size() - at is at least 8.
        if (size > body.size() - at - k_chunk_header) {
            return std::nullopt;
        }
        for (const auto& [name, records] : chunks) {
            if (id == name) {
                records->bytes = body.subspan(at + k_chunk_header, size);
            }
        }
        // An odd size is followed by one pad byte. For example, a 37-byte chunk at 0 moves at to 8
        // + 37 + 1 = 46.
        at += k_chunk_header + size + (size & 1U);
    }
    if (!data.valid()) {
        return std::nullopt;
    }
    return data;
}

// Writes the kept records of one level (presets or instruments) and of the zones below them, renumbering
// the records their zones name (instruments or samples) in the order of first use.
class LevelWriter {
public:
    // headers is the level's header list, and bag_offset is where a header holds its first bag
    // index. named_count is the length of the list that the naming generator indexes, terminal
    // record included.
    LevelWriter(Records headers, std::size_t bag_offset, Records bags, Records mods, Records gens,
                std::uint16_t naming_generator, std::size_t named_count)
        : headers_(headers), bag_offset_(bag_offset), bags_(bags), mods_(mods), gens_(gens),
          naming_generator_(naming_generator), named_count_(named_count) {}

    // Copies header `index` with its global zone and the zones that `notes` reach; false when its
    // indices are out of range.
    bool copy(std::size_t index, const HeardNotes& notes) {
        // A header's zones run up to the next header's first bag, so the following header must
        // exist. The last header is the terminal one and is never copied itself.
        if (index + 1 >= headers_.count()) {
            return false;
        }
        const std::size_t first_bag = u16_at(headers_.at(index), bag_offset_);
        const std::size_t end_bag = u16_at(headers_.at(index + 1), bag_offset_);
        // end_bag must leave one more bag, because copy_zone_if_reached reads a zone's end from
        // the bag after it.
        if (first_bag > end_bag || end_bag >= bags_.count()) {
            return false;
        }
        std::vector<std::uint8_t> header(headers_.at(index).begin(), headers_.at(index).end());
        // The copy points to where its zones begin in the new bag list. For example, if earlier
        // headers wrote five bags, this header's index becomes 5.
        put_u16(header, bag_offset_, static_cast<std::uint16_t>(bags_out_.size() / k_bag_size));
        headers_out_.insert(headers_out_.end(), header.begin(), header.end());
        for (std::size_t bag = first_bag; bag < end_bag; ++bag) {
            if (!copy_zone_if_reached(bag, bag == first_bag, notes)) {
                return false;
            }
        }
        return true;
    }

    // Closes every list with its terminal record; `terminal_name` names the last header ("EOP", "EOI").
    void finish(std::string_view terminal_name) {
        // A zero-filled record with the name at its start and the bag index past the last zone, so
        // the previous header's zones end there. The extra bag, generator and modifier close those
        // lists the same way.
        std::vector<std::uint8_t> header(headers_.size, 0);
        std::copy(terminal_name.begin(), terminal_name.end(), header.begin());
        put_u16(header, bag_offset_, static_cast<std::uint16_t>(bags_out_.size() / k_bag_size));
        headers_out_.insert(headers_out_.end(), header.begin(), header.end());
        append_bag();
        gens_out_.resize(gens_out_.size() + k_gen_size, 0);
        mods_out_.resize(mods_out_.size() + k_mod_size, 0);
    }

    // Old index of each record named, in the new order.
    const std::vector<std::size_t>& named() const { return named_; }
    // The notes that reach the record named() [i] through the zones kept.
    const HeardNotes& reaching(std::size_t i) const { return reaching_[i]; }
    std::size_t header_count() const { return headers_out_.size() / headers_.size; }
    const std::vector<std::uint8_t>& headers_out() const { return headers_out_; }
    const std::vector<std::uint8_t>& bags_out() const { return bags_out_; }
    const std::vector<std::uint8_t>& mods_out() const { return mods_out_; }
    const std::vector<std::uint8_t>& gens_out() const { return gens_out_; }

private:
    // What a zone's generators say about the notes it answers and the record it names.
    struct ZoneReach {
        // The defaults cover every key and velocity, so a zone without range generators is reached
        // by any heard note.
        int key_low = 0;
        int key_high = HeardNotes::k_values - 1;
        int velocity_low = 0;
        int velocity_high = HeardNotes::k_values - 1;
        bool names_record = false;
    };

    // Scans a zone's generators in order and stops at the naming one. A key range counts only as
    // the first generator. A velocity range counts only while nothing but a key range came before
    // it, and any other generator closes both. For example, [43, 44, 41] gives both ranges, while
    // [other, 43, 41] keeps the full key range.
    ZoneReach reach_of(std::size_t first_gen, std::size_t end_gen) const {
        ZoneReach reach;
        bool ranges_open = true;    // nothing but a key range so far
        bool key_range_open = true; // nothing at all so far
        for (std::size_t gen = first_gen; gen < end_gen && !reach.names_record; ++gen) {
            const auto record = gens_.at(gen);
            const std::uint16_t kind = u16_at(record, 0);
            if (kind == k_gen_key_range && key_range_open) {
                reach.key_low = record[2];
                reach.key_high = record[3];
            } else if (kind == k_gen_velocity_range && ranges_open) {
                reach.velocity_low = record[2];
                reach.velocity_high = record[3];
                ranges_open = false;
            } else if (kind == naming_generator_) {
                reach.names_record = true;
            } else if (kind != k_gen_key_range && kind != k_gen_velocity_range) {
                ranges_open = false;
            }
            // This closes the key range after the first generator, whatever that generator is.
            key_range_open = false;
        }
        return reach;
    }

    // A zone that names no record is the global one when it comes first, and is ignored anywhere else;
    // a zone that names one is kept when a note reaches it.
    bool copy_zone_if_reached(std::size_t bag, bool first, const HeardNotes& notes) {
        const std::size_t first_gen = u16_at(bags_.at(bag), 0);
        const std::size_t end_gen = u16_at(bags_.at(bag + 1), 0);
        const std::size_t first_mod = u16_at(bags_.at(bag), 2);
        const std::size_t end_mod = u16_at(bags_.at(bag + 1), 2);
        // The bounds leave room for the next bag's entries and exclude the terminal generator and
        // modifier, which finish() writes again.
        if (first_gen > end_gen || end_gen >= gens_.count() || first_mod > end_mod ||
            end_mod >= mods_.count()) {
            return false;
        }
        const ZoneReach reach = reach_of(first_gen, end_gen);
        const HeardNotes reached =
            notes.within(reach.key_low, reach.key_high, reach.velocity_low, reach.velocity_high);
        // A zone that names a record is dropped when no heard note falls in its ranges. A zone
        // without one is kept only when it comes first, as the global zone, whatever its ranges.
        if (reach.names_record ? reached.empty() : !first) {
            return true; // never chosen: left out
        }
        append_bag();
        // Generators are copied in order. Only the naming one changes, and it takes the new index
        // of its record.
        for (std::size_t gen = first_gen; gen < end_gen; ++gen) {
            std::vector<std::uint8_t> record(gens_.at(gen).begin(), gens_.at(gen).end());
            if (u16_at(record, 0) == naming_generator_) {
                const std::size_t old_index = u16_at(record, 2);
                if (old_index + 1 >= named_count_) { // the last record is the terminal one
                    return false;
                }
                const std::uint16_t new_index = renumbered(old_index);
                put_u16(record, 2, new_index);
                // The notes that reach this zone are added to the named record's set. An
                // instrument named by two presets therefore gets the union of both, and it later
                // keeps only the zones that those notes reach.
                reaching_[new_index] |= reached;
            }
            gens_out_.insert(gens_out_.end(), record.begin(), record.end());
        }
        for (std::size_t mod = first_mod; mod < end_mod; ++mod) {
            mods_out_.insert(mods_out_.end(), mods_.at(mod).begin(), mods_.at(mod).end());
        }
        return true;
    }

    // Records, as record counts, where the next zone's generators and modifiers start in the
    // output lists. It must be appended before that zone's records are written.
    void append_bag() {
        bags_out_.resize(bags_out_.size() + k_bag_size);
        put_u16(bags_out_, bags_out_.size() - k_bag_size,
                static_cast<std::uint16_t>(gens_out_.size() / k_gen_size));
        put_u16(bags_out_, bags_out_.size() - 2, static_cast<std::uint16_t>(mods_out_.size() / k_mod_size));
    }

    // The first use of an old index gets the next new index. For example, old instruments 7, 3, 7
    // become 0, 1, 0. named_ and reaching_ grow in step with that index.
    std::uint16_t renumbered(std::size_t old_index) {
        const auto [place, added] = new_index_.try_emplace(old_index, named_.size());
        if (added) {
            named_.push_back(old_index);
            reaching_.emplace_back();
        }
        return static_cast<std::uint16_t>(place->second);
    }

    Records headers_;
    std::size_t bag_offset_;
    Records bags_;
    Records mods_;
    Records gens_;
    std::uint16_t naming_generator_;
    std::size_t named_count_;
    std::vector<std::uint8_t> headers_out_;
    std::vector<std::uint8_t> bags_out_;
    std::vector<std::uint8_t> mods_out_;
    std::vector<std::uint8_t> gens_out_;
    std::map<std::size_t, std::size_t> new_index_;
    std::vector<std::size_t> named_;
    std::vector<HeardNotes> reaching_;
};

// The sample headers of `used` (old indices, in their new order), with the stereo partners they link to,
// and the terminal record.
std::vector<std::uint8_t> subset_sample_headers(const Records& shdr, std::vector<std::size_t> used) {
    // Maps each used old index to its new position. Partners added below take the positions after
    // the used ones.
    std::map<std::size_t, std::size_t> new_index;
    for (std::size_t i = 0; i < used.size(); ++i) {
        new_index.emplace(used[i], i);
    }
    // A stereo partner is kept too, so every link still names the right sample; it costs a header, not
    // its data. A mono sample's link means nothing.
    const auto linked = [&shdr](std::size_t index) {
        // Masks the sample type down to the right, left and linked bits.
        return (u16_at(shdr.at(index), k_shdr_type) & k_stereo_types) != 0;
    };
    for (std::size_t i = 0; i < used.size(); ++i) {
        const std::size_t partner = u16_at(shdr.at(used[i]), k_shdr_link);
        // The partner must be a real sample, not the terminal record. emplace fails for a partner
        // already kept, so none is added twice. The loop bound reads used.size() again, so an
        // appended partner's own partner is checked too.
        if (linked(used[i]) && partner + 1 < shdr.count() && new_index.emplace(partner, used.size()).second) {
            used.push_back(partner);
        }
    }
    std::vector<std::uint8_t> out;
    for (const std::size_t old_index : used) {
        std::vector<std::uint8_t> record(shdr.at(old_index).begin(), shdr.at(old_index).end());
        const auto partner = new_index.find(u16_at(record, k_shdr_link));
        const bool keeps_link = linked(old_index) && partner != new_index.end();
        // A link is rewritten to the partner's new index. A mono sample's link, or one whose
        // partner is not kept, becomes 0.
        put_u16(record, k_shdr_link, keeps_link ? static_cast<std::uint16_t>(partner->second) : 0);
        out.insert(out.end(), record.begin(), record.end());
    }
    std::vector<std::uint8_t> terminal(k_shdr_size, 0);
    std::copy_n("EOS", 3, terminal.begin());
    out.insert(out.end(), terminal.begin(), terminal.end());
    return out;
}

// The size field is the body's length. Every body here is a whole number of even-sized records, so
// no pad byte is needed.
void append_chunk(std::vector<std::uint8_t>& out, std::string_view id,
                  const std::vector<std::uint8_t>& body) {
    append_id(out, id);
    append_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Seeks from the file's start. A short read counts as failure.
bool read_exactly(std::FILE* file, std::int64_t offset, std::span<std::uint8_t> destination) {
    return seek_large_file(file, offset, SEEK_SET) &&
           std::fread(destination.data(), 1, destination.size(), file) == destination.size();
}

// A chunk of the original file: where its data starts and how long it is.
struct ChunkPlace {
    std::int64_t data = 0;
    std::uint32_t size = 0;
};

// The places of the top-level lists' parts an SF2 file needs: INFO whole, the sample chunks, the presets.
struct FilePlan {
    // This place includes the list's own 8-byte header, so the INFO list can be copied byte for
    // byte.
    ChunkPlace info_list; // from its "LIST" header on, header included
    ChunkPlace smpl;
    std::optional<ChunkPlace> sm24;
    ChunkPlace pdta; // its body
    bool complete() const { return info_list.size > 0 && smpl.size > 0 && pdta.size > 0; }
};

// Reads the 8-byte header at offset. For LIST and RIFF it also reads the 4-byte form type after
// the header; otherwise form is zeroed. id views id_bytes, so it stays valid only until the next
// call with the same arrays.
bool chunk_header_at(std::FILE* file, std::int64_t offset, std::string_view& id, std::uint32_t& size,
                     std::array<char, 4>& id_bytes, std::array<std::uint8_t, 4>& form) {
    std::array<std::uint8_t, 12> header{};
    if (!read_exactly(file, offset, std::span(header).first(8))) {
        return false;
    }
    std::copy_n(header.begin(), 4, id_bytes.begin());
    id = std::string_view(id_bytes.data(), 4);
    size = u32_at(header, 4);
    form = {};
    if (id == "LIST" || id == "RIFF") {
        if (!read_exactly(file, offset + 8, form)) {
            return false;
        }
    }
    return true;
}

std::optional<FilePlan> plan_file(std::FILE* file, std::int64_t file_size) {
    std::string_view id;
    std::uint32_t size = 0;
    std::array<char, 4> id_bytes{};
    std::array<std::uint8_t, 4> form{};
    if (!chunk_header_at(file, 0, id, size, id_bytes, form) || id != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(form.data()), 4) != "sfbk") {
        return std::nullopt;
    }
    // The RIFF size counts from byte 8. A file shorter than that size bounds the walk instead.
    const std::int64_t riff_end = std::min<std::int64_t>(file_size, 8 + static_cast<std::int64_t>(size));
    FilePlan plan;
    // Top-level chunks begin after "RIFF", the size and "sfbk", at byte 12. Each step needs room
    // for a list header with its form type.
    for (std::int64_t at = 12; at + 12 <= riff_end;) {
        if (!chunk_header_at(file, at, id, size, id_bytes, form)) {
            return std::nullopt;
        }
        const std::int64_t end = at + 8 + size;
        if (end > riff_end) {
            return std::nullopt;
        }
        const std::string_view list(reinterpret_cast<const char*>(form.data()), 4);
        if (id == "LIST" && list == "INFO") {
            plan.info_list = {at, size + 8};
        } else if (id == "LIST" && list == "pdta") {
            // The body follows the 4-byte "pdta" form type, so it starts 12 bytes in and is 4
            // bytes shorter than the list's size.
            plan.pdta = {at + 12, size - 4};
        } else if (id == "LIST" && list == "sdta") {
            // Walks the sample list's sub-chunks. It keeps smpl and the optional sm24 and skips
            // anything else, including pad bytes.
            for (std::int64_t part = at + 12; part + 8 <= end;) {
                std::string_view part_id;
                std::uint32_t part_size = 0;
                std::array<char, 4> part_bytes{};
                std::array<std::uint8_t, 4> ignored{};
                if (!chunk_header_at(file, part, part_id, part_size, part_bytes, ignored) ||
                    part + 8 + part_size > end) {
                    return std::nullopt;
                }
                if (part_id == "smpl") {
                    plan.smpl = {part + 8, part_size};
                } else if (part_id == "sm24") {
                    plan.sm24 = ChunkPlace{part + 8, part_size};
                }
                part += 8 + part_size + (part_size & 1U);
            }
        }
        at = end + (size & 1U);
    }
    // INFO, smpl and pdta are all required, while sm24 is optional. The size limit bounds the
    // preset data read into memory.
    if (!plan.complete() || plan.pdta.size > k_largest_preset_data) {
        return std::nullopt;
    }
    return plan;
}

} // namespace

// Sets every bit, so every key counts with every velocity.
HeardNotes HeardNotes::every() {
    HeardNotes all;
    all.notes_.set();
    return all;
}

// Each pair is one bit at key * k_values + velocity. A value outside 0 to k_values - 1 is ignored,
// not an error.
void HeardNotes::add(int key, int velocity) {
    if (key >= 0 && key < k_values && velocity >= 0 && velocity < k_values) {
        notes_.set(static_cast<std::size_t>(key * k_values + velocity));
    }
}

bool HeardNotes::contains(int key, int velocity) const {
    return key >= 0 && key < k_values && velocity >= 0 && velocity < k_values &&
           notes_.test(static_cast<std::size_t>(key * k_values + velocity));
}

// Both ranges are clamped to valid values. A low value above its high value gives an empty set.
HeardNotes HeardNotes::within(int key_low, int key_high, int velocity_low, int velocity_high) const {
    HeardNotes inside;
    for (int key = std::max(key_low, 0); key <= std::min(key_high, k_values - 1); ++key) {
        for (int velocity = std::max(velocity_low, 0); velocity <= std::min(velocity_high, k_values - 1);
             ++velocity) {
            if (contains(key, velocity)) {
                inside.add(key, velocity);
            }
        }
    }
    return inside;
}

std::optional<std::vector<std::uint8_t>> soundfont_preset_subset(std::span<const std::uint8_t> preset_data,
                                                                 std::span<const int> programs,
                                                                 const HeardNotes& notes, int* kept) {
    const std::optional<PresetData> data = split_preset_data(preset_data);
    if (!data) {
        return std::nullopt;
    }
    LevelWriter presets(data->phdr, k_phdr_bag, data->pbag, data->pmod, data->pgen, k_gen_instrument,
                        data->inst.count());
    // The last header is the terminal one, so it is skipped. Only bank 0 presets whose program is
    // listed are copied, in their original order.
    for (std::size_t index = 0; index + 1 < data->phdr.count(); ++index) {
        const auto header = data->phdr.at(index);
        const int program = u16_at(header, k_phdr_program);
        if (u16_at(header, k_phdr_bank) != 0 ||
            std::find(programs.begin(), programs.end(), program) == programs.end()) {
            continue;
        }
        if (!presets.copy(index, notes)) {
            return std::nullopt;
        }
    }
    const auto preset_count = static_cast<int>(presets.header_count());
    // When no listed program exists in bank 0, the result is nullopt and kept is left untouched.
    if (preset_count == 0) {
        return std::nullopt;
    }
    presets.finish("EOP");
    // Instruments are indexed by the zones kept above. Their naming generator indexes the sample
    // headers, whose count includes the terminal record.
    LevelWriter instruments(data->inst, k_inst_bag, data->ibag, data->imod, data->igen, k_gen_sample,
                            data->shdr.count());
    for (std::size_t i = 0; i < presets.named().size(); ++i) {
        // Each instrument is copied once, in the order of first use. Its zones are filtered by the
        // notes that reached it through the kept preset zones.
        if (!instruments.copy(presets.named()[i], presets.reaching(i))) {
            return std::nullopt;
        }
    }
    instruments.finish("EOI");

    std::vector<std::uint8_t> out;
    // The sub-chunks are written in the order the SF2 format lists them, which is also the order
    // split_preset_data reads back.
    append_chunk(out, "phdr", presets.headers_out());
    append_chunk(out, "pbag", presets.bags_out());
    append_chunk(out, "pmod", presets.mods_out());
    append_chunk(out, "pgen", presets.gens_out());
    append_chunk(out, "inst", instruments.headers_out());
    append_chunk(out, "ibag", instruments.bags_out());
    append_chunk(out, "imod", instruments.mods_out());
    append_chunk(out, "igen", instruments.gens_out());
    append_chunk(out, "shdr", subset_sample_headers(data->shdr, instruments.named()));
    if (kept != nullptr) {
        *kept = preset_count;
    }
    return out;
}

// Reads only the INFO list and the preset data into memory. The sample data stays in the file and
// is reached through segments.
std::optional<SoundfontSubset> SoundfontSubset::read(const std::string& path, std::span<const int> programs,
                                                     const HeardNotes& notes) {
    const File file(open_file_for_reading(path));
    if (!file || !seek_large_file(file.get(), 0, SEEK_END)) {
        return std::nullopt;
    }
    const std::int64_t file_size = tell_large_file(file.get());
    const std::optional<FilePlan> plan = plan_file(file.get(), file_size);
    if (!plan) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> info(plan->info_list.size);
    std::vector<std::uint8_t> preset_data(plan->pdta.size);
    if (!read_exactly(file.get(), plan->info_list.data, info) ||
        !read_exactly(file.get(), plan->pdta.data, preset_data)) {
        return std::nullopt;
    }
    SoundfontSubset subset;
    const auto presets = soundfont_preset_subset(preset_data, programs, notes, &subset.preset_count_);
    if (!presets) {
        return std::nullopt;
    }
    subset.path_ = path;

    // Adds the pad byte that follows an odd-sized chunk.
    const auto padded = [](std::uint32_t size) { return static_cast<std::int64_t>(size) + (size & 1U); };
    // Counts the "sdta" form type, the smpl header and the padded data. For example, a 1001-byte
    // smpl gives 4 + 8 + 1002 = 1014.
    std::int64_t sample_list = 4 + 8 + padded(plan->smpl.size);
    if (plan->sm24) {
        sample_list += 8 + padded(plan->sm24->size);
    }
    // Counts "sfbk", the whole INFO list, the sdta list header, the sample list, and the pdta
    // list's header with its form type, followed by the presets.
    const auto riff_size =
        static_cast<std::int64_t>(4 + info.size() + 8 + sample_list + 12 + presets->size());
    // The RIFF size must fit the format's 32-bit field.
    if (riff_size > 0xFFFFFFFFLL) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> head;
    append_id(head, "RIFF");
    append_u32(head, static_cast<std::uint32_t>(riff_size));
    append_id(head, "sfbk");
    head.insert(head.end(), info.begin(), info.end());
    append_id(head, "LIST");
    append_u32(head, static_cast<std::uint32_t>(sample_list));
    append_id(head, "sdta");
    append_id(head, "smpl");
    append_u32(head, plan->smpl.size);
    subset.add_memory(head);
    // The sample data, pad byte included, is taken from the original file. The segments therefore
    // join into exactly the layout these headers describe.
    subset.add_file(plan->smpl.data, padded(plan->smpl.size));
    if (plan->sm24) {
        std::vector<std::uint8_t> sm24_head;
        append_id(sm24_head, "sm24");
        append_u32(sm24_head, plan->sm24->size);
        subset.add_memory(sm24_head);
        subset.add_file(plan->sm24->data, padded(plan->sm24->size));
    }
    std::vector<std::uint8_t> tail;
    append_id(tail, "LIST");
    // The list size counts the 4-byte "pdta" form type as well as the presets.
    append_u32(tail, static_cast<std::uint32_t>(4 + presets->size()));
    append_id(tail, "pdta");
    tail.insert(tail.end(), presets->begin(), presets->end());
    subset.add_memory(tail);
    return subset;
}

// A memory segment starts at the current virtual size and is marked by a file offset of -1. Its
// bytes go to the end of memory_.
void SoundfontSubset::add_memory(std::span<const std::uint8_t> bytes) {
    segments_.push_back({size_, static_cast<std::int64_t>(bytes.size()), -1, memory_.size()});
    memory_.insert(memory_.end(), bytes.begin(), bytes.end());
    size_ += static_cast<std::int64_t>(bytes.size());
}

void SoundfontSubset::add_file(std::int64_t file_offset, std::int64_t length) {
    segments_.push_back({size_, length, file_offset, 0});
    size_ += length;
}

// upper_bound finds the last segment starting at or before offset. Bytes are then copied segment
// by segment until destination is full, from memory_ or from original. The result is the count
// copied, which is 0 for a negative offset. It is short past the end or when a file read fails.
std::size_t SoundfontSubset::read_at(std::FILE* original, std::int64_t offset,
                                     std::span<std::uint8_t> destination) const {
    std::size_t copied = 0;
    auto segment = std::upper_bound(segments_.begin(), segments_.end(), offset,
                                    [](std::int64_t at, const Segment& s) { return at < s.start; });
    if (segment == segments_.begin() || offset < 0) {
        return 0;
    }
    for (--segment; segment != segments_.end() && copied < destination.size(); ++segment) {
        // The position inside this segment. It is nonzero only for the first segment, since each
        // later segment starts where the previous one ended.
        const std::int64_t within = offset + static_cast<std::int64_t>(copied) - segment->start;
        const std::int64_t left = segment->length - within;
        // Reached only after the last segment's bytes, that is, past the virtual file's end.
        if (left <= 0) {
            break; // past the end
        }
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>(left, static_cast<std::int64_t>(destination.size() - copied)));
        const auto part = destination.subspan(copied, count);
        if (segment->file_offset < 0) {
            const auto from = memory_.begin() + static_cast<std::ptrdiff_t>(segment->memory_offset) + within;
            std::copy_n(from, count, part.begin());
        } else if (original == nullptr || !read_exactly(original, segment->file_offset + within, part)) {
            return copied;
        }
        copied += count;
    }
    return copied;
}

} // namespace klangor
