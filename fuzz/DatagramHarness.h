#pragma once
// Any datagrams from the network through the program's real receive path: a real main window
// opens a real session through its connect command, a second UDP socket sends each datagram
// over loopback to the session port, and the link's read notification takes it off the
// socket and hands it to the main window's dispatch, as in the running program. After every
// datagram the board, the stone counts, the sync state and the chat log must be what the
// datagram rules say; at the end the board and the log are painted.
//
// Everything happens in a network namespace of the process's own, made on first use, in
// which only loopback is up: the session's broadcasts (the entry line, answers to MSG_JOIN)
// cannot leave it, and nothing is ever bound in the namespace the process started in.
// Needs root (CAP_SYS_ADMIN) for the namespace.
//
// The input is a sequence of datagrams, each a 16-bit little-endian length (its low 11 bits:
// 0 to 2047, so that datagrams longer than the link reads occur too) followed by that many
// bytes (fewer if the input ends). At most 32 datagrams are used. The board and the log are
// emptied before each input; the sync state is the session's and carries over.

#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LogHarness.h"
#include "fuzz/QtFuzzSupport.h"
#include "net/PeerSocket.h"
#include "net/SessionDialog.h"
#include "ui/BoardDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QTextDocument>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pebble::fuzz {

class DatagramHarness {
public:
    static constexpr int kPort = 1500;
    static constexpr std::size_t kMaxDatagrams = 32;
    static constexpr std::size_t kLengthMask = 0x7FF;

    // The process's one harness, made on first use; null with the reason in `why` when the
    // namespace or the session cannot be had.
    static DatagramHarness *Instance(std::string *why)
    {
        static std::string failure;
        static DatagramHarness *harness = [] {
            auto *h = new DatagramHarness;
            failure = h->Start();
            if (!failure.empty()) {
                delete h;
                return static_cast<DatagramHarness *>(nullptr);
            }
            return h;
        }();
        if (!harness && why)
            *why = failure;
        return harness;
    }

    Verdict Run(const std::uint8_t *data, std::size_t size)
    {
        CBoardDialog &window = *m_window;
        window.Board().Reset();
        window.Board().InvalidateAll();
        window.UpdateCounts();
        window.Log().clear();

        std::size_t at = 0;
        for (std::size_t n = 0; n < kMaxDatagrams && at + 2 <= size; ++n) {
            const std::size_t wanted = (std::size_t(data[at]) | std::size_t(data[at + 1]) << 8) & kLengthMask;
            at += 2;
            const std::size_t length = std::min(wanted, size - at);
            if (Verdict v = Deliver(data + at, length); !v.empty())
                return "datagram " + std::to_string(n) + ": " + v;
            at += length;
        }
        // Paint what the datagrams left.
        if (window.Board().grab().isNull() || window.Log().grab().isNull())
            return "the board or the log cannot be painted";
        return {};
    }

    CBoardDialog &Window() { return *m_window; }

    // Sends one datagram to the session and lets the event loop take it; checks the effect.
    Verdict Deliver(const std::uint8_t *bytes, std::size_t length)
    {
        CBoardDialog &window = *m_window;
        const State before = Capture();

        if (::sendto(m_sender, bytes, length, 0, reinterpret_cast<const sockaddr *>(&m_to), sizeof m_to) !=
            static_cast<ssize_t>(length))
            return std::string("the sending socket refused the datagram: ") + std::strerror(errno);
        if (Verdict v = Drain(); !v.empty())
            return v;

        // What the datagram must have done, worked out from the rules alone. The link reads at
        // most 1024 bytes into a zeroed buffer two bytes longer: what the datagram did not
        // fill reads as zero.
        State expect = before;
        if (length >= 1 && length <= 1024) {
            std::array<std::uint8_t, 1026> padded{};
            std::memcpy(padded.data(), bytes, length);
            const std::uint32_t sender = Le32(padded.data());
            const auto type = static_cast<std::int32_t>(Le32(padded.data() + 4));
            const std::uint8_t *payload = padded.data() + 8;
            if (sender != window.Socket()->InstanceId()) {
                switch (type) {
                case 13: // MSG_CHAT: the text up to its first zero byte, as one more line
                    expect.lastLine = reinterpret_cast<const char *>(payload);
                    expect.lineAdded = true;
                    break;
                case 22: // MSG_BOARD
                    std::memcpy(expect.snapshot.data(), payload, kSnapshotSize);
                    break;
                case 23: // MSG_BOARD_REPLY: only the first after joining
                    if (!before.synced) {
                        std::memcpy(expect.snapshot.data(), payload, kSnapshotSize);
                        expect.synced = true;
                    }
                    break;
                default: // MSG_JOIN answers with our board and changes nothing here
                    break;
                }
            }
        }
        return Compare(before, expect, Capture());
    }

private:
    struct State {
        std::array<std::uint8_t, kSnapshotSize> snapshot{};
        bool synced = false;
        QString logText;
        int logLines = 0;
        QString whiteCount;
        QString blackCount;
        bool lineAdded = false; // expectation only
        std::string lastLine;   // expectation only: the line's code page 932 bytes
    };

    DatagramHarness() = default;

