#pragma once

#include <string>

namespace pebble {

// Asks, before the toolkit is started, whether a display answers. The window system plugin of
// the toolkit aborts the process when no platform it tries can connect; this asks first, the
// same way: the platforms named by QT_QPA_PLATFORM (else X11, and Wayland where the session
// names it), the X server of DISPLAY through the library the plugin connects with, the Wayland
// compositor through its socket. A display that does not answer within a few seconds counts
// as none: a server that takes the connection and stays silent, or packets dropped on the way. Platforms that need no
// display (offscreen, for example) and names this does not know are left to the toolkit.
//
// The connection to an X server that answered stays open until Close: an X server whose last
// client leaves resets itself (Xvfb does), and a connection made meanwhile fails, so the probe
// lets go only once the toolkit holds a connection of its own.
//
// On Windows (app/Display_win.cpp) the desktop is always there and nothing is asked: Problem()
// is empty.
class DisplayProbe final {
public:
    DisplayProbe();
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe &) = delete;
    DisplayProbe &operator=(const DisplayProbe &) = delete;

    // Why the program could not show its window, in a few words for a line on standard error;
    // empty when a display answers.
    const std::string &Problem() const { return m_problem; }

    // Closes the connection to the X server, if one is open.
    void Close();

private:
    std::string Check();
    bool XServerAnswers();

    std::string m_problem;
    void *m_xcb = nullptr;        // libxcb, loaded at run time
    void *m_connection = nullptr; // xcb_connection_t of a server that answered
    bool m_bXcbBusy = false;      // an attempt that missed its deadline still runs in libxcb
};

} // namespace pebble
