#include "net/SessionRules.h"

#include "app/Cp932.h"
#include "board/Board.h"
#include "net/Datagram.h"
#include "res/Strings.h"

namespace pebble {

PeerAction DecidePeerMessage(std::int32_t type, bool synced)
{
    switch (type) {
    case MSG_CHAT: return PeerAction::AppendLine;
    case MSG_JOIN: return PeerAction::AnswerBoard;
    case MSG_BOARD: return PeerAction::ReplaceBoard;
    case MSG_BOARD_REPLY: return synced ? PeerAction::Ignore : PeerAction::AdoptBoard; // the first reply only
    default: return PeerAction::Ignore;
    }
}

namespace {

constexpr std::string_view kEntryAs = " entry as ";

// The longest part of `login` that takes at most `room` bytes and ends on a whole character.
std::string_view LoginPart(std::string_view login, std::size_t room)
{
    return login.substr(0, text::WholeCharPrefix(login, room));
}

} // namespace

std::string EntryLine(std::string_view login, std::string_view name)
{
    const std::size_t fixed = kEntryAs.size() + name.size();
    const std::size_t room = fixed < kMaxHeardPayload ? kMaxHeardPayload - fixed : 0;
    std::string line(LoginPart(login, room));
    line += kEntryAs;
    line += name;
    return line;
}

std::string JoinPayload(std::string_view login)
{
    return std::string(LoginPart(login, kMaxHeardPayload));
}

std::string ExitLine(std::string_view name)
{
    return std::string(name) + ">Exit";
}

std::string ChatLine(std::string_view name, std::string_view message)
{
    return std::string(name) + ">" + std::string(message);
}

std::string_view ChangeSymbol(int value)
{
    switch (value) {
    case CELL_WHITE: return "\x81\x9B";
    case CELL_BLACK: return "\x81\x9C";
    default: return "\x81\x7E";
    }
}

std::string CellChangeLine(std::string_view name, int value, int x, int y)
{
    return std::string(name) + ">" + std::string(ChangeSymbol(value)) + " [" + std::to_string(x) + "][" +
           std::to_string(y) + "]";
}

std::string AllClearLine(std::string_view name)
{
    // The table's format has one "%s"; the name is put in as bytes, never read as a format.
    std::string line = LoadString(IDS_ALL_CLEAR);
    const auto at = line.find("%s");
    if (at != std::string::npos)
        line.replace(at, 2, name);
    return line;
}

} // namespace pebble
