/*
 * Sorts files into audio and video and splits their names, working on the path text alone without
 * touching the disk.
 */
#include "files/MediaFiles.h"

#include <QStringList>

// Only "/" separates folders: a backslash is part of a name.
static QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The extension with its dot; leading dots of a name never start one.
static QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers a name with no dot (-1) and one whose only dot is its first character, such as
    // ".mp3".
    if (dot <= 0)
        return {};
    // The last dot counts only when something other than a dot comes before it: "..mp3" has no
    // extension, "..a.mp3" has ".mp3".
    for (qsizetype i = 0; i < dot; ++i)
        if (name.at(i) != QLatin1Char('.'))
            return name.mid(dot);
    return {};
}

QString get_file_type(const QString &file_path)
{
    static const QStringList audio{"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "alac",
                                   "aiff", "ape", "opus", "pcm", "ac3", "ra", "amr", "mka"};
    static const QStringList video{"mp4", "avi", "mkv", "mov", "flv", "wmv", "webm", "mpeg",
                                   "mpg", "3gp", "m4v"};
    QString ext = extensionOf(lastComponent(file_path)).toLower();
    // The lists hold extensions without dots. A name such as "a." yields just ".", which becomes
    // empty here and matches neither list.
    while (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    while (ext.endsWith(QLatin1Char('.')))
        ext.chop(1);
    if (audio.contains(ext))
        return QStringLiteral("Audio");
    if (video.contains(ext))
        return QStringLiteral("Video");
    return {};
}

JsonValue get_wav_info(const QString &file_path)
{
    const QString title = lastComponent(file_path);
    const QString ext = extensionOf(title);
    // Only the last extension is cut off: "a.b.wav" gives the name "a.b".
    return JsonValue::object({{QStringLiteral("path"), file_path},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("name"), title.left(title.size() - ext.size())}});
}
