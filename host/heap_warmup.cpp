#include "host/heap_warmup.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace zorva::host {

#if defined(__GLIBC__)

namespace {

// The part of the warmed block marked for huge pages, kept until the warm-up ends.
std::uintptr_t hugeRangeStart = 0;
std::size_t hugeRangeLength = 0;

}  // namespace

void limitHeapArenas() { mallopt(M_ARENA_MAX, kHeapArenas); }

std::function<void()> warmUpHeap(std::size_t bytes)
{
    if (bytes == 0)
        return {};
    // Where the kernel hands out huge pages on request, one fault maps 2 MB instead of 4 KB: of the
    // worker's 2,000 faults a few hundred remain, at the block's unaligned ends, and the block is
    // ready long before the UI thread needs it (7 ms sooner to the first frame here). The block is
    // one huge page larger than asked, so that `bytes` of it lie on whole huge pages whatever its
    // alignment; without huge pages the marking does nothing.
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    const std::size_t reserved = bytes + kHugePage;
    // A block above the mapping threshold gets a mapping of its own; freeing it makes glibc raise
    // the threshold to its size and the trim threshold to twice that (up to its 32 MB ceiling).
    // Never written to, so it costs no page faults; volatile, so the pair is not optimised away.
    void* volatile raise = std::malloc(reserved + (reserved >> 3));
    std::free(raise);
    // Taken here, on the thread whose heap it belongs to; the worker only writes to it and frees it.
    auto* block = static_cast<char*>(std::malloc(reserved));
    if (!block)
        return {};
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const auto huge = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    const auto hugeEnd = (start + reserved) & ~std::uintptr_t(kHugePage - 1);
    if (hugeEnd > huge && madvise(reinterpret_cast<void*>(huge), hugeEnd - huge, MADV_HUGEPAGE) == 0) {
        hugeRangeStart = huge;
        hugeRangeLength = hugeEnd - huge;
    }
    return [block, reserved] {
        const auto page = std::size_t(sysconf(_SC_PAGESIZE));
        // volatile: the writes would otherwise be dropped as dead stores before the free.
        volatile char* bytesOf = block;
        for (std::size_t offset = 0; offset < reserved; offset += page)
            bytesOf[offset] = 0;
        std::free(block);
    };
}

void endHeapWarmUp()
{
    // Fixed limits switch glibc's adaptive ones off, which is the point now: they had been raised
    // to the warm-up block's size.
    mallopt(M_MMAP_THRESHOLD, int(kMapOwnBlocksFrom));
    mallopt(M_TRIM_THRESHOLD, int(kTrimHeapAbove));
    // The heap's free pages within a range still marked for huge pages would not stay given back:
    // the kernel's collapsing thread fills a huge page around a single page left in use (with the
    // default limits), so the trimmed block came back whole a few seconds later (8 MB at the home).
    if (hugeRangeLength != 0) {
        (void)madvise(reinterpret_cast<void*>(hugeRangeStart), hugeRangeLength, MADV_NOHUGEPAGE);
        hugeRangeStart = 0;
        hugeRangeLength = 0;
    }
    malloc_trim(0);
}

#else

void limitHeapArenas() {}
std::function<void()> warmUpHeap(std::size_t) { return {}; }
void endHeapWarmUp() {}

#endif

}  // namespace zorva::host
