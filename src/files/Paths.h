#pragma once

// Path helpers: joining path parts and deleting a file or a folder tree.

#include <QString>

// Joins two path parts with one "/" unless the left part already ends in a separator.
QString joinPath(const QString &left, const QString &right);

void delete_dir(const QString &path);
