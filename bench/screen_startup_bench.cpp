// Start-up and memory of the real executable on an X server (Xvfb), its first frame seen from
// outside the process, against a minimal Qt program with a window of the same size and a
// text field measured the same way. Each start is timed from just before the process is
// spawned until a capture of its window (xwd) first shows what the window settles on: for
// the program, the board; for the minimal window, its plain face in the same rectangle. The
// captures follow one another as fast as xwd runs, which bounds the resolution (printed).
// Memory is the process's resident set and its peak (VmRSS, VmHWM) once the window settled.
//
// Usage: pebble_screen_startup_bench [runs]      (default 10 of each, alternating; needs Xvfb,
//                                                  xdotool, xwd)
//        pebble_screen_startup_bench minimal     (the minimal program, started by the above)

#include "res/DialogTemplate.h"
#include "support/Flood.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>

using namespace pebble::test;

namespace {

// The rectangle compared, in window coordinates: where the program shows its board picture
// (the board control at 9, 8 inside a frame two pixels wide).
constexpr int kLeft = 11, kTop = 10, kSize = 380;

int RunMinimal(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Minimal"));
    dialog.setFixedSize(DuSize(361, 265));
    auto *field = new QLineEdit(&dialog);
    field->setGeometry(DuRect(225, 210, 105, 15));
    return dialog.exec();
}

std::uint32_t Be32(const std::string &s, std::size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data() + at);
    return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The compared rectangle of window `id` as xwd captures it, 32-bit pixels row by row, or
// empty when the capture failed or the window is smaller.
std::string Capture(const XServer &x, const std::string &id, const std::string &scratch)
{
    if (RunCommand({"sh", "-c", "xwd -silent -id " + id + " > " + scratch}, nullptr, 5000,
                   {"DISPLAY=" + x.Display()}) != 0)
        return {};
    const std::string xwd = ReadFile(scratch);
    if (xwd.size() < 100)
        return {};
    const std::uint32_t header = Be32(xwd, 0), width = Be32(xwd, 16), height = Be32(xwd, 20),
                        bitsPerPixel = Be32(xwd, 44), bytesPerLine = Be32(xwd, 48), colours = Be32(xwd, 76);
    const std::size_t data = header + std::size_t(colours) * 12;
    if (bitsPerPixel != 32 || width < kLeft + kSize || height < kTop + kSize ||
        xwd.size() < data + std::size_t(bytesPerLine) * height)
        return {};
    std::string rect;
    for (int y = kTop; y < kTop + kSize; ++y)
        rect.append(xwd, data + std::size_t(y) * bytesPerLine + kLeft * 4, kSize * 4);
    return rect;
}

struct Start {
    bool ok = false;
    double windowMs = 0; // the window first found mapped
    double frameMs = 0;  // the first capture that shows the settled face
    double pollMs = 0;   // median time between captures
    long rssKiB = 0, hwmKiB = 0;
};

Start StartOnce(const XServer &x, const std::vector<std::string> &command, const std::string &title,
                const std::string &dir)
{
    Start s;
    const auto t0 = Clock::now();
    // `env` execs, so the id is the program's own.
    std::vector<std::string> args = {"env", "-u", "QT_QPA_PLATFORM", "QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.Display()};
    args.insert(args.end(), command.begin(), command.end());
    const pid_t pid = Spawn(args, dir + "/start.log");
    if (pid <= 0)
        return s;
    auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); };
    std::string id;
    while (id.empty() && ms(Clock::now()) < 20000)
        id = x.FindWindow("^" + title + "$");
    if (id.empty()) {
        std::fprintf(stderr, "%s: no window after %.0f ms; its output: %s\n", title.c_str(), ms(Clock::now()),
                     ReadFile(dir + "/start.log").c_str());
        EndProcess(pid);
        return s;
    }
    s.windowMs = ms(Clock::now());
    // Captures until the face has not changed for a second and a half.
    std::vector<std::pair<double, std::string>> frames;
    while (ms(Clock::now()) < 20000) {
        std::string rect = Capture(x, id, dir + "/capture.xwd");
        frames.emplace_back(ms(Clock::now()), std::move(rect));
        std::size_t same = frames.size() - 1;
        while (same > 0 && frames[same - 1].second == frames.back().second)
            --same;
        if (!frames.back().second.empty() && frames.back().first - frames[same].first >= 1500)
            break;
    }
    std::size_t first = frames.size() - 1;
    while (first > 0 && frames[first - 1].second == frames.back().second)
        --first;
    s.frameMs = frames[first].first;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < frames.size(); ++i)
        gaps.push_back(frames[i].first - frames[i - 1].first);
    std::sort(gaps.begin(), gaps.end());
    s.pollMs = gaps.empty() ? 0 : gaps[gaps.size() / 2];
    s.rssKiB = ProcStatusKiB(pid, "VmRSS");
    s.hwmKiB = ProcStatusKiB(pid, "VmHWM");
    s.ok = !frames.back().second.empty();
    if (!s.ok)
        std::fprintf(stderr, "%s: no capture of window %s after %zu tries\n", title.c_str(), id.c_str(), frames.size());
    EndProcess(pid);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::string(argv[1]) == "minimal")
        return RunMinimal(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string program = FindPebblecast();
    char self[4096] = {};
    if (program.empty() || ::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        std::fprintf(stderr, "the built pebblecast was not found (set PEBBLECAST)\n");
        return 1;
    }
    for (const char *tool : {"xwd", "xdotool"})
        if (FindTool(tool).empty()) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 1;
        }
    char dir[] = "/tmp/pebble-xstart-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    std::string why;
    auto x = XServer::Start(std::string(dir) + "/xvfb.log", &why);
    if (!x) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", why.c_str());
        return 1;
    }
    // Qt looks for a runtime folder at every start; one of our own keeps that equal.
    ::setenv("XDG_RUNTIME_DIR", dir, 1);
    std::printf("== start-up to the first frame seen on the X server, and memory (%d starts of each, "
                "alternating) ==\n",
                runs);
    std::printf("load: %s", ReadFile("/proc/loadavg").c_str());
    std::printf("%4s | %9s %9s %7s %9s %9s | %9s %9s %7s %9s %9s\n", "run", "prog win", "prog frm", "poll", "rss KiB",
                "hwm KiB", "min win", "min frm", "poll", "rss KiB", "hwm KiB");
    const std::vector<std::string> programCommand = {program};
    const std::vector<std::string> minimalCommand = {self, "minimal"};
    // One start of each first, not counted: it brings the files into the page cache.
    StartOnce(*x, programCommand, "Pebblecast", dir);
    StartOnce(*x, minimalCommand, "Minimal", dir);
    std::vector<double> progFrame, minFrame, progRss, minRss, progHwm, minHwm, frameRatio, rssRatio, poll;
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
        const bool programFirst = r % 2 == 0;
        Start p, m;
        if (programFirst) {
            p = StartOnce(*x, programCommand, "Pebblecast", dir);
            m = StartOnce(*x, minimalCommand, "Minimal", dir);
        } else {
            m = StartOnce(*x, minimalCommand, "Minimal", dir);
            p = StartOnce(*x, programCommand, "Pebblecast", dir);
        }
        if (!p.ok || !m.ok) {
            ++failed;
            continue;
        }
        std::printf("%4d | %9.1f %9.1f %7.1f %9ld %9ld | %9.1f %9.1f %7.1f %9ld %9ld\n", r + 1, p.windowMs, p.frameMs,
                    p.pollMs, p.rssKiB, p.hwmKiB, m.windowMs, m.frameMs, m.pollMs, m.rssKiB, m.hwmKiB);
        progFrame.push_back(p.frameMs);
        minFrame.push_back(m.frameMs);
        progRss.push_back(static_cast<double>(p.rssKiB));
        minRss.push_back(static_cast<double>(m.rssKiB));
        progHwm.push_back(static_cast<double>(p.hwmKiB));
        minHwm.push_back(static_cast<double>(m.hwmKiB));
        frameRatio.push_back(p.frameMs / m.frameMs);
        rssRatio.push_back(static_cast<double>(p.hwmKiB) / static_cast<double>(m.hwmKiB));
        poll.push_back(p.pollMs);
        poll.push_back(m.pollMs);
    }
    std::printf("load: %s", ReadFile("/proc/loadavg").c_str());
    std::printf("RESULT xstart_program_frame_ms %.1f\nRESULT xstart_minimal_frame_ms %.1f\n"
                "RESULT xstart_frame_ratio %.2f (median of per-run ratios; captures every %.1f ms)\n",
                Median(progFrame), Median(minFrame), Median(frameRatio), Median(poll));
    std::printf("RESULT xstart_program_kib rss %.0f hwm %.0f\nRESULT xstart_minimal_kib rss %.0f hwm %.0f\n"
                "RESULT xstart_memory_ratio %.2f (peak)\nRESULT xstart_failed_runs %d\n",
                Median(progRss), Median(progHwm), Median(minRss), Median(minHwm), Median(rssRatio), failed);
    x.reset();
    RunCommand({"rm", "-rf", dir});
    return failed == runs ? 1 : 0;
}
