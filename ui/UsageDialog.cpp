/*
 * Builds the fixed-size usage and version dialog: two credit lines, an OK button, and three rows
 * that each pair a framed icon with a wrapped explanation from the string table, all inside a
 * group box. Every control is placed in dialog units through DuRect. The group box is created last
 * and then lowered so it stays behind the rows.
 */
#include "ui/UsageDialog.h"

#include "res/Artwork.h"
#include "res/DialogTemplate.h"
#include "res/Icons.h"
#include "res/Strings.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// An icon in a raised frame.
QLabel *FramedIcon(QWidget *parent, int iconId, QRect rect)
{
    QLabel *label = StaticIcon(parent, iconId, rect);
    // Panel with Raised and a 2 pixel line draws the raised border around the icon that StaticIcon
    // placed.
    label->setFrameStyle(QFrame::Panel | QFrame::Raised);
    label->setLineWidth(2);
    return label;
}

} // namespace

CUsageDialog::CUsageDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("usageDialog"));
    setWindowTitle(QStringLiteral("Version Info..."));
    setWindowFlags(TemplateWindowFlags(Qt::Dialog));
    setFixedSize(DuSize(170, 169));

    // Template order is the z-order: the group box is last, so it stands behind the rest.
    StaticText(this, QStringLiteral("Pebblecast 1.0 - a shared stone board for the LAN"), DuRect(5, 125, 160, 8),
               Qt::AlignHCenter | Qt::AlignTop);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(DuRect(105, 150, 60, 15));
    // As the default button, OK is pressed by Enter; clicking it accepts and closes the dialog.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    StaticText(this, QStringLiteral("Free software by the Pebblecast developers"), DuRect(5, 135, 160, 8),
               Qt::AlignHCenter | Qt::AlignTop);
    QLabel *pictures[] = {
        FramedIcon(this, pebble::IDI_WHITE, DuRect(20, 25, 22, 25)),
        FramedIcon(this, pebble::IDI_CLEAR, DuRect(20, 55, 22, 25)),
        FramedIcon(this, pebble::IDI_ONLINE, DuRect(20, 85, 22, 25)),
    };
    const auto text = [this](int id, QRect rect) {
        return StaticText(this, QString::fromUtf8(pebble::LoadString(id)), rect, Qt::AlignLeft | Qt::AlignTop);
    };
    QLabel *texts[] = {
        text(pebble::IDS_USAGE_COLOR, DuRect(60, 25, 95, 25)),
        text(pebble::IDS_USAGE_CLEAR, DuRect(60, 55, 95, 25)),
        text(pebble::IDS_USAGE_CONNECT, DuRect(60, 85, 95, 25)),
    };
    // Each picture is named after what it shows and labelled by the explanation beside it.
    const int pictureNames[] = {pebble::IDS_USAGE_COLOR_PICTURE, pebble::IDS_USAGE_CLEAR_PICTURE,
                                pebble::IDS_USAGE_CONNECT_PICTURE};
    // Three matches the length of all three arrays; row i pairs pictures[i], texts[i] and
    // pictureNames[i].
    for (int i = 0; i < 3; ++i) {
        pictures[i]->setAccessibleName(QString::fromUtf8(pebble::LoadString(pictureNames[i])));
        texts[i]->setWordWrap(true);
        texts[i]->setBuddy(pictures[i]);
    }
    auto *group = new QGroupBox(QStringLiteral("使用方法"), this);
    group->setGeometry(DuRect(5, 5, 160, 115));
    // Created last, the box would otherwise sit on top of the icons and texts it encloses.
    group->lower();
    ok->setFocus();
}
