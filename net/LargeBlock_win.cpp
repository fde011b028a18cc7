#include "net/LargeBlock.h"

#include <new>

namespace pebble {

// Large pages on Windows need a privilege that a desktop user does not hold (SeLockMemory), so
// the blocks come from the usual heap.
void *AllocateLargeBlock(std::size_t bytes)
{
    return ::operator new(bytes);
}

void FreeLargeBlock(void *p, std::size_t)
{
    ::operator delete(p);
}

} // namespace pebble
