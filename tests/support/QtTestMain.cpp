// main() for tests that need widgets: one QApplication and the application object, with the
// datagram size the socket layer reports on Linux.
#include "app/BoardApp.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    CBoardApp boardApp;
    CBoardApp::SetUpFont();
    boardApp.SocketInit();
    return RUN_ALL_TESTS();
}
