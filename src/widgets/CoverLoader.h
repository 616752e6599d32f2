#pragma once

// Cover pictures of the record and clip cards: decoded at the size they are shown, in the screen's
// device pixels (never whole and then scaled), corners rounded, off the GUI thread. A path with
// nothing readable at it gives the error picture instead.

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

namespace cover {

// The largest size with the aspect ratio of `source` that fits inside `box`.
QSize fittedSize(const QSize &source, const QSize &box);

// A copy of `image` whose corners outside a rounded rectangle of `radius` (in the image's
// pixels) are transparent.
QImage rounded(const QImage &image, qreal radius);

// The picture at `path` fitted into `box` and rounded by `radius`, both in logical pixels, made
// at the device pixel ratio `ratio`: its pixels fill box x ratio, and it shows at the box's size.
// The error picture (fitted the same way) when nothing exists there or it does not read as a
// picture, with `fellBack` set. Any thread.
QImage load(const QString &path, const QSize &box, int radius, qreal ratio = 1, bool *fellBack = nullptr);

// load() on a worker thread; `done` runs on the GUI thread, unless `context` is gone by then.
void loadAsync(const QString &path, const QSize &box, int radius, qreal ratio, QObject *context,
               std::function<void(const QImage &image)> done);

} // namespace cover
