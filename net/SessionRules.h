#pragma once
// What a copy does in a session, without a window or a socket: its reaction to each message of
// another copy, and every line that it composes. The main window only carries these out.

#include <cstdint>
#include <string>
#include <string_view>

namespace pebble {

// The reaction to one message of another copy.
enum class PeerAction {
    AppendLine,   // MSG_CHAT: show the text up to its first zero byte, undecorated
    AnswerBoard,  // MSG_JOIN: send the own board as MSG_BOARD_REPLY, synced or not
    ReplaceBoard, // MSG_BOARD: take the snapshot; whether the copy is synced stays as it was
    AdoptBoard,   // MSG_BOARD_REPLY while unsynced: take the snapshot, then the copy is synced
    Ignore,       // a reply once synced, and every type that is not one of the four
};

PeerAction DecidePeerMessage(std::int32_t type, bool synced);

// The lines a copy composes, in code page 932 bytes. `name` is the display name, `login` the
// login name (either may be empty).

// Logged and sent when a session opens: "taro entry as Taro". A login name too long for the
// line to reach the peers is cut, on a whole character, so that the line fits in
// kMaxHeardPayload bytes.
std::string EntryLine(std::string_view login, std::string_view name);
// The MSG_JOIN payload: the login name, cut on a whole character to kMaxHeardPayload bytes.
std::string JoinPayload(std::string_view login);
// Sent, not logged, when the user leaves: "Taro>Exit".
std::string ExitLine(std::string_view name);
// A typed message, blanks and all: "Taro>hello".
std::string ChatLine(std::string_view name, std::string_view message);
// A cell changed by a click: "Taro>● [3][15]", with ○ for white, ● black, × an erase.
std::string CellChangeLine(std::string_view name, int value, int x, int y);
// Sent, not logged, after the board was cleared: "Taro>All clear!".
std::string AllClearLine(std::string_view name);

// The symbol of a change in code page 932: 81 9B ○ white, 81 9C ● black, 81 7E × erased.
std::string_view ChangeSymbol(int value);

} // namespace pebble