    State Capture() const
    {
        State s;
        m_window->Board().SaveSnapshot(s.snapshot.data());
        s.synced = m_window->Synced();
        s.logText = m_window->Log().document()->toPlainText();
        s.logLines = m_window->Log().LineCount();
        s.whiteCount = static_cast<QLabel *>(m_window->GetDlgItem(IDC_WHITE_COUNT))->text();
        s.blackCount = static_cast<QLabel *>(m_window->GetDlgItem(IDC_BLACK_COUNT))->text();
        return s;
    }

    static Verdict Compare(const State &before, const State &expect, const State &got)
    {
        if (got.snapshot != expect.snapshot)
            return before.snapshot == expect.snapshot ? "the board changed" : "the board is not the one received";
        if (got.synced != expect.synced)
            return expect.synced ? "a first board reply did not sync" : "the sync state changed";
        int white = 0;
        int black = 0;
        for (int i = 0; i < kCellCount; ++i) {
            white += expect.snapshot[std::size_t(i)] == CELL_WHITE;
            black += expect.snapshot[std::size_t(i)] == CELL_BLACK;
        }
        if (got.whiteCount != QString::number(white) || got.blackCount != QString::number(black))
            return "the counts show " + got.whiteCount.toStdString() + "/" + got.blackCount.toStdString() + ", not " +
                   std::to_string(white) + "/" + std::to_string(black);
        if (!expect.lineAdded) {
            if (got.logText != before.logText)
                return "the chat log changed";
            return {};
        }
        // The line as the log shows it: CR LF breaks it, a lone CR or LF is a blank.
        int breaks = 0;
        QString shown = log_detail::ShownText(expect.lastLine, breaks);
        shown += QLatin1Char('\n');
        // The plain text shows no-break spaces as blanks.
        shown.replace(QChar::Nbsp, QLatin1Char(' '));
        if (!got.logText.endsWith(shown))
            return "the chat log does not end with the line received";
        const int lines = LinesAfterAdding(before.logLines, breaks);
        if (got.logLines != lines)
            return "the chat log holds " + std::to_string(got.logLines) + " lines, not " + std::to_string(lines);
        return {};
    }

    // Waits for the datagram to arrive, then runs the event loop until the link's read
    // notification has taken everything waiting on its socket.
    Verdict Drain()
    {
        pollfd waiting{m_link, POLLIN, 0};
        if (::poll(&waiting, 1, 2000) != 1)
            return "the datagram did not arrive at the session's socket";
        return Settle();
    }

    // The namespace, the main window with its session, and the sending socket.
    std::string Start()
    {
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("cannot make a network namespace (root needed): ") + std::strerror(errno);
        {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return "no socket in the new namespace";
            ifreq lo{};
            std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
            const bool up = ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags |= IFF_UP, true) &&
                            ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
            ::close(fd);
            if (!up)
                return "cannot bring loopback up in the new namespace";
        }

        EnsureApplication();
        if (AfxGetApp()->m_nMaxUdpDatagram == 0 && !AfxGetApp()->SocketInit())
            return "the socket layer check failed";

        m_window = std::make_unique<CBoardDialog>();
        m_window->SetName("fuzz");
        // The session dialog comes up modally inside OnConnect: accept it as it is preset.
        QTimer accepter;
        accepter.setInterval(10);
        QObject::connect(&accepter, &QTimer::timeout, [&accepter] {
            if (auto *dialog = qobject_cast<CSessionDialog *>(QApplication::activeModalWidget())) {
                accepter.stop();
                dialog->accept();
            }
        });
        accepter.start();
        QTimer::singleShot(10000, &accepter, [&accepter] {
            accepter.stop();
            if (auto *modal = QApplication::activeModalWidget())
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
        });
        m_window->OnConnect();
        accepter.stop();
        if (!m_window->Socket())
            return "the session did not open";

        // The session's socket, found by its port, to see when a datagram waits on it.
        for (int fd = 0; fd < 1024 && m_link < 0; ++fd) {
            sockaddr_in local{};
            socklen_t length = sizeof local;
            int type = 0;
            socklen_t typeLength = sizeof type;
            if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 && local.sin_family == AF_INET &&
                ntohs(local.sin_port) == kPort && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 &&
                type == SOCK_DGRAM)
                m_link = fd;
        }
        if (m_link < 0)
            return "the session's socket cannot be found";

        m_sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_sender < 0)
            return "no sending socket";
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(kPort);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Whatever reached the session while it opened is taken before the first input.
        return Settle();
    }

    // Runs the event loop until nothing waits on the session's socket, and until the counts
    // of a board that came within a frame are shown with the frame held back for them.
    Verdict Settle()
    {
        for (int round = 0;; ++round) {
            pollfd waiting{m_link, POLLIN, 0};
            if (::poll(&waiting, 1, 0) == 0)
                break;
            if (round == 200)
                return "the link's read notification left datagrams on the socket";
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        // The held frame is let go by a timer a frame later at most.
        for (int round = 0; m_window->CountsDue(); ++round) {
            if (round == 50)
                return "the counts waited for a frame that never came";
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return {};
    }

    std::unique_ptr<CBoardDialog> m_window;
    int m_link = -1;
    int m_sender = -1;
    sockaddr_in m_to{};
};

} // namespace pebble::fuzz
