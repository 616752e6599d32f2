// Stands in for ZelvaroApp (and for an old client that is waited for) in the launcher tests.
//
//   fakeclient [args...]          as the client: reports how it was started, then lives until
//                                 FAKE_CLIENT_RELEASE names an existing file (or at once without it)
//   fakeclient --old <end> [<release>]
//                                 as an old client: lives until the file <release> exists (ends at
//                                 once without it), writes its end time to <end>, ends
//   fakeclient --message-box <caption> <text>
//                                 as the client showing the launcher's box: appends the record the
//                                 system box writes to ZELVARO_MSGBOX_LOG, ends with 0

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include <unistd.h>

namespace {

void writeAtomically(const QString &path, const QByteArray &data)
{
    QFile f(path + QStringLiteral(".part"));
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size()) {
        f.close();
        QFile::rename(f.fileName(), path);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "--old") {
        while (argc == 4 && !QFile::exists(QString::fromLocal8Bit(argv[3])))
            QThread::msleep(5);
        writeAtomically(QString::fromLocal8Bit(argv[2]),
                        QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
        return 0;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--message-box") {
        QFile log(qEnvironmentVariable("ZELVARO_MSGBOX_LOG"));
        if (!log.open(QIODevice::Append))
            return 1;
        log.write(QByteArray(argv[2]) + '\n' + QByteArray(argv[3]) + "\n\x1e\n");
        return 0;
    }

    const QString report = qEnvironmentVariable("FAKE_CLIENT_REPORT");
    if (!report.isEmpty()) {
        QByteArray text;
        text += "pid=" + QByteArray::number(qint64(::getpid())) + '\n';
        text += "started=" + QByteArray::number(startedMs) + '\n';
        text += "cwd=" + QDir::currentPath().toUtf8() + '\n';
        text += "ppid=" + QByteArray::number(qint64(::getppid())) + '\n';
        text += "sid=" + QByteArray::number(qint64(::getsid(0))) + '\n';
        char target[256];
        const ssize_t n = ::readlink("/proc/self/fd/0", target, sizeof target);
        text += "stdin=" + QByteArray(target, n > 0 ? int(n) : 0) + '\n';
        text += "program=" + QByteArray(argv[0]) + '\n';
        text += "argc=" + QByteArray::number(argc - 1) + '\n';
        for (int i = 1; i < argc; ++i)
            text += "arg=" + QByteArray(argv[i]) + '\n';
        writeAtomically(report, text);
    }
    const QString release = qEnvironmentVariable("FAKE_CLIENT_RELEASE");
    while (!release.isEmpty() && !QFile::exists(release))
        QThread::msleep(10);
    return 7; // the launcher's own exit code must not depend on the client's
}
