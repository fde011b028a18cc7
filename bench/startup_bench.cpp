// Start-up to the first painted frame, and peak memory, of the main window against a minimal
// Qt dialog of the same size with one text field. Each start is a process of its own, timed
// from just before it is spawned until it reports that its first frame has been painted and
// flushed; its peak resident memory (VmHWM) is read by the process itself at that moment.
//
// Usage: pebble_startup_bench [runs]            measures both, alternating, and prints medians
//        pebble_startup_bench program|minimal   one start (what the measurement spawns)
//
// The platform is whatever QT_QPA_PLATFORM says; offscreen when it is unset.

#include "app/BoardApp.h"
#include "res/DialogTemplate.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

long StatusKiB(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Reports once the first paint of a top-level window has been flushed: the paint events of
// one frame are delivered together, and a zero timer runs only after that frame is done.
class FirstFrame : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %ld %ld\n", StatusKiB("VmHWM"), StatusKiB("VmRSS"));
                std::fflush(stdout);
                ::_exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

// The program's own start-up: main() as the program has it, then the main window, modal.
int RunProgram(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pebblecast.Pebblecast"));
    FirstFrame watch;
    qapp.installEventFilter(&watch);
    CBoardApp app;
    app.InitInstance();
    return 1; // only when no frame was ever painted
}

// The least a Qt program with a window of the same size and a text field does.
int RunMinimal(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    FirstFrame watch;
    qapp.installEventFilter(&watch);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Minimal"));
    dialog.setFixedSize(DuSize(361, 265));
    auto *field = new QLineEdit(&dialog);
    field->setGeometry(DuRect(225, 210, 105, 15));
    dialog.exec();
    return 1;
}

struct Sample {
    double ms = 0;
    long hwmKiB = 0;
    long rssKiB = 0;
    bool ok = false;
};

Sample StartOnce(const std::string &self, const char *mode)
{
    Sample s;
    int pipeFds[2];
    if (::pipe(pipeFds) < 0)
        return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char *argv[] = {const_cast<char *>(self.c_str()), const_cast<char *>(mode), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return s;
    }
    std::string line;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    const auto end = std::chrono::steady_clock::now();
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    s.ms = std::chrono::duration<double, std::milli>(end - start).count();
    s.ok = std::sscanf(line.c_str(), "painted %ld %ld", &s.hwmKiB, &s.rssKiB) == 2;
    return s;
}

template <typename T> double Median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2;
}

int Measure(int runs)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    // Without a runtime directory Qt warns at every start and looks for one.
    char runtime[] = "/tmp/pebble-startup-XXXXXX";
    if (!std::getenv("XDG_RUNTIME_DIR") && ::mkdtemp(runtime))
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    std::vector<double> progMs, minMs, timeRatio, memRatio;
    std::vector<long> progHwm, minHwm;
    // One start of each first, not counted: it brings the files into the page cache.
    StartOnce(self, "program");
    StartOnce(self, "minimal");
    std::printf("%4s %12s %12s %14s %14s %8s %8s\n", "run", "program ms", "minimal ms", "program KiB", "minimal KiB",
                "time x", "mem x");
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first, so that neither always follows the other.
        Sample p, m;
        if (i % 2 == 0) {
            p = StartOnce(self, "program");
            m = StartOnce(self, "minimal");
        } else {
            m = StartOnce(self, "minimal");
            p = StartOnce(self, "program");
        }
        if (!p.ok || !m.ok) {
            std::fprintf(stderr, "run %d: a start did not report its first frame\n", i + 1);
            return 1;
        }
        progMs.push_back(p.ms);
        minMs.push_back(m.ms);
        progHwm.push_back(p.hwmKiB);
        minHwm.push_back(m.hwmKiB);
        timeRatio.push_back(p.ms / m.ms);
        memRatio.push_back(double(p.hwmKiB) / double(m.hwmKiB));
        std::printf("%4d %12.1f %12.1f %14ld %14ld %8.2f %8.2f\n", i + 1, p.ms, m.ms, p.hwmKiB, m.hwmKiB,
                    timeRatio.back(), memRatio.back());
    }
    std::printf("%4s %12.1f %12.1f %14.0f %14.0f %8.2f %8.2f   (medians)\n", "med", Median(progMs), Median(minMs),
                Median(progHwm), Median(minHwm), Median(timeRatio), Median(memRatio));
    std::printf("RESULT startup_program_ms %.1f\nRESULT startup_minimal_ms %.1f\nRESULT startup_time_ratio %.2f\n",
                Median(progMs), Median(minMs), Median(timeRatio));
    std::printf("RESULT startup_program_peak_kib %.0f\nRESULT startup_minimal_peak_kib %.0f\n"
                "RESULT startup_memory_ratio %.2f\n",
                Median(progHwm), Median(minHwm), Median(memRatio));
    if (std::string(runtime).find("XXXXXX") == std::string::npos)
        ::rmdir(runtime);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "program")
        return RunProgram(argc, argv);
    if (mode == "minimal")
        return RunMinimal(argc, argv);
    return Measure(mode.empty() ? 20 : std::max(1, std::atoi(mode.c_str())));
}
