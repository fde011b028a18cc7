#include "app/Display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace pebble {
namespace {

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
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
// "wayland-0"), relative to XDG_RUNTIME_DIR unless it is a path.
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
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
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

// Connects to the X server of DISPLAY with libxcb, which the toolkit's X11 plugin uses: the
// same display syntax, the same authorisation. Loaded here rather than linked, so that the
// program keeps no tie to X11 of its own.
bool DisplayProbe::XServerAnswers()
{
    if (m_connection)
        return true;
    if (!m_xcb)
        m_xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!m_xcb)
        return false;
    const auto connect = reinterpret_cast<XcbConnect>(dlsym(m_xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<XcbHasError>(dlsym(m_xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<XcbDisconnect>(dlsym(m_xcb, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect)
        return false;
    void *connection = connect(nullptr, nullptr);
    if (connection && hasError(connection) == 0) {
        m_connection = connection;
        return true;
    }
    if (connection)
        disconnect(connection); // a connection in error is freed this way too
    return false;
}

void DisplayProbe::Close()
{
    if (m_connection) {
        if (const auto disconnect = reinterpret_cast<XcbDisconnect>(dlsym(m_xcb, "xcb_disconnect")))
            disconnect(m_connection);
        m_connection = nullptr;
    }
    if (m_xcb) {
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
            add("X display " + x11 + " does not answer");
        } else if (IsWayland(platform)) {
            // Named explicitly, or in a Wayland session, Wayland is tried on its default socket.
            if (wayland.empty() && chosen.empty() && Env("XDG_SESSION_TYPE") != "wayland") {
                add("WAYLAND_DISPLAY is not set");
                continue;
            }
            const std::string name = wayland.empty() ? "wayland-0" : wayland;
            if (WaylandAnswers(name))
                return {};
            add("Wayland display " + name + " does not answer");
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
