#pragma once

#include <functional>
#include <string>

namespace klangor {

// ALSA's library prints its own lines on the terminal when something fails: a machine without a sound
// card gets several from an output that probes for one. While an AlsaErrorNotice lives, those lines go to
// `notice` instead, only the first of them (the rest say the same in more detail), as one line of ours.
// One at a time per program; any thread (a card may be opened in the background). Does nothing where
// the system has no ALSA.
class AlsaErrorNotice {
public:
    using Notice = std::function<void(const std::string& line)>;

    explicit AlsaErrorNotice(Notice notice);
    ~AlsaErrorNotice(); // ALSA prints its own lines again
    AlsaErrorNotice(const AlsaErrorNotice&) = delete;
    AlsaErrorNotice& operator=(const AlsaErrorNotice&) = delete;

private:
    Notice notice_;
};

} // namespace klangor
