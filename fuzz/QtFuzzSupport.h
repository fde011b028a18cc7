#pragma once
// Process set-up of the harnesses that need widgets.

#include "app/BoardApp.h"

#include <QApplication>
#include <QByteArray>

namespace pebble::fuzz {

// The QApplication on the offscreen platform and the application object (which registers the
// artwork), made once and kept for the life of the process; whatever of them exists already
// (a test's main) is used as it is.
inline void EnsureApplication()
{
    if (!QApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pebble-fuzz";
        static char *argv[] = {name, nullptr};
        static QApplication *app = new QApplication(argc, argv);
        (void)app;
    }
    if (!AfxGetApp()) {
        static CBoardApp *boardApp = new CBoardApp;
        (void)boardApp;
    }
}

} // namespace pebble::fuzz
