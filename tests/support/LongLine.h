#pragma once
// The longest chat line a peer may send, for the tests and benchmarks that need many of them.

#include <string>

namespace pebble::test {

// 1,014 bytes of code page 932: a name, then double-byte hiragana (0x829F-0x82EE) and kanji of
// the first level (0x889F-0x88DA), different for every `seed` so that nothing laid out before
// can be reused; a CR LF in the middle when `crlf`.
std::string LongJapaneseLine(int seed, bool crlf = false);

} // namespace pebble::test
