#pragma once

#include <QImage>
#include <QPixmap>

// Pictures compiled in as plain pixels (":/pixels/<name>", drawn at build time): copied into an
// image instead of decoded, so a start that shows them loads no image plugin. A null image when
// the name is unknown or its data are not such pixels.
QImage compiledPixels(const QString &name);
QPixmap compiledPicture(const QString &name);
