/*
 * Builds and runs the session settings dialog. The constructor lays out the name field, the port
 * field, the no-routing box, their labels and two buttons at fixed dialog-unit positions. Each
 * exec copies the public members into the fields. Accept checks the port text, then the name's
 * code page 932 byte length, and writes the fields back to the members only when every check
 * passes; on a failed check the members stay as they were and the offending field gets focus back.
 */
#include "net/SessionDialog.h"

#include "app/Cp932Edit.h"
#include "app/Cp932Validator.h"
#include "app/LoginName.h"
#include "app/MessageBox.h"
#include "net/SessionFields.h"
#include "res/DialogTemplate.h"
#include "res/Icons.h"
#include "res/Strings.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace pebble;

namespace {

// The port field takes typed digits only, as a number field does; pasted text is checked on OK.
class DigitsOnlyFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    // A key press is swallowed only when it types exactly one printable non-digit without Ctrl,
    // Alt or Meta. Backspace, arrows, Tab, shortcuts such as Ctrl+V and keys giving no text or
    // several characters all reach the field, which is why pasted text needs the check in accept.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QString text = key->text();
            const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            const QChar c = text.size() == 1 ? text.at(0) : QChar();
            if (!shortcut && c.isPrint() && !(c >= u'0' && c <= u'9'))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Shows a validation message and hands the field back to the user with its text selected.
void Reject(QLineEdit *field, const QString &message)
{
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

} // namespace

CSessionDialog::CSessionDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("sessionDialog"));
    setWindowTitle(QStringLiteral("Session"));
    setWindowFlags(TemplateWindowFlags(Qt::Dialog));
    setFixedSize(DuSize(119, 105));

    // Template order, which is also the tab order.
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setGeometry(DuRect(5, 47, 40, 12));
    m_port->setAlignment(Qt::AlignRight);
    // The filter is parented to the field, so it is deleted with it.
    m_port->installEventFilter(new DigitsOnlyFilter(m_port));

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(DuRect(5, 81, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSessionDialog::accept);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(DuRect(60, 81, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    StaticText(this, QStringLiteral("ﾎﾟｰﾄ番号(1500-2000)"), DuRect(5, 35, 75, 8), Qt::AlignLeft | Qt::AlignTop);

    m_name = new Cp932Edit(static_cast<int>(kMaxNameBytes), this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setGeometry(DuRect(5, 17, 75, 12));

    StaticText(this, QStringLiteral("名前(MAX6文字)"), DuRect(5, 5, 75, 8), Qt::AlignLeft | Qt::AlignTop);

    m_noRoute = new QCheckBox(QStringLiteral("ﾙｰﾃｨﾝｸﾞしない"), this);
    m_noRoute->setObjectName(QStringLiteral("noRoute"));
    m_noRoute->setGeometry(DuRect(5, 65, 75, 10));

    StaticIcon(this, IDI_ONLINE, DuRect(90, 5, 20, 20));
}

int CSessionDialog::exec()
{
    // Fields are refilled from the members on every run, so a dialog run again after a rejected
    // run shows the members, not what was typed before.
    m_port->setText(QString::number(m_nPort));
    m_name->setText(FromCp932(m_strName));
    // Only exactly 1 checks the box; any other value shows it unchecked.
    m_noRoute->setChecked(m_bNoRoute == 1);
    m_port->setFocus(Qt::OtherFocusReason);
    m_port->selectAll();
    return QDialog::exec();
}

void CSessionDialog::accept()
{
    std::uint32_t port = 0;
    // The port is checked before the name, so with both wrong only the port message appears.
    switch (CheckPortText(m_port->text().toStdString(), port)) {
    case PortCheck::NotANumber: Reject(m_port, QString::fromUtf8(LoadString(IDS_NOT_AN_INTEGER))); return;
    case PortCheck::OutOfRange:
        Reject(m_port,
               QString::fromUtf8(LoadString(IDS_BAD_RANGE)).arg(QString::number(kMinPort), QString::number(kMaxPort)));
        return;
    case PortCheck::Ok: break;
    }
    // The length limit counts code page 932 bytes after lossy conversion: six half-width
    // characters fit, but a seventh, or a fourth full-width one, does not.
    const std::string name = ToCp932Lossy(m_name->text()).toStdString();
    if (!NameFits(name)) {
        Reject(m_name, QString::fromUtf8(LoadString(IDS_BAD_TEXT_LENGTH)).arg(QString::number(kMaxNameBytes)));
        return;
    }
    const int noRoute = m_noRoute->isChecked() ? 1 : 0;
    // An empty name keeps the dialog open without a word.
    if (name.empty())
        return;
    // Nothing is stored before every check has passed, so a caller that sees Rejected still finds
    // its own presets.
    m_nPort = port;
    m_strName = name;
    m_bNoRoute = noRoute;
    QDialog::accept();
}
