#include "host/heap_warmup.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

namespace zorva::host {

#if defined(__GLIBC__)

std::thread warmUpHeap(std::size_t bytes)
{
    if (bytes == 0)
        return {};
    // A block above the mapping threshold gets a mapping of its own; freeing it makes glibc raise
    // the threshold to its size and the trim threshold to twice that (up to its 32 MB ceiling).
    // Never written to, so it costs no page faults; volatile, so the pair is not optimised away.
    void* volatile raise = std::malloc(bytes + (bytes >> 3));
    std::free(raise);
    // Taken here, on the thread whose heap it belongs to; the worker only writes to it and frees it.
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block)
        return {};
    return std::thread([block, bytes] {
        const auto page = std::size_t(sysconf(_SC_PAGESIZE));
        // volatile: the writes would otherwise be dropped as dead stores before the free.
        volatile char* bytesOf = block;
        for (std::size_t offset = 0; offset < bytes; offset += page)
            bytesOf[offset] = 0;
        std::free(block);
    });
}

#else

std::thread warmUpHeap(std::size_t) { return {}; }

#endif

}  // namespace zorva::host
