/*
 * Shows modal message boxes for the program's texts: the type bits pick icon and buttons, the
 * executable's name gives the caption, and the active modal window or the visible "mainWindow"
 * owns the box.
 */
#include "app/MessageBox.h"

#include "res/Strings.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace {

QString ApplicationTitle()
{
    const QString path = QCoreApplication::applicationFilePath();
    const QString title = QFileInfo(path).completeBaseName();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

// The window that owns a box: the active modal window, else the main window.
QWidget *Owner()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("mainWindow"))
            return w;
    return nullptr;
}

} // namespace

QMessageBox::StandardButton AfxMessageBox(const QString &text, unsigned type)
{
    QMessageBox::Icon icon = QMessageBox::Warning;
    // Only the stop icon gives Critical: 0x14 (MB_YESNO | MB_ICONSTOP) gives Critical with Yes and
    // No, while 0x30 stays Warning.
    if ((type & 0xF0) == MB_ICONSTOP)
        icon = QMessageBox::Critical;
    const QMessageBox::StandardButtons buttons =
        (type & 0x0F) == MB_YESNO ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    QMessageBox box(icon, ApplicationTitle(), text, buttons, Owner());
    // Markup in the text is shown as typed.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton AfxMessageBox(int stringId, unsigned type)
{
    return AfxMessageBox(QString::fromUtf8(pebble::LoadString(stringId)), type);
}
