#pragma once
// Any bytes as chat lines from peers, added to a real chat log: the text each addition shows
// and the log's line count are checked after every line, and the log is painted at the end.
//
// The input is the lines' bytes, each ended by a zero byte (a peer's line ends at its first
// zero byte); what follows the last zero byte is one more line. At most 400 lines are used.

#include "app/Cp932.h"
#include "chat/LogEdit.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/QtFuzzSupport.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>
#include <string_view>

namespace pebble::fuzz {

namespace log_detail {

// What the log must show for one received line: the decoded text with every CR LF as a line
// break and every other CR or LF as a blank.
inline QString ShownText(std::string_view cp932, int &breaks)
{
    const QString decoded = QString::fromStdString(text::FromCp932(cp932));
    QString shown;
    breaks = 0;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded[i];
        if (c == QLatin1Char('\r') && i + 1 < decoded.size() && decoded[i + 1] == QLatin1Char('\n')) {
            shown += QLatin1Char('\n');
            ++breaks;
            ++i;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            shown += QLatin1Char(' ');
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace log_detail

// How many lines a log that holds `before` lines (as it counts them) holds after a line with
// `breaks` CR LF pairs is added: while it holds more than 120, the two oldest lines go first,
// so that a line of many lines cannot make the log grow without bound; then the line comes
// with its breaks and the line end after it.
inline int LinesAfterAdding(int before, int breaks)
{
    int held = before;
    while (held > CLogEdit::kMaxLines)
        held -= 2;
    return held + breaks + 1;
}

class LogHarness {
public:
    LogHarness()
    {
        EnsureApplication();
        m_log = std::make_unique<CLogEdit>();
        m_log->resize(228, 285); // the main window's size of the log
    }

    // Adds one received line and checks the log's text and line count.
    Verdict AddLine(std::string_view cp932)
    {
        int breaks = 0;
        const QString shown = log_detail::ShownText(cp932, breaks);
        const int before = m_log->LineCount();
        m_log->AppendLine(cp932);
        const int after = m_log->LineCount();
        const int expected = LinesAfterAdding(before, breaks);
        if (after != expected)
            return "log holds " + std::to_string(after) + " lines after adding a line with " + std::to_string(breaks) +
                   " breaks to " + std::to_string(before) + ", not " + std::to_string(expected);
        // The line's pieces are the last blocks before the empty one after it.
        const QStringList pieces = shown.split(QLatin1Char('\n'));
        QTextBlock block = m_log->document()->lastBlock();
        if (!block.text().isEmpty())
            return "log does not end with an empty line after the line just added";
        for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
            block = block.previous();
            if (!block.isValid())
                return "log holds fewer lines than the line just added";
            const QString got = block.text();
            if (got != pieces[i])
                return "log line shows \"" + got.left(80).toStdString() + "\", not \"" +
                       pieces[i].left(80).toStdString() + "\"";
        }
        return {};
    }

    Verdict Run(const std::uint8_t *data, std::size_t size)
    {
        m_log->clear();
        const std::string_view bytes(reinterpret_cast<const char *>(data), size);
        std::size_t start = 0;
        for (int line = 0; line < 400 && start <= size; ++line) {
            std::size_t end = bytes.find('\0', start);
            if (end == std::string_view::npos)
                end = size;
            if (Verdict v = AddLine(bytes.substr(start, end - start)); !v.empty())
                return v;
            start = end + 1;
        }
        // Lay out and paint what the lines left in the log, then let the events the log
        // posted meanwhile run, as the program's event loop does between two datagrams;
        // left queued, they would pile up from input to input.
        const QPixmap painted = m_log->grab();
        QCoreApplication::processEvents();
        if (painted.isNull())
            return "the log cannot be painted";
        return {};
    }

    CLogEdit &Log() { return *m_log; }

private:
    std::unique_ptr<CLogEdit> m_log;
};

} // namespace pebble::fuzz
