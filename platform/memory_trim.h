#pragma once

namespace klangor {

// Hands heap memory that is free again (the samples of an instrument no longer in use) back to the
// system, so it does not stay counted as the program's resident memory. Does nothing where the C library
// keeps no such heap or offers no way to trim it. Any thread.
void return_free_heap_to_system();

} // namespace klangor
