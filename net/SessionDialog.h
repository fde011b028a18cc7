#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QLineEdit;
class QCheckBox;

// Asks for the session's display name, port and no-routing choice. The caller presets the
// members, runs it and reads them back when it ended with Accepted.
class CSessionDialog final : public QDialog {
    Q_OBJECT
public:
    explicit CSessionDialog(QWidget *parent = nullptr);

    int exec() override; // fills the fields from the members first

    std::uint32_t m_nPort = 0;
    std::string m_strName; // code page 932
    int m_bNoRoute = 0;

    QLineEdit *PortEdit() const { return m_port; }
    QLineEdit *NameEdit() const { return m_name; }
    QCheckBox *NoRouteBox() const { return m_noRoute; }

public slots:
    void accept() override; // validation in exchange order

private:
    QLineEdit *m_port;
    QLineEdit *m_name;
    QCheckBox *m_noRoute;
};
