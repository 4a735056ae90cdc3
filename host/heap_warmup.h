#pragma once

#include <cstddef>
#include <thread>

namespace zorva::host {

// Memory the UI thread allocates before the first frame, touched ahead of time on a worker.
//
// Every page of fresh memory costs a page fault at its first write; on a virtual machine that is
// 20-40 us a page, and the UI thread allocates about 8 MB before its first frame (the window's
// backing store alone is 4 MB). `warmUpHeap` reserves `bytes` on the main heap, lets a worker
// write one byte in each page and then hands the block back to the allocator, so the UI thread's
// later allocations get pages that are already there. Until `settleHeap`, large blocks come from
// the main heap too (instead of a mapping of their own, which would be fresh again).
//
// Without glibc both do nothing and the returned thread is empty.
inline constexpr std::size_t kWarmHeapBytes = std::size_t(8) << 20;

std::thread warmUpHeap(std::size_t bytes = kWarmHeapBytes);

// Back to the allocator's usual limits: large blocks are mapped on their own again and memory
// freed at the top of the heap goes back to the system. Called once the first frame is shown.
void settleHeap();

}  // namespace zorva::host
