#include "platform/alsa_error_notice.h"

namespace klangor {

// Without ALSA there is nothing to route.
AlsaErrorNotice::AlsaErrorNotice(Notice notice) : notice_(std::move(notice)) {}

AlsaErrorNotice::~AlsaErrorNotice() = default;

} // namespace klangor
