#include "sound/wave_assertion_failure.h"

#include <array>
#include <cstdio>

namespace klangor {

namespace {

std::string format_assertion(const char* text, const char* source, int line) {
    // Ample for the reader's own texts; a longer one is cut, never overrun.
    std::array<char, 256> message{};
    const int length = std::snprintf(message.data(), message.size(), "%s (%s, line %d)", text, source, line);
    return length < 0 ? std::string(text) : std::string(message.data());
}

} // namespace

WaveAssertionFailure::WaveAssertionFailure(const char* text, const char* source, int line)
    : std::logic_error(format_assertion(text, source, line)), source_(source), line_(line) {}

} // namespace klangor
