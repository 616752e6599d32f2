#pragma once

// Path helpers: joining path parts, the nearest folder of a path that exists, and deleting a file
// or a folder tree.

#include <QString>
#include <QStringList>

// Joins two path parts with one "/" unless the left part already ends in a separator.
QString joinPath(const QString &left, const QString &right);

// `path` when it is a folder, else its nearest ancestor that is one (a file or a dangling link on
// the way is passed over); empty for an empty or a relative path. Where a folder chooser starts
// for a folder not made yet.
QString nearestExistingFolder(const QString &path);

// Removes `path` with everything below it (links below it are removed, never followed); an entry
// that cannot be removed is made writable and tried once more. A `path` that is itself a link is
// left as it is, with what it points at. Returns the entries that stay.
QStringList delete_dir(const QString &path);
