#pragma once
// The millisecond clock that the link and the board's resends share.

#include <cstdint>

// The millisecond tick count: CLOCK_MONOTONIC in milliseconds, truncated to 32 bits, so it wraps
// after about 49 days; compare two readings by their unsigned difference.
std::uint32_t GetTickCount();
