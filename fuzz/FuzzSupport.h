#pragma once
// What every harness shares. A harness is used by its fuzz target and, over its seed corpus
// and the inputs of past findings, by the regression tests; so it reports a broken rule as
// text instead of aborting, and the caller decides what a failure does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pebble::fuzz {

// Empty when the input kept every rule; otherwise which rule broke, and how.
using Verdict = std::string;

// Little-endian 32 bits at p.
inline std::uint32_t Le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// For the fuzz targets: a broken rule is a finding, so the run stops there with the input.
inline void Require(const Verdict &verdict)
{
    if (verdict.empty())
        return;
    std::fprintf(stderr, "==pebble-fuzz== broken rule: %s\n", verdict.c_str());
    std::abort();
}

} // namespace pebble::fuzz
