#include "res/Artwork.h"

#include <QGuiApplication>

QPixmap LoadArtwork(const QString &name)
{
    const bool dense = qApp->devicePixelRatio() >= 1.5;
    QPixmap pixmap(QStringLiteral(":/res/%1%2.png").arg(name, dense ? QStringLiteral("@2x") : QString()));
    if (dense && !pixmap.isNull())
        pixmap.setDevicePixelRatio(2.0);
    return pixmap;
}

QIcon LoadIcon(int iconId)
{
    switch (iconId) {
    case 128: {
        QIcon icon(QStringLiteral(":/res/app.png"));
        icon.addFile(QStringLiteral(":/res/app16.png"), QSize(16, 16));
        return icon;
    }
    case 131: return QIcon(QStringLiteral(":/res/white.png"));
    case 132: return QIcon(QStringLiteral(":/res/black.png"));
    case 134: return QIcon(QStringLiteral(":/res/clear.png"));
    case 137: return QIcon(QStringLiteral(":/res/send.png"));
    case 138: return QIcon(QStringLiteral(":/res/online.png"));
    case 140: return QIcon(QStringLiteral(":/res/offline.png"));
    default: return QIcon();
    }
}
