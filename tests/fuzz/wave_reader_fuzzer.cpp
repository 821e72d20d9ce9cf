// libFuzzer target: arbitrary bytes through open_wave, find_wave_data, read_wave_data (in several
// request sizes) and close_wave, checking the reader's promises on every input.

#include "sound/ds_wave_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace klangor;

// Aborting makes libFuzzer record the input as a crash and keep it for reproduction.
void check(bool condition, const char* promise) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

bool is_open_code(std::uint32_t code) {
    return code == WAVE_ERR_MEMORY || code == WAVE_ERR_OPEN || code == WAVE_ERR_INVALID ||
           code == WAVE_ERR_READ || code == k_riff_err_chunk_not_found || code == k_riff_err_cannot_seek;
}

// Reads the data chunk in requests of `request_size` bytes (0: everything available in one call).
void read_all(RiffFile& file, RiffChunk& data_chunk, std::size_t request_size, std::int64_t file_size) {
    // available is the number of data bytes the file can actually supply, which may be less than
    // the declared chunk size.
    const std::uint32_t available = available_wave_data(&file, data_chunk);
    check(available <= file_size, "available bytes fit in the file");
    std::uint64_t total = 0;
    while (data_chunk.size > 0) {
        // A request size of 0 means one read of everything available.
        const std::size_t request = request_size == 0 ? available : request_size;
        std::vector<std::uint8_t> destination(request);
        const std::uint32_t size_before = data_chunk.size;
        const std::uint32_t expected = std::min<std::uint64_t>(request, size_before);
        // The odd starting value shows whether a failed read really sets bytes_read to 0.
        std::uint32_t bytes_read = 12345;
        const std::uint32_t code = read_wave_data(&file, destination, bytes_read, data_chunk);
        check(data_chunk.size == size_before - expected, "size field counted down by the bytes taken");
        if (code != 0) {
            check(code == WAVE_ERR_CORRUPT, "a failed read is a corrupt file");
            check(bytes_read == 0, "a failed read reports 0 bytes");
            // A read may fail only when it reaches past the available bytes; for example, with 10
            // bytes available and 8 already read, a request of 7 may fail while a request of 1
            // must not.
            check(total + expected > available, "reads within the available bytes succeed");
            return;
        }
        check(bytes_read == expected, "a read delivers min(request, size left)");
        total += bytes_read;
        check(total <= available, "never more bytes than the file holds");
        // A zero-sized request takes nothing and leaves the size unchanged, so without this return
        // the loop would never end.
        if (request_size == 0 || request == 0) {
            return;
        }
    }
}

// Runs open, find, read and close in the order the reader expects, and checks the promise after
// each step.
void run_reader(const std::string& path, std::size_t request_size, std::int64_t file_size) {
    std::unique_ptr<RiffFile> file;
    std::unique_ptr<WaveFormatRecord> format;
    RiffChunk riff_chunk;
    const std::uint32_t opened = open_wave(path.c_str(), file, format, riff_chunk);
    if (opened != 0) {
        check(is_open_code(opened), "open gives a known code");
        check(file == nullptr && format == nullptr, "a failed open leaves nothing open");
        return;
    }
    check(file != nullptr && format != nullptr, "a good open hands out file and record");
    // The record always holds the 18-byte header plus exactly extra_size() bytes.
    check(format->bytes().size() == WaveFormatRecord::k_header_size + format->extra_size(),
          "record is 18 + extra");
    check(format->extra_size() <= file_size, "extra bytes come from the file");

    RiffChunk data_chunk;
    const std::uint32_t found = find_wave_data(file.get(), data_chunk, riff_chunk);
    check(found == 0 || found == k_riff_err_chunk_not_found, "the search finds or reports not found");
    if (found == 0) {
        read_all(*file, data_chunk, request_size, file_size);
    }
    // Every successful open is closed, also when no data chunk was found.
    check(close_wave(file, format) == 0, "close gives 0");
    check(file == nullptr && format == nullptr, "close nulls both");
}

// One file per fuzzing process, in memory where the system offers it.
std::string scratch_path() {
    // /dev/shm keeps the scratch file in memory where it exists; otherwise the system temporary
    // folder is used.
    const std::filesystem::path shared_memory("/dev/shm");
    const auto folder =
        std::filesystem::is_directory(shared_memory) ? shared_memory : std::filesystem::temp_directory_path();
    // The random number in the name keeps parallel fuzzing processes from writing to the same
    // file.
    return (folder / ("klangor_wave_fuzz_" + std::to_string(std::random_device{}()) + ".bin")).string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // static: the path is chosen once per process and the file is overwritten for each input.
    static const std::string path = scratch_path();
    {
        // The inner scope closes the stream, which flushes the bytes to disk before the reader
        // opens the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Requests of 1 and 7 bytes split reads at awkward boundaries, 4096 is one large block, and 0
    // reads everything in one call.
    for (const std::size_t request_size :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{0}}) {
        run_reader(path, request_size, static_cast<std::int64_t>(size));
    }
    return 0;
}
