#pragma once
// A link that records what the main window would send, in place of the socket: widget tests
// check the exact datagrams of every command without root or a network. The namespace tests
// remain the proof on a real LAN.
//
//   pebble::test::LinkRecorder sent(*window);   // later sessions get recording links
//   ... connect, click, chat ...
//   EXPECT_EQ(sent.Datagrams().at(0).type, MSG_CHAT);

#include "net/Link.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBoardDialog;

namespace pebble::test {

// One datagram as it would go out: the type and the payload bytes.
struct SentDatagram {
    std::int32_t type = 0;
    std::string payload;

    bool operator==(const SentDatagram &other) const { return type == other.type && payload == other.payload; }
};
void PrintTo(const SentDatagram &d, std::ostream *os);

// Everything the recording links of one window were asked to do.
struct LinkLog {
    std::vector<SentDatagram> sent;
    std::vector<std::pair<int, int>> opens; // port and no-routing flag of every Open
    int links = 0;                          // links made
    int alive = 0;                          // links made and not yet deleted
    int openResult = 1;                     // what Open answers
};

// Makes every later session of `window` use a recording link; the window's own link factory is
// restored when the recorder goes. What was recorded stays readable after the window is gone.
class LinkRecorder {
public:
    explicit LinkRecorder(CBoardDialog &window);
    ~LinkRecorder();
    LinkRecorder(const LinkRecorder &) = delete;
    LinkRecorder &operator=(const LinkRecorder &) = delete;

    const std::vector<SentDatagram> &Datagrams() const { return m_log->sent; }
    const LinkLog &Log() const { return *m_log; }
    // Later Opens fail (0) or succeed (1).
    void SetOpenResult(int result) { m_log->openResult = result; }
    void Clear() { m_log->sent.clear(); }

private:
    QPointer<CBoardDialog> m_window; // the recorder may outlive it
    std::shared_ptr<LinkLog> m_log = std::make_shared<LinkLog>();
};

} // namespace pebble::test
