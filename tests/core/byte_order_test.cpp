// The little-endian 32-bit integers of the datagram header and the board snapshot.

#include "net/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace pebble;

namespace {

using Four = std::array<std::uint8_t, 4>;

struct Le32Case {
    std::uint32_t value;
    Four bytes;
};

const Le32Case kLe32Cases[] = {
    {0x00000000u, {0x00, 0x00, 0x00, 0x00}}, {0x00000001u, {0x01, 0x00, 0x00, 0x00}},
    {0x12345678u, {0x78, 0x56, 0x34, 0x12}}, {0x80000000u, {0x00, 0x00, 0x00, 0x80}}, // the sign bit of a signed field
    {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}}, // -1, the snapshot's "no last stone"
    {0x00000016u, {0x16, 0x00, 0x00, 0x00}}, // a message type
};

TEST(ByteOrder, WritesAndReadsLowestByteFirst)
{
    for (const Le32Case &c : kLe32Cases) {
        SCOPED_TRACE(c.value);
        // Bytes around the four show a write that strays outside them.
        std::array<std::uint8_t, 6> out;
        out.fill(0xEE);
        PutLe32(out.data() + 1, c.value);
        EXPECT_EQ(out, (std::array<std::uint8_t, 6>{0xEE, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xEE}));
        EXPECT_EQ(GetLe32(c.bytes.data()), c.value);
        EXPECT_EQ(GetLe32(c.bytes.data(), 4), c.value);
        EXPECT_EQ(GetLe32(c.bytes.data(), 100), c.value) << "never more than four bytes";
    }
}

TEST(ByteOrder, BytesPastWhatIsAvailableReadAsZero)
{
    // The bytes past `available` are not zero here, so reading them would show.
    const Four bytes = {0x78, 0x56, 0x34, 0x12};
    const struct {
        std::size_t available;
        std::uint32_t value;
    } cases[] = {{0, 0u}, {1, 0x78u}, {2, 0x5678u}, {3, 0x345678u}, {4, 0x12345678u}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(GetLe32(bytes.data(), c.available), c.value);
    }
}

} // namespace
