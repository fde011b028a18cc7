#include "net/LargeBlock.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pebble {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
namespace {

// The size of a huge page on x86-64 Linux; smaller blocks come from the usual heap.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

} // namespace

void *AllocateLargeBlock(std::size_t bytes)
{
    if (bytes < kHugePage)
        return ::operator new(bytes);
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, whole);
    if (!p)
        throw std::bad_alloc();
    ::madvise(p, whole, MADV_HUGEPAGE); // a request only: without it, plain pages
    return p;
}

void FreeLargeBlock(void *p, std::size_t bytes)
{
    if (bytes < kHugePage)
        ::operator delete(p);
    else
        std::free(p);
}

#else // another POSIX system: the usual heap

void *AllocateLargeBlock(std::size_t bytes)
{
    return ::operator new(bytes);
}

void FreeLargeBlock(void *p, std::size_t)
{
    ::operator delete(p);
}

#endif

} // namespace pebble
