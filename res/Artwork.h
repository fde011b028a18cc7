#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// A picture of the program's artwork by name ("board", "stones", "logo"). On screens with a
// device pixel ratio of about 2 or more it is the one drawn at twice the resolution; otherwise
// the 1x picture, to be shown pixel for pixel.
QPixmap LoadArtwork(const QString &name);

// The icon of a resource number (pebble::IconId, res/Icons.h); a null icon for any other.
QIcon LoadIcon(int iconId);
