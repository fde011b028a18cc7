#include "app/BoardApp.h"
#include "app/Display.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // Without a display the toolkit would abort with advice to reinstall; one plain line says
    // what is missing instead.
    pebble::DisplayProbe display;
    if (!display.Problem().empty()) {
        const char *slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
        const char *name = slash ? slash + 1 : (argc > 0 ? argv[0] : "pebblecast");
        std::fprintf(stderr, "%s: %s\n", name, display.Problem().c_str());
        return 1;
    }
    QApplication qapp(argc, argv);
    display.Close(); // the toolkit holds its own connection now
    // Lets Wayland compositors match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pebblecast.Pebblecast"));
    CBoardApp app;
    app.InitInstance();
    return 0;
}
