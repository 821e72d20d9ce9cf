#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace klangor {

// Result codes of the WAV voice's set-up, with the texts its failure report shows.
namespace direct_sound {
constexpr std::uint32_t DSERR_UNSUPPORTED = 0x80004001;
constexpr std::uint32_t DSERR_NOINTERFACE = 0x80004002;
constexpr std::uint32_t DSERR_GENERIC = 0x80004005;
constexpr std::uint32_t DSERR_NOAGGREGATION = 0x80040110;
constexpr std::uint32_t DSERR_OUTOFMEMORY = 0x8007000E;
constexpr std::uint32_t DSERR_INVALIDPARAM = 0x80070057;
constexpr std::uint32_t DSERR_ALLOCATED = 0x8878000A;
constexpr std::uint32_t DSERR_CONTROLUNAVAIL = 0x8878001E;
constexpr std::uint32_t DSERR_INVALIDCALL = 0x88780032;
constexpr std::uint32_t DSERR_PRIOLEVELNEEDED = 0x88780046;
constexpr std::uint32_t DSERR_BADFORMAT = 0x88780064;
constexpr std::uint32_t DSERR_NODRIVER = 0x88780078;
constexpr std::uint32_t DSERR_ALREADYINITIALIZED = 0x88780082;
constexpr std::uint32_t DSERR_BUFFERLOST = 0x88780096;
constexpr std::uint32_t DSERR_OTHERAPPHASPRIO = 0x887800A0;
constexpr std::uint32_t DSERR_UNINITIALIZED = 0x887800AA;

// The text for a non-zero result code; "Unrecognized Error" for a code of no known name.
const char* error_text(std::uint32_t code);
} // namespace direct_sound

// A failed set-up of the WAV voice. Its message is the code's text framed by two carriage returns on
// each side, as the program's error report shows it. Any thread.
class EDirectX : public std::runtime_error {
public:
    explicit EDirectX(std::uint32_t code);

    std::uint32_t code() const { return code_; }

private:
    std::uint32_t code_;
};

} // namespace klangor
