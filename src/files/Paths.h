#pragma once

// Path helpers: joining path parts and deleting a file or a folder tree.

#include <QString>
#include <QStringList>

// Joins two path parts with one "/" unless the left part already ends in a separator.
QString joinPath(const QString &left, const QString &right);

// Removes `path` with everything below it (links are removed, never followed); an entry that
// cannot be removed is made writable and tried once more. Returns the entries that stay.
QStringList delete_dir(const QString &path);
