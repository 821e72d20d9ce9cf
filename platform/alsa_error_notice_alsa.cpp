#include "platform/alsa_error_notice.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace klangor {
namespace {

// ALSA's handler takes no context of its own, so the notice in charge is kept here.
struct ActiveNotice {
    std::mutex mutex;
    const AlsaErrorNotice::Notice* notice = nullptr;
    bool said = false;
};

// One line of ours for ALSA's message, with the error's own text when it has one.
std::string notice_line(const char* message, int error) {
    std::string line = std::string("Tonausgabe: ALSA meldet „") + message;
    if (error != 0) {
        line += std::string(": ") + snd_strerror(error);
    }
    return line + "“ (weitere Meldungen von ALSA werden nicht gezeigt)";
}

ActiveNotice& active_notice() {
    static ActiveNotice active;
    return active;
}

__attribute__((format(printf, 5, 6))) void on_alsa_error(const char* /*file*/, int /*line*/,
                                                         const char* /*function*/, int error,
                                                         const char* format, ...) {
    ActiveNotice& active = active_notice();
    const std::lock_guard lock(active.mutex);
    if (active.notice == nullptr || active.said) {
        return;
    }
    active.said = true;
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    (*active.notice)(notice_line(message, error));
}

} // namespace

AlsaErrorNotice::AlsaErrorNotice(Notice notice) : notice_(std::move(notice)) {
    ActiveNotice& active = active_notice();
    const std::lock_guard lock(active.mutex);
    active.notice = &notice_;
    active.said = false;
    snd_lib_error_set_handler(&on_alsa_error);
}

AlsaErrorNotice::~AlsaErrorNotice() {
    ActiveNotice& active = active_notice();
    const std::lock_guard lock(active.mutex);
    if (active.notice == &notice_) {
        snd_lib_error_set_handler(nullptr);
        active.notice = nullptr;
    }
}

} // namespace klangor
