/*
 * Checks or makes the folders for results through the platform layer and turns its verdicts into
 * messages for the user, where an empty text means the folder can be used. Paths are made absolute
 * first, so relative ones follow the current directory. Another pair of functions builds and
 * recognises the name a file carries until it is whole; a change to the prefix in one must be made
 * in the other.
 */
#include "files/OutputFolders.h"

#include "files/Paths.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

namespace {

QString words(const platform::FolderWay &way)
{
    using Problem = platform::FolderWay::Problem;
    const QString at = QDir::toNativeSeparators(way.at);
    switch (way.problem) {
    case Problem::None:
        return {};
    case Problem::Missing:
        return QStringLiteral("输出目录不存在：%1").arg(at);
    case Problem::NotFolder:
        return QStringLiteral("输出目录不能使用：%1 不是文件夹。请更改输出目录后重试。").arg(at);
    case Problem::Foreign:
        return QStringLiteral("输出目录不能使用：%1 属于其他账户。请更改输出目录后重试。").arg(at);
    case Problem::ForeignLink:
        return QStringLiteral("输出目录不能使用：%1 是其他账户的链接。请更改输出目录后重试。").arg(at);
    case Problem::OpenToOthers:
        return QStringLiteral("输出目录不能使用：其他账户可以更改 %1。请更改输出目录后重试。").arg(at);
    case Problem::Failed:
        // Leaves the switch for the message below, the one that carries the system's error text.
        break;
    }
    return QStringLiteral("无法创建输出目录 %1（%2），请检查磁盘与写入权限，或更改输出目录后重试。")
        .arg(at, QString::fromLocal8Bit(std::strerror(way.systemError)));
}

} // namespace

QString freshNameFor(const QString &final, quint64 n)
{
    const QFileInfo info(final);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // For n = 255 this is ".00000000000000ff.": 18 characters whatever `n` is, a length that
    // isFreshNameOf relies on.
    const QString head = QStringLiteral(".%1.").arg(n, 16, 16, QLatin1Char('0'));
    return QDir(info.path()).filePath(fittedFileName(head + info.completeBaseName(), suffix));
}

bool isFreshNameOf(const QString &name, const QString &final)
{
    static const QRegularExpression head(QStringLiteral("^\\.[0-9a-f]{16}\\."));
    const QFileInfo info(final);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // The size test keeps the dot that ends the prefix from also serving as the suffix's dot: for
    // "x.gz", a prefix followed by just "gz" has 20 characters, fewer than 18 + 3, and is refused.
    if (!head.match(name).hasMatch() || !name.endsWith(suffix) || name.size() < 18 + suffix.size())
        return false;
    const QString base = name.mid(18, name.size() - 18 - suffix.size());
    // The whole name, or its start where the whole did not fit.
    return base == info.completeBaseName() || (!base.isEmpty() && info.completeBaseName().startsWith(base));
}

QString prepareOutputFolder(const QString &folder, QStringList *made)
{
    return words(platform::makeOutputFolder(QFileInfo(folder).absoluteFilePath(), made));
}

QString outputFolderProblem(const QString &folder)
{
    return words(platform::checkOutputFolder(QFileInfo(folder).absoluteFilePath()));
}

QString outputPlaceProblem(const QString &folder)
{
    const QFileInfo info(folder);
    // `exists` follows links, so a link whose target is missing needs `isSymLink` to be checked as
    // something already there, not as a folder still to be made.
    return info.exists() || info.isSymLink() ? outputFolderProblem(folder) : outputRootProblem(folder);
}

QString outputRootProblem(const QString &root)
{
    // One not made yet: the folder it would be made in.
    const QString there = nearestExistingFolder(QDir::cleanPath(QFileInfo(root).absoluteFilePath()));
    return words(platform::checkOutputFolder(there.isEmpty() ? root : there, true));
}
