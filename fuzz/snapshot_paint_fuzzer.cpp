// Fuzz target: any bytes as board snapshots from peers, applied to a board control and painted.
#include "fuzz/SnapshotPaintHarness.h"

namespace {
pebble::fuzz::SnapshotPaintHarness *g_paint = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_paint = new pebble::fuzz::SnapshotPaintHarness;
    if (!g_paint->Ready()) {
        std::fprintf(stderr, "the artwork cannot be loaded\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pebble::fuzz::Require(g_paint->Run(data, size));
    return 0;
}
