/*
 * Turns names and icon numbers into Qt images from the :/res resources, choosing a 2x artwork file
 * on dense screens.
 */
#include "res/Artwork.h"

#include "res/Icons.h"
#include <QGuiApplication>

QPixmap LoadArtwork(const QString &name)
{
    const bool dense = qApp->devicePixelRatio() >= 1.5;
    QPixmap pixmap(QStringLiteral(":/res/%1%2.png").arg(name, dense ? QStringLiteral("@2x") : QString()));
    // A missing 2x file stays null; no 1x file is tried in its place.
    if (dense && !pixmap.isNull())
        pixmap.setDevicePixelRatio(2.0);
    return pixmap;
}

using namespace pebble;

QIcon LoadIcon(int iconId)
{
    switch (iconId) {
    case IDI_APP: {
        QIcon icon(QStringLiteral(":/res/app.png"));
        // The 16x16 file is added for small sizes, beside the unsized main picture.
        icon.addFile(QStringLiteral(":/res/app16.png"), QSize(16, 16));
        return icon;
    }
    case IDI_WHITE: return QIcon(QStringLiteral(":/res/white.png"));
    case IDI_BLACK: return QIcon(QStringLiteral(":/res/black.png"));
    case IDI_CLEAR: return QIcon(QStringLiteral(":/res/clear.png"));
    case IDI_SEND: return QIcon(QStringLiteral(":/res/send.png"));
    case IDI_ONLINE: return QIcon(QStringLiteral(":/res/online.png"));
    case IDI_OFFLINE: return QIcon(QStringLiteral(":/res/offline.png"));
    default: return QIcon();
    }
}
