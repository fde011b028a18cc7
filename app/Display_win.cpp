#include "app/Display.h"

namespace pebble {

// A Windows session always has its desktop, and the toolkit's windows plugin needs no server
// to connect to: there is nothing to ask.
DisplayProbe::DisplayProbe() = default;

DisplayProbe::~DisplayProbe() = default;

void DisplayProbe::Close()
{
}

} // namespace pebble
