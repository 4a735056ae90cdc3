#pragma once

namespace zorva {

// Hands the memory the heap holds free back to the system (the allocator keeps freed memory for
// reuse, so a large release, such as a closed chat's pages, would otherwise stay in the process).
// Walks the heap: for after a large release, not for every free. Does nothing where the allocator
// cannot do it.
void returnFreeHeapToSystem();

}  // namespace zorva
