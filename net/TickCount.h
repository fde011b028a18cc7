#pragma once
// The millisecond clock that the link and the board's resends share.
//
// The milliseconds since the system started, truncated to 32 bits, so that the count wraps
// after about 49 days; compare two readings by their unsigned difference. On Windows this is
// the system's own GetTickCount, declared exactly as <windows.h> declares it so that a file may
// include both; elsewhere it is CLOCK_MONOTONIC in milliseconds (net/TickCount_posix.cpp).

#include <cstdint>

#if defined(_WIN32)
extern "C" __declspec(dllimport) unsigned long __stdcall GetTickCount(void);
#else
std::uint32_t GetTickCount();
#endif
