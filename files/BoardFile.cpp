#include "BoardFile.h"

namespace pebble {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = '\x1A';

} // namespace

std::string WriteBoardFile(const Board &board)
{
    std::string out;
    out.reserve(kBoardFileSize);
    for (int y = 0; y < kBoardSize; ++y) {
        for (int x = 0; x < kBoardSize; ++x) {
            const int value = board.GetCell(x, y);
            out.push_back(value >= 0 && value <= 9 ? static_cast<char>('0' + value) : '0');
        }
        out.push_back(kCr);
        out.push_back(kLf);
    }
    return out;
}

bool BoardFileReader::EndLine()
{
    const bool complete = m_nChars >= static_cast<std::size_t>(kBoardSize);
    m_nChars = 0;
    if (!complete) {
        m_bShort = true;
        m_done = true;
        return false;
    }
    if (++m_nLine == kBoardSize)
        m_done = true;
    return true;
}

bool BoardFileReader::Feed(std::string_view bytes)
{
    for (const char c : bytes) {
        if (m_done)
            break;
        if (c == kEndOfFile) {
            // What was read so far is judged by Finish, as at the real end of the file.
            m_done = true;
            break;
        }
        if (m_bPendingCr) {
            m_bPendingCr = false;
            if (c == kLf) {
                EndLine();
                continue;
            }
            // Not followed by LF: the CR was an ordinary character of the line.
            if (m_nChars < static_cast<std::size_t>(kBoardSize))
                m_rows.chars[m_nLine][m_nChars] = kCr;
            ++m_nChars;
        }
        if (c == kLf) {
            EndLine();
        } else if (c == kCr) {
            m_bPendingCr = true;
        } else {
            if (m_nChars < static_cast<std::size_t>(kBoardSize))
                m_rows.chars[m_nLine][m_nChars] = c;
            ++m_nChars;
        }
    }
    return m_done;
}

std::optional<BoardFileRows> BoardFileReader::Finish()
{
    if (!m_bShort && m_nLine < kBoardSize) {
        // A CR at the very end of the input is an ordinary character of the last line.
        if (m_bPendingCr) {
            m_bPendingCr = false;
            if (m_nChars < static_cast<std::size_t>(kBoardSize))
                m_rows.chars[m_nLine][m_nChars] = kCr;
            ++m_nChars;
        }
        // A last line without line end still counts; an empty one is the end of the file.
        if (m_nChars > 0)
            EndLine();
    }
    m_done = true;
    if (m_bShort || m_nLine < kBoardSize)
        return std::nullopt;
    return m_rows;
}

std::optional<BoardFileRows> ReadBoardFile(std::string_view bytes)
{
    BoardFileReader reader;
    reader.Feed(bytes);
    return reader.Finish();
}

} // namespace pebble
