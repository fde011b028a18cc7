/*
 * Builds a long chat line of two-byte pairs after a fixed name prefix, stopping once two more
 * bytes would pass 1014.
 */
#include "support/LongLine.h"

namespace pebble::test {

std::string LongJapaneseLine(int seed, bool crlf)
{
    std::string line = "hanako>";
    for (int i = 0; line.size() + 2 <= 1014; ++i) {
        if (crlf && i == 250) {
            line += "\r\n";
            continue;
        }
        // With seed 1 and i 0, k is 7, giving the pair 0x82 0xA6; k 80 and above switches the lead
        // byte to 0x88.
        const int k = (seed * 7 + i) % 140;
        line += static_cast<char>(k < 80 ? 0x82 : 0x88);
        line += static_cast<char>(0x9F + (k < 80 ? k : k - 80));
    }
    return line;
}

} // namespace pebble::test
