// Fuzz target: any bytes as a board file (read, overlaid, written back).
#include "fuzz/BoardFileHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pebble::fuzz::Require(pebble::fuzz::RunBoardFile(data, size));
    return 0;
}
