/*
 * Asks glibc's malloc_trim to release free heap, keeping no padding.
 */
#include "platform/memory_trim.h"

#include <malloc.h>

namespace klangor {

void return_free_heap_to_system() {
    malloc_trim(0);
}

} // namespace klangor
