#pragma once

// Path helpers: joining path parts, the nearest folder of a path that exists, file names that fit
// the file system, and deleting a file or a folder tree.

#include <QString>
#include <QStringList>

// Joins two path parts with one "/" unless the left part already ends in a separator.
QString joinPath(const QString &left, const QString &right);

// The most bytes a file name may take (Linux file systems, in the file name encoding, UTF-8).
inline constexpr qsizetype kMaxFileNameBytes = 255;

// `name` followed by `tail` (`<video>_视频提取音频文件_<t>.wav`, `<video>_3.mp4`), where `name`
// comes from a user's file and `tail` is ours: when the whole would pass kMaxFileNameBytes, `name`
// loses characters at its end, whole characters as the user sees them (never part of a UTF-8
// sequence or of a surrogate pair, never a mark without its letter), until it fits. A `tail` that
// alone does not fit leaves `name` whole: nothing would fit.
QString fittedFileName(const QString &name, const QString &tail);

// `path` when it is a folder, else its nearest ancestor that is one (a file or a dangling link on
// the way is passed over); empty for an empty or a relative path. Where a folder chooser starts
// for a folder not made yet.
QString nearestExistingFolder(const QString &path);

// Removes `path` with everything below it (links below it are removed, never followed); an entry
// that cannot be removed is made writable and tried once more. A `path` that is itself a link is
// left as it is, with what it points at. Returns the entries that stay.
QStringList delete_dir(const QString &path);
