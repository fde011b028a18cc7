#include "app/BoardApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    CBoardApp app;
    app.InitInstance();
    return 0;
}
