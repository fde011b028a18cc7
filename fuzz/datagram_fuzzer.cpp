// Fuzz target: any datagrams arriving at an open session, through the real socket, the link's
// read notification and the main window's dispatch. Runs in a network namespace of its own
// (root needed), which it makes before anything else.
#include "fuzz/DatagramHarness.h"

namespace {
pebble::fuzz::DatagramHarness *g_session = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string why;
    g_session = pebble::fuzz::DatagramHarness::Instance(&why);
    if (!g_session) {
        std::fprintf(stderr, "no session to fuzz: %s\n", why.c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pebble::fuzz::Require(g_session->Run(data, size));
    return 0;
}
