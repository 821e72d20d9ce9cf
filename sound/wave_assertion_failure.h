#pragma once

#include <stdexcept>
#include <string>

namespace klangor {

// A broken precondition inside the WAV reader, reported as an error rather than a result code.
// Its message reads "<text> (<source>, line <line>)". Any thread.
class WaveAssertionFailure : public std::logic_error {
public:
    WaveAssertionFailure(const char* text, const char* source, int line);

    const std::string& source() const { return source_; }
    int line() const { return line_; }

private:
    std::string source_;
    int line_;
};

} // namespace klangor
