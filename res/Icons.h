#pragma once
// The program's icons, by their resource numbers: LoadIcon (res/Artwork.h) draws each, and the
// icon buttons report the number they show in their "iconId" property.

namespace pebble {

enum IconId : int {
    IDI_APP = 128,     // the window's and the desktop entry's
    IDI_WHITE = 131,   // the colour button: white stones are placed
    IDI_BLACK = 132,   // the colour button: black stones are placed
    IDI_CLEAR = 134,   // the clear button
    IDI_SEND = 137,    // the send button
    IDI_ONLINE = 138,  // the connect button in a session, and the session dialog's picture
    IDI_OFFLINE = 140, // the connect button with no session
};

} // namespace pebble
