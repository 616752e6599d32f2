/*
 * Runs nvidia-smi without blocking, takes the first non-empty line of its output as the driver
 * version and compares that with a minimum. `start` arranges three ways for the run to end: the
 * process finishes, fails to start, or hits the time limit. These, and the case of no tool, meet
 * in `done`, where the first to arrive is judged and emitted and later ones are dropped. An object
 * serves one run, as nothing clears `m_done`.
 */
#include "device/NvencCheck.h"

#include "net/NetConfig.h"
#include "platform/Platform.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace nvenc {

QString versionText(const QString &output)
{
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

std::optional<QList<qint64>> versionTuple(const QString &version)
{
    // At most 18 digits keeps each piece within qint64, so toLongLong cannot overflow. An empty
    // piece, as at the end of "522.", fails the match.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,18}$"));
    QList<qint64> parts;
    for (const QString &piece : version.split(QLatin1Char('.'))) {
        if (!number.match(piece).hasMatch())
            return std::nullopt;
        parts << piece.toLongLong();
    }
    return parts;
}

// Compares numbers, not text: against 522.25, the version 522.6 gives {522, 6} and is too old,
// while 522.25.1 and 530 pass. A bare 522 is too old, being only the start of the minimum.
Outcome judge(const QString &version, const QString &minimum)
{
    if (version.isEmpty())
        return Outcome::NoVersion;
    const std::optional<QList<qint64>> have = versionTuple(version), need = versionTuple(minimum);
    if (!have || !need)
        return Outcome::Unreadable;
    // Element by element; a sequence that is the start of the other is the smaller.
    return std::lexicographical_compare(have->begin(), have->end(), need->begin(), need->end()) ? Outcome::TooOld
                                                                                                  : Outcome::Supported;
}

QString consoleLine(Outcome outcome, const QString &version, const QString &minimum)
{
    switch (outcome) {
    case Outcome::Supported:
        return QStringLiteral("NVIDIA 驱动 OK（") + version + QStringLiteral("）");
    case Outcome::NoVersion:
        return QStringLiteral("未检测到 NVIDIA 驱动或未安装显卡驱动");
    case Outcome::TooOld:
        return QStringLiteral("当前驱动版本 ") + version + QStringLiteral(" < NVENC 最低要求 ") + minimum;
    case Outcome::Unreadable:
        break;
    }
    return QStringLiteral("获取驱动出错，系统没有驱动 invalid version: ") + version;
}

} // namespace nvenc

NvencCheck::NvencCheck(QObject *parent) : QObject(parent) {}

NvencCheck::~NvencCheck()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void NvencCheck::start()
{
    const QString tool = platform::systemProgram(QStringLiteral("nvidia-smi"));
    if (tool.isEmpty()) {
        // Reported from the event loop, as a run would be.
        QTimer::singleShot(0, this, [this] { done(QString()); });
        return;
    }
    m_process = new QProcess(this);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    // `kill` does not wait for the process to end, so its own `finished` signal can only come
    // later, and `done` then ignores it.
    connect(m_limit, &QTimer::timeout, this, [this] {
        m_process->kill();
        done(QString());
    });
    connect(m_process, &QProcess::finished, this,
            [this] { done(QString::fromUtf8(m_process->readAllStandardOutput())); });
    // A process that fails to start emits no `finished`, so it is reported here. A crash does emit
    // it and is left to that handler.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            done(QString());
    });
    m_limit->start(intervalFromEnv("ZELVARO_NVIDIA_SMI_TIMEOUT_MS", 10000));
    m_process->start(tool, {QStringLiteral("--query-gpu=driver_version"), QStringLiteral("--format=csv,noheader")});
}

void NvencCheck::done(const QString &output)
{
    if (m_done)
        return;
    m_done = true;
    if (m_limit)
        m_limit->stop();
    const QString version = nvenc::versionText(output);
    Q_EMIT finished(nvenc::judge(version), version);
}
