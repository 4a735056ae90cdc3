#include "host/heap_warmup.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace zorva::host {

#if defined(__GLIBC__)

namespace {
// glibc's defaults, which mallopt replaces for good once set.
constexpr int kDefaultMmapThreshold = 128 * 1024;
constexpr int kDefaultTrimThreshold = 128 * 1024;
// Large enough for the backing store of a full-screen window; the allocator's ceiling is 32 MB.
constexpr int kWarmMmapThreshold = 32 << 20;
constexpr int kWarmTrimThreshold = 64 << 20;
}  // namespace

std::thread warmUpHeap(std::size_t bytes)
{
    if (bytes == 0)
        return {};
    mallopt(M_MMAP_THRESHOLD, kWarmMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kWarmTrimThreshold);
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

void settleHeap()
{
    mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
}

#else

std::thread warmUpHeap(std::size_t) { return {}; }

void settleHeap() {}

#endif

}  // namespace zorva::host
