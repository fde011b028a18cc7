#include "app/BoardApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    // Lets Wayland compositors match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pebblecast.Pebblecast"));
    CBoardApp app;
    app.InitInstance();
    return 0;
}
