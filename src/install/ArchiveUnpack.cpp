/*
 * Lists and extracts password-protected archives by running 7zz as a child process and reading its
 * text output. list turns the listing into entries and passes each block of fields to
 * entryRefusal, stopping at the first refusal. unpack calls list first and starts the extracting
 * run only when that succeeded, so the order of the two runs is what keeps a refused archive from
 * writing anything. Both go through run7z, which feeds the password, collects the output and polls
 * for cancellation.
 */
#include "install/ArchiveUnpack.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace archive {

namespace {

// Outcome of one 7zz run. exitCode stays -1 when the program did not start, crashed or was
// cancelled, so a test for non-zero covers those cases too.
struct Run
{
    bool started = false;
    bool cancelled = false;
    int exitCode = -1;
    QByteArray out;
};

// Runs 7zz with `args`, the password on its standard input.
Run run7z(const QString &program, const QStringList &args, const QString &password, const std::function<bool()> &cancelled)
{
    Run r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The C locale keeps messages in English, which tail and wrongPassword search for, and UTF-8
    // is how the output is decoded.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    // Error text arrives on the same channel as the listing, so r.out holds everything the failure
    // checks need.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // What it unpacks lands in the program's own folders: the user's alone.
    p.setChildProcessModifier(platform::makeFilesPrivate);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return r;
    r.started = true;
    // The newline completes the password line. Closing the channel gives 7zz an end of input, so a
    // further prompt cannot leave it waiting.
    p.write(password.toUtf8() + '\n');
    p.closeWriteChannel();
    // Each 50 ms turn drains the output and asks for cancellation. waitForFinished also returns
    // false for a process that has already ended, so the state check is needed to leave the loop.
    while (!p.waitForFinished(50)) {
        r.out += p.readAll();
        if (p.state() == QProcess::NotRunning)
            break;
        if (cancelled && cancelled()) {
            p.kill();
            p.waitForFinished(5000);
            r.cancelled = true;
            return r;
        }
    }
    // Picks up output that arrived between the last turn and the exit.
    r.out += p.readAll();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QString program()
{
    return QStandardPaths::findExecutable(QStringLiteral("7zz"));
}

// The last lines of 7zz's output that tell what went wrong.
QString tail(const QByteArray &out)
{
    QStringList lines;
    for (const QByteArray &l : out.split('\n')) {
        const QString t = QString::fromUtf8(l).trimmed();
        // "rror" catches "Error" and "error" with one test. If no line qualifies, the last 300
        // bytes stand in.
        if (t.startsWith(QLatin1String("ERROR")) || t.contains(QLatin1String("rror")) || t.contains(QLatin1String("Wrong password")))
            lines << t;
    }
    return lines.isEmpty() ? QString::fromUtf8(out.right(300)).trimmed() : lines.join(QLatin1String("; "));
}

bool wrongPassword(const QByteArray &out)
{
    return out.contains("Wrong password") || out.contains("Can not open encrypted archive")
           || out.contains("Cannot open encrypted archive");
}

Result failed(Result::Failure kind, const QString &error)
{
    Result r;
    r.failure = kind;
    r.error = error;
    return r;
}

} // namespace

QString entryRefusal(const QList<QPair<QString, QString>> &fields)
{
    QString path;
    bool hasPath = false;
    for (const auto &[key, value] : fields) {
        if (key == QLatin1String("Path")) {
            path = value;
            hasPath = true;
        } else if ((key == QLatin1String("Symbolic Link") || key == QLatin1String("Hard Link") || key == QLatin1String("Link"))
                   && !value.isEmpty()) {
            return QStringLiteral("a link");
        } else if (key == QLatin1String("Attributes")) {
            // "A -rw-r--r--": Windows letters, then the POSIX mode; "L" is a reparse point (a
            // Windows link), "d" a device.
            const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Only the first group is searched, and case matters: "D" for a folder passes, while
            // "L" and "d" are refused.
            if (!parts.isEmpty() && (parts.first().contains(QLatin1Char('L')) || parts.first().contains(QLatin1Char('d'))))
                return QStringLiteral("a link or a device");
            // A ten-character group is read as a POSIX mode. "-rw-r--r--" and "drwxr-xr-x" pass;
            // "lrwxrwxrwx" is refused for its leading "l".
            for (const QString &p : parts)
                if (p.size() == 10 && p.at(0) != QLatin1Char('-') && p.at(0) != QLatin1Char('d'))
                    return QStringLiteral("neither a file nor a folder");
        }
    }
    if (!hasPath || path.isEmpty())
        return QStringLiteral("an entry without a path");
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || (path.size() >= 2 && path.at(1) == QLatin1Char(':')))
        return QStringLiteral("an absolute path");
    // Split at both separators, so "a\..\b" is caught like "a/../b". Only a whole part counts:
    // "a..b" is an ordinary name.
    for (const QString &part : path.split(QRegularExpression(QStringLiteral("[/\\\\]"))))
        if (part == QLatin1String(".."))
            return QStringLiteral("a path that leaves the folder");
    return QString();
}

