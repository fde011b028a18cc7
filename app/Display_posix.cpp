#include "app/Display.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pebble {
namespace {

// How long a display may take to take the connection and answer its first request. A display
// that has not answered by then is taken not to answer at all: the toolkit would wait for it
// without end.
constexpr std::chrono::milliseconds kAnswerDeadline{5000};

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// `value` for one line of a message: control bytes as \n, \t, \xHH (the C1 controls of
// UTF-8, C2 80 to C2 9F, as both their bytes), and the backslash doubled.
std::string Printable(const std::string &value)
{
    std::string out;
    const auto hex = [&out](unsigned char b) {
        char text[5];
        std::snprintf(text, sizeof text, "\\x%02X", b);
        out += text;
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const auto b = static_cast<unsigned char>(c);
        const bool c1 = b == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(value[i + 1]) <= 0x9F;
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (b < 0x20 || b == 0x7F)
            hex(b);
        else if (c1) {
            hex(b);
            hex(static_cast<unsigned char>(value[++i]));
        } else
            out += c;
    }
    return out;
}

// Waits until `fd` is ready for `events` or `deadline` passes; true if it became ready.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// The platform names of a QT_QPA_PLATFORM value: "wayland;xcb", "xcb:option=1".
std::vector<std::string> PlatformNames(const std::string &value)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(';', start);
        if (end == std::string::npos)
            end = value.size();
        std::string name = value.substr(start, end - start);
        name = name.substr(0, name.find(':'));
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

// The compositor's socket, found as libwayland-client finds it: WAYLAND_DISPLAY (default
// "wayland-0"), relative to XDG_RUNTIME_DIR unless it is a path. The compositor answers when
// it takes the connection and replies to a wl_display.sync, both within the deadline.
bool WaylandAnswers(const std::string &display)
{
    if (!Env("WAYLAND_SOCKET").empty())
        return true; // a connection handed over by the parent
    std::string path = display;
    if (path.empty() || path[0] != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return false;
        path = runtime + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    bool answers = false;
    // A full backlog (EAGAIN) is a compositor that does not take connections.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        // wl_display (object 1) request 0, sync, with the new callback object 2: the header's
        // second word holds the message size (12 bytes) above the opcode, in host byte order.
        const std::uint32_t sync[3] = {1, (12u << 16) | 0u, 2};
        if (::send(fd, sync, sizeof sync, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof sync) &&
            WaitFor(fd, POLLIN, deadline)) {
            char reply[64];
            answers = ::recv(fd, reply, sizeof reply, 0) > 0;
        }
    }
    ::close(fd);
    return answers;
}

bool IsWayland(const std::string &platform)
{
    return platform.rfind("wayland", 0) == 0;
}

using XcbConnect = void *(*)(const char *, int *);
using XcbHasError = int (*)(void *);
using XcbDisconnect = void (*)(void *);

} // namespace

namespace {

// One connection attempt of libxcb, run on a thread of its own: xcb_connect has no time
// limit, and waits without end on a server that takes the connection and never answers, or
// for a TCP connection whose packets are dropped. Shared with that thread, which may outlive
// the wait.
struct XcbAttempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false; // the probe stopped waiting: the thread frees what it got
    void *connection = nullptr;
};

} // namespace

// Connects to the X server of DISPLAY with libxcb, which the toolkit's X11 plugin uses: the
// same display syntax, the same authorisation, the same connection setup. Loaded here rather
// than linked, so that the program keeps no tie to X11 of its own.
bool DisplayProbe::XServerAnswers()
{
    if (m_connection)
        return true;
    if (m_bXcbBusy)
        return false; // an attempt that did not answer still runs
    if (!m_xcb)
        m_xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!m_xcb)
        return false;
    const auto connect = reinterpret_cast<XcbConnect>(dlsym(m_xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<XcbHasError>(dlsym(m_xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<XcbDisconnect>(dlsym(m_xcb, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect)
        return false;
    const auto attempt = std::make_shared<XcbAttempt>();
    try {
        std::thread([attempt, connect, hasError, disconnect] {
            void *connection = connect(nullptr, nullptr);
            if (connection && hasError(connection) != 0) {
                disconnect(connection); // a connection in error is freed this way too
                connection = nullptr;
            }
            const std::lock_guard<std::mutex> lock(attempt->mutex);
            if (attempt->abandoned) {
                if (connection)
                    disconnect(connection);
                return;
            }
            attempt->connection = connection;
            attempt->done = true;
            attempt->finished.notify_one();
        }).detach();
    } catch (const std::system_error &) {
        return false; // no thread to be had: nothing can be waited for safely
    }
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, kAnswerDeadline, [&attempt] { return attempt->done; })) {
        // The thread still runs inside libxcb, which therefore stays loaded.
        attempt->abandoned = true;
        m_bXcbBusy = true;
        return false;
    }
    m_connection = attempt->connection;
    return m_connection != nullptr;
}

void DisplayProbe::Close()
{
    if (m_connection) {
        if (const auto disconnect = reinterpret_cast<XcbDisconnect>(dlsym(m_xcb, "xcb_disconnect")))
            disconnect(m_connection);
        m_connection = nullptr;
    }
    if (m_xcb && !m_bXcbBusy) {
        dlclose(m_xcb);
        m_xcb = nullptr;
    }
}

DisplayProbe::~DisplayProbe()
{
    Close();
}

DisplayProbe::DisplayProbe()
{
    m_problem = Check();
}

std::string DisplayProbe::Check()
{
    const std::string chosen = Env("QT_QPA_PLATFORM");
    std::vector<std::string> platforms = PlatformNames(chosen);
    // Unless told otherwise the toolkit takes Wayland where WAYLAND_DISPLAY or the session
    // names it, else X11. Wayland is asked first: its socket answers without side effects,
    // while an X connection may start Xwayland on demand.
    if (platforms.empty())
        platforms = {"wayland", "xcb"};

    const std::string x11 = Env("DISPLAY");
    const std::string wayland = Env("WAYLAND_DISPLAY");
    std::vector<std::string> reasons;
    auto add = [&reasons](const std::string &reason) {
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
            reasons.push_back(reason);
    };
    for (const std::string &platform : platforms) {
        if (platform == "xcb") {
            if (x11.empty()) {
                add("DISPLAY is not set");
                continue;
            }
            if (XServerAnswers())
                return {};
            add("X display " + Printable(x11) + " does not answer");
        } else if (IsWayland(platform)) {
            // Named explicitly, or in a Wayland session, Wayland is tried on its default socket.
            if (wayland.empty() && chosen.empty() && Env("XDG_SESSION_TYPE") != "wayland") {
                add("WAYLAND_DISPLAY is not set");
                continue;
            }
            const std::string name = wayland.empty() ? "wayland-0" : wayland;
            if (WaylandAnswers(name))
                return {};
            add("Wayland display " + Printable(name) + " does not answer");
        } else {
            return {}; // offscreen, vnc, eglfs and the like need no display server
        }
    }
    std::string problem = "no display to show the window on: ";
    for (std::size_t i = 0; i < reasons.size(); ++i)
        problem += (i ? " and " : "") + reasons[i];
    return problem;
}

} // namespace pebble
