/*
 * Builds path strings, fits file names into the byte limit and deletes folder trees. The string
 * helpers stand alone. Deletion starts in delete_dir, which chooses by the type of the path
 * itself, goes through deleteTree, which recurses, and ends in removeEntry. One list of failures
 * is passed down that chain by reference, so an entry that resists is recorded and its neighbours
 * are still tried.
 */
#include "files/Paths.h"

#include "log/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <filesystem>
#include <system_error>
#include <vector>

QString joinPath(const QString &left, const QString &right)
{
    if (left.isEmpty())
        return right;
    if (left.endsWith(QLatin1Char('/')) || left.endsWith(QLatin1Char('\\')))
        return left + right;
    return left + QLatin1Char('/') + right;
}

QString fittedFileName(const QString &name, const QString &tail)
{
    // Room is counted in encoded bytes, not in characters: a tail of 30 ASCII characters leaves
    // 225 bytes for the name.
    const qsizetype room = kMaxFileNameBytes - QFile::encodeName(tail).size();
    if (room < 0 || QFile::encodeName(name).size() <= room)
        return name + tail;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    qsizetype fits = 0;
    // toNextBoundary answers -1 past the end, which stops the loop. Each prefix is measured whole:
    // with room for 4 bytes and a name of three 3-byte characters, the first prefix (3 bytes) fits
    // and the second (6) breaks off, so one character stays.
    for (qsizetype at = characters.toNextBoundary(); at > 0; at = characters.toNextBoundary()) {
        if (QFile::encodeName(name.left(at)).size() > room)
            break;
        fits = at;
    }
    return name.left(fits) + tail;
}

QString nearestExistingFolder(const QString &path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return QString();
    QString at = QDir::cleanPath(path);
    while (!QFileInfo(at).isDir()) {
        const QString up = QFileInfo(at).path();
        // The root is its own parent, so an unchanged path means there is nothing left to climb.
        if (up == at)
            return QString();
        at = up;
    }
    return at;
}

// Removes one entry; a failure is added to `left`.
static void removeEntry(const std::filesystem::path &p, QStringList &left)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // An entry that is already gone gives false without an error, so it counts as removed.
    fs::remove(p, ec);
    if (!ec)
        return;
    // Make it writable and try once more. Only the entry itself: never what a link points at, and
    // never the folder above (deleteTree has opened the folders of the tree; the one above the
    // tree is not ours to change).
    std::error_code ignore;
    if (!fs::is_symlink(fs::symlink_status(p, ignore)))
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ignore);
    fs::remove(p, ec);
    if (ec) {
        trace(QStringLiteral("删除失败：") + QString::fromStdString(p.string()) + QStringLiteral(" (")
              + QString::fromStdString(ec.message()) + QStringLiteral(")"));
        left << QString::fromStdString(p.string());
    }
}

static void deleteTree(const std::filesystem::path &dir, QStringList &left)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Listing a folder and unlinking its children need rights on the folder itself, so they are
    // added before it is opened.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    // The paths are gathered before anything is deleted, because it is unspecified whether an open
    // directory iterator still returns entries removed meanwhile.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    for (const fs::path &child : children) {
        std::error_code e;
        if (fs::is_directory(fs::symlink_status(child, e)))
            deleteTree(child, left);
        else
            removeEntry(child, left);
    }
    // Comes last because only an empty folder can be removed. When a child stays, this fails too
    // and the folder joins the list after it.
    removeEntry(dir, left);
}

QStringList delete_dir(const QString &path)
{
    QStringList left;
    std::error_code ec;
    const std::filesystem::path p(path.toStdString());
    // symlink_status looks at the entry itself, so a dangling link counts as existing and reaches
    // the link branch. An empty or absent path returns the same empty list as a complete deletion.
    if (path.isEmpty() || !std::filesystem::exists(std::filesystem::symlink_status(p, ec))) {
        trace(QStringLiteral("目录不存在：") + path);
        return left;
    }
    trace(QStringLiteral("正在强制删除：") + path);
    const std::filesystem::file_status status = std::filesystem::symlink_status(p, ec);
    if (std::filesystem::is_symlink(status)) {
        // A link is not the folder it names: neither it nor what it points at is ours to remove.
        trace(QStringLiteral("删除失败：") + path + QStringLiteral(" (a link, not a folder)"));
        left << path;
    } else if (std::filesystem::is_directory(status)) {
        deleteTree(p, left);
    } else {
        removeEntry(p, left);
    }
    trace(QStringLiteral("删除完成。"));
    return left;
}
