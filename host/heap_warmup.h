#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace zorva::host {

// Memory the UI thread allocates before the first frame, touched ahead of time on a worker.
//
// Every page of fresh memory costs a page fault at its first write; on a virtual machine that is
// 20-40 us a page, and the UI thread allocates about 8 MB before its first frame (the window's
// backing store alone is 4 MB). `warmUpHeap` reserves `bytes` on the main heap and returns the job
// that writes one byte in each page and then hands the block back to the allocator, so the UI
// thread's later allocations get pages that are already there. The caller runs the job on a pool
// worker; the block is taken on the calling thread, whose heap it belongs to.
//
// For the block to stay on the heap, the allocator's thresholds for mapping large blocks on their
// own and for trimming the heap must lie above it. They are raised the way glibc raises them by
// itself when a large mapped block is freed, so its adaptive limits stay on for the rest of the
// run (a fixed limit set with mallopt would switch them off for good).
//
// Where the kernel gives huge pages on request (transparent huge pages in "madvise" or "always"
// mode), the block is marked for them, so the worker faults in 2 MB at a time. The block is then
// one huge page larger than `bytes`, so that `bytes` of it lie on whole huge pages.
//
// Without glibc, or for no bytes, it does nothing and the returned job is empty.
//
// The raised thresholds serve the start only: left in place, the heap would keep up to twice the
// block's size of freed memory, and blocks of up to its size, for the whole run. `endHeapWarmUp`,
// called once start-up is over, fixes them at values that hand large freed blocks back at once and
// returns what the heap holds free to the system; it also takes the huge-page marking off the block,
// so the pages given back are not filled in again by the kernel's collapsing of huge pages.
inline constexpr std::size_t kWarmHeapBytes = std::size_t(8) << 20;
// When start-up counts as over: the first screen is up and its first data has come.
inline constexpr std::chrono::milliseconds kHeapWarmUpEndsAfterFirstFrame{3000};
// The limits after start-up: a block from this size up gets a mapping of its own, given back when
// freed; free memory above this much at the heap's top is given back.
inline constexpr std::size_t kMapOwnBlocksFrom = std::size_t(512) << 10;
inline constexpr std::size_t kTrimHeapAbove = std::size_t(1) << 20;

// The allocator's heaps for threads other than the first: glibc gives threads heaps of their own
// (up to eight per core) the first time two of them allocate at once, and each keeps its freed
// memory for reuse. The program's workers (the pool, the database readers, the network and D-Bus
// threads) do little allocating; two heaps serve them, and the memory they keep is not spread over
// a heap per worker. Called first, before any thread starts.
inline constexpr int kHeapArenas = 2;
void limitHeapArenas();

std::function<void()> warmUpHeap(std::size_t bytes = kWarmHeapBytes);
void endHeapWarmUp();

}  // namespace zorva::host
