#include "platform/realtime_priority.h"

#include <pthread.h>
#include <sched.h>

namespace klangor {

// POSIX threads: SCHED_FIFO, which Linux grants within the user's RLIMIT_RTPRIO (or through rtkit's
// limits); other systems build realtime_priority_none.cpp.
bool raise_to_realtime_priority() {
    // A low real-time level: above every ordinary thread, below the system's own audio and IRQ threads.
    sched_param parameters{};
    parameters.sched_priority = 10;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}

} // namespace klangor
