/*
 * Reads CLOCK_MONOTONIC, joins its seconds and nanoseconds into milliseconds in 64 bits, and keeps
 * the low 32.
 */
#include "net/TickCount.h"

#include <ctime>

std::uint32_t GetTickCount()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}
