#include "platform/memory_trim.h"

namespace klangor {

// This C library offers no trim: the memory stays with the process until the allocator reuses it.
void return_free_heap_to_system() {}

} // namespace klangor
