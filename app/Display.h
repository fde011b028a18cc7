#pragma once

#include <string>

namespace pebble {

// Why the program could not show its window, in a few words for a line on standard error;
// empty when a display answers. The window system plugin of the toolkit aborts the process when
// no platform it tries can connect; this asks first, the same way: the platforms named by
// QT_QPA_PLATFORM (else Wayland and X11), the X server of DISPLAY through the same library the
// plugin connects with, the Wayland compositor through its socket. Platforms that need no
// display (offscreen, for example) and names this does not know are left to the toolkit.
std::string DisplayProblem();

} // namespace pebble
