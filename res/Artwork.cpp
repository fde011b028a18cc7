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
