/*
 * Wraps glibc's malloc_trim; with other C libraries the body is empty.
 */
#include "app/core/utils/heap_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zorva {

void returnFreeHeapToSystem()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace zorva
