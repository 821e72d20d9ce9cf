#include "platform/realtime_priority.h"

namespace klangor {

// No real-time scheduling reachable here: the thread keeps its ordinary priority, as the header allows.
bool raise_to_realtime_priority() {
    return false;
}

} // namespace klangor
