#pragma once

#include <QMessageBox>
#include <QString>

// Message box types, as the program's texts are specified with them.
enum MessageBoxType : unsigned {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONEXCLAMATION = 0x30,
};

// Shows `text` modally and returns the button pressed (QMessageBox::Ok, Yes or No). The
// caption is the application title (the executable's name); a type that names no icon gets
// the exclamation icon; the main window, when there is one, owns the box.
QMessageBox::StandardButton AfxMessageBox(const QString &text, unsigned type = MB_OK);

// The same for a string of the string table.
QMessageBox::StandardButton AfxMessageBox(int stringId, unsigned type = MB_OK);