Result list(const QString &archive, const QString &password, const std::function<bool()> &cancelled)
{
    const QString sevenZip = program();
    if (sevenZip.isEmpty())
        return failed(Result::Failure::ToolMissing, QStringLiteral("7zz is not installed"));
    if (!QFileInfo(archive).isFile())
        return failed(Result::Failure::Damaged, QStringLiteral("no archive at %1").arg(archive));
    // "--" ends the switches, so an archive whose name begins with "-" is not read as an option.
    const Run r = run7z(sevenZip, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-bd"),
                                   QStringLiteral("-sccUTF-8"), QStringLiteral("--"), archive},
                        password, cancelled);
    // Tested first because a cancelled run also has exit code -1 and would otherwise be reported
    // as damaged.
    if (r.cancelled)
        return failed(Result::Failure::Cancelled, QStringLiteral("cancelled"));
    if (!r.started)
        return failed(Result::Failure::ToolMissing, QStringLiteral("7zz did not start"));
    if (r.exitCode != 0)
        return failed(wrongPassword(r.out) ? Result::Failure::WrongPassword : Result::Failure::Damaged, tail(r.out));

    // The entries follow the line of dashes, one block of "Key = value" lines each.
    Result result;
    const QList<QByteArray> lines = r.out.split('\n');
    int i = 0;
    // Skips the header, where 7zz prints a "Path" line for the archive itself that must not be
    // taken for an entry.
    while (i < lines.size() && lines.at(i).trimmed() != "----------")
        ++i;
    QList<QPair<QString, QString>> block;
    // Finishes one entry: checks the collected fields, then appends the entry or records the
    // refusal and returns false. An empty block is fine, so several blank lines in a row do no
    // harm. Either "Folder = +" or attributes beginning with "D" make it a folder.
    auto close = [&]() -> bool {
        if (block.isEmpty())
            return true;
        const QString refusal = entryRefusal(block);
        QString path;
        bool folder = false;
        for (const auto &[k, v] : block) {
            if (k == QLatin1String("Path"))
                path = v;
            else if (k == QLatin1String("Folder"))
                folder = v == QLatin1String("+");
            else if (k == QLatin1String("Attributes"))
                folder = folder || v.startsWith(QLatin1Char('D'));
        }
        block.clear();
        if (!refusal.isEmpty()) {
            result.failure = Result::Failure::Unsafe;
            result.error = QStringLiteral("%1 (%2)").arg(refusal, path);
            return false;
        }
        result.entries.append({path, folder});
        return true;
    };
    for (++i; i < lines.size(); ++i) {
        QString line = QString::fromUtf8(lines.at(i));
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty()) {
            if (!close())
                return result;
            continue;
        }
        // Splits at the first " = ", so a value may contain the same text: "Path = a = b.txt"
        // gives the key "Path" and the value "a = b.txt".
        const qsizetype eq = line.indexOf(QLatin1String(" = "));
        if (eq <= 0) {
            // A field with no value may end in " =" without the last space; "Comment =" gives the
            // key "Comment" and an empty value.
            if (line.endsWith(QLatin1String(" =")) && !line.contains(QLatin1String(" = "))) {
                block.append({line.left(line.size() - 2), QString()});
                continue;
            }
            // A name with a line break in it cannot be told from the listing: refused.
            result.failure = Result::Failure::Unsafe;
            result.error = QStringLiteral("an entry name that cannot be read");
            return result;
        }
        block.append({line.left(eq), line.mid(eq + 3)});
    }
    // The last block may have no blank line after it. Its return value is not needed, as a refusal
    // is already stored in result.
    close();
    return result;
}

Result unpack(const QString &archive, const QString &password, const QString &target, const std::function<bool()> &cancelled)
{
    Result listed = list(archive, password, cancelled);
    if (!listed.ok())
        return listed;
    if (!platform::makeFolders(target))
        return failed(Result::Failure::Damaged, QStringLiteral("cannot create %1").arg(target));
    // "-y" answers prompts and "-aoa" overwrites existing files, so the run does not wait for a
    // reply. The target is joined to "-o" without a space, as 7zz expects. After a cancel or
    // failure, files already extracted stay in target.
    const Run r = run7z(program(), {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-aoa"), QStringLiteral("-bd"),
                                    QStringLiteral("-sccUTF-8"), QStringLiteral("-o") + target, QStringLiteral("--"), archive},
                        password, cancelled);
    if (r.cancelled)
        return failed(Result::Failure::Cancelled, QStringLiteral("cancelled"));
    if (!r.started || r.exitCode != 0)
        return failed(wrongPassword(r.out) ? Result::Failure::WrongPassword : Result::Failure::Damaged, tail(r.out));
    // The entries come from the listing made before extraction, not from a fresh look at the
    // target.
    return listed;
}

} // namespace archive
