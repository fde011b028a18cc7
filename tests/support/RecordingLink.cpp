/*
 * Gives each session of a window a RecordingLink in place of a socket, and has every link write
 * into one LinkLog shared through shared_ptr. The recorder, the factory lambda and every link hold
 * that log, so it stays readable whichever of them goes first. Open records its arguments and
 * answers the log's openResult; Post records type and payload only after an Open that succeeded.
 */
#include "support/RecordingLink.h"

#include "ui/BoardDialog.h"

#include <iomanip>
#include <ostream>

namespace pebble::test {
namespace {

class RecordingLink final : public CLink {
public:
    explicit RecordingLink(std::shared_ptr<LinkLog> log) : m_log(std::move(log))
    {
        ++m_log->links;
        // links counts every link made and alive drops in the destructor, so a test can tell a
        // replaced or leaked link from a live one.
        ++m_log->alive;
    }
    ~RecordingLink() override { --m_log->alive; }

    int Open(int port, int noRoute) override
    {
        m_log->opens.emplace_back(port, noRoute);
        // A zero openResult leaves the link closed, so every later Post answers -1 and records
        // nothing.
        m_open = m_log->openResult != 0;
        return m_log->openResult;
    }

    int Post(std::int32_t type, const void *data, std::size_t length) override
    {
        // The same limit as the real link with the platform's usual datagram size.
        if (!m_open || !PayloadFits(length, kLinkDatagramCap))
            return -1;
        m_log->sent.push_back({type, std::string(static_cast<const char *>(data), length)});
        // Answers the bytes the datagram would take: payload plus header and terminator sizes.
        return static_cast<int>(length + kHeaderSize + kTerminatorSize);
    }

private:
    std::shared_ptr<LinkLog> m_log;
    bool m_open = false;
};

} // namespace

void PrintTo(const SentDatagram &d, std::ostream *os)
{
    *os << "type " << d.type << ", " << d.payload.size() << " bytes \"";
    for (unsigned char c : d.payload) {
        // A backslash is printed as \x5c, so a literal backslash in the payload cannot be read as
        // the start of an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\')
            *os << c;
        else
            *os << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(c) << std::dec;
    }
    *os << '"';
}

LinkRecorder::LinkRecorder(CBoardDialog &window) : m_window(&window)
{
    // The lambda captures its own copy of the shared_ptr, so links made after the recorder is gone
    // still have a log.
    std::shared_ptr<LinkLog> log = m_log;
    m_window->SetLinkFactory([log](CPeerOwner *) { return std::make_unique<RecordingLink>(log); });
}

LinkRecorder::~LinkRecorder()
{
    // QPointer is null once the window is destroyed, so the factory is reset only on a window that
    // still exists.
    if (m_window)
        m_window->SetLinkFactory(nullptr);
}

} // namespace pebble::test
