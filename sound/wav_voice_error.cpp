/*
 * Turns the WAV voice's set-up result codes into the texts its failure report shows, and builds
 * EDirectX from them. error_text scans a fixed table of sixteen code and text pairs and falls back
 * to one generic text; EDirectX frames that text for its message and keeps the raw code for
 * callers that test it.
 */
#include "sound/wav_voice_error.h"

#include <array>
#include <utility>

namespace klangor {

namespace direct_sound {

const char* error_text(std::uint32_t code) {
    // Static constexpr, so the table is built at compile time and the returned pointers name
    // string literals that stay valid after every call.
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 16> k_texts{{
        {DSERR_UNSUPPORTED, "Action not supported."},
        {DSERR_NOINTERFACE, "The specified interface is not supported by the object. This value is equal to "
                            "the E_NOINTERFACE standard COM return value."},
        {DSERR_GENERIC, "Generic failure."},
        {DSERR_NOAGGREGATION, "This object does not support aggregation."},
        {DSERR_OUTOFMEMORY, "DirectDraw does not have enough memory to perform the operation."},
        {DSERR_INVALIDPARAM, "One or more of the parameters passed to the function are incorrect."},
        {DSERR_ALLOCATED, "The request failed because resources, such as a priority level, were already in "
                          "use by another caller."},
        {DSERR_CONTROLUNAVAIL, "The control (volume, pan, and so forth) requested by the caller is not "
                               "available."},
        {DSERR_INVALIDCALL, "This function is not valid for the current state of this object."},
        {DSERR_PRIOLEVELNEEDED, "The caller does not have the priority level required for the function to "
                                "succeed."},
        {DSERR_BADFORMAT, "The specified wave format is not supported."},
        {DSERR_NODRIVER, "No sound driver is available for use."},
        {DSERR_ALREADYINITIALIZED, "The object is already initialized."},
        {DSERR_BUFFERLOST, "The buffer memory has been lost and must be restored."},
        {DSERR_OTHERAPPHASPRIO, "Another application has a higher priority level, preventing this call from "
                                "succeeding."},
        {DSERR_UNINITIALIZED,
         "The IDirectSound::Initialize method has not been called or has not been called "
         "successfully before other methods were called."},
    }};
    // A linear scan; the sixteen codes are all distinct, so the order of the entries never changes
    // the result.
    for (const auto& [known, text] : k_texts) {
        if (known == code) {
            return text;
        }
    }
    // Also the answer for 0 and for any other code absent from the table.
    return "Unrecognized Error";
}

} // namespace direct_sound

// For DSERR_NODRIVER the message is two carriage returns, the no-driver text, then two carriage
// returns again.
EDirectX::EDirectX(std::uint32_t code)
    : std::runtime_error(std::string("\r\r") + direct_sound::error_text(code) + "\r\r"), code_(code) {}

} // namespace klangor
