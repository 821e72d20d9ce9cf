#pragma once

namespace klangor {

// Asks the system to run the calling thread with real-time priority (first-in first-out, just above
// ordinary threads), so a busy machine does not delay it. False, and nothing changed, where the system
// does not allow it. Any thread; for threads that sleep between short bursts of work.
bool raise_to_realtime_priority();

} // namespace klangor
