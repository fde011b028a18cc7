// Fuzz target: any bytes as peers' chat text, decoded from code page 932 and added to a real
// chat log line by line.
#include "fuzz/Cp932Harness.h"
#include "fuzz/LogHarness.h"

namespace {
pebble::fuzz::LogHarness *g_log = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_log = new pebble::fuzz::LogHarness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pebble::fuzz::Require(pebble::fuzz::RunCp932(data, size));
    pebble::fuzz::Require(g_log->Run(data, size));
    return 0;
}
