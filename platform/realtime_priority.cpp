#include "platform/realtime_priority.h"

#include <pthread.h>
#include <sched.h>

namespace klangor {

bool raise_to_realtime_priority() {
    // A low real-time level: above every ordinary thread, below the system's own audio and IRQ threads.
    sched_param parameters{};
    parameters.sched_priority = 10;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}

} // namespace klangor
