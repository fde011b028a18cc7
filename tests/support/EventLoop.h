#pragma once
// Waiting for something while the event loop runs. Every wait is bounded in time and in rounds,
// so a test that waits for something that never comes fails instead of hanging.

#include <functional>

namespace pebble::test {

// How long a wait for something that should come lasts unless the caller says otherwise.
constexpr int kWaitMs = 3000;

// Runs the event loop until `done` holds, for at most `ms` and a bounded number of rounds;
// returns done().
bool PumpUntil(const std::function<bool()> &done, int ms = kWaitMs);

// Runs the event loop for `ms`, for checks that something does not happen.
void PumpFor(int ms);

} // namespace pebble::test
