#pragma once
// Memory for the large, long-lived blocks of the receive path (the copy filter's ring), on
// huge pages where the system gives them for the asking, so that looking up an entry does not
// cost a page walk. Blocks smaller than a huge page come from the usual heap.

#include <cstddef>

namespace pebble {

void *AllocateLargeBlock(std::size_t bytes);     // throws std::bad_alloc
void FreeLargeBlock(void *p, std::size_t bytes); // `bytes` as allocated

} // namespace pebble
