#pragma once

#include <QDialog>

// The usage and version dialog: what the three icon buttons do, and the credit lines.
class CUsageDialog final : public QDialog {
    Q_OBJECT
public:
    explicit CUsageDialog(QWidget *parent = nullptr);
};
