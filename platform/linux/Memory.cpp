#include "platform/Platform.h"

#include <malloc.h>

namespace platform {

void limitMemoryArenas()
{
    // Short-lived helper threads would each keep an allocator arena of their own; they share one.
    mallopt(M_ARENA_MAX, 2);
}

void releaseFreeMemory()
{
    malloc_trim(0);
}

} // namespace platform
