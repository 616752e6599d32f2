#pragma once

// Whether the NVIDIA display driver is recent enough for NVENC, the GPU encoder that the
// short-video options offer: nvidia-smi's driver version against the minimum 522.25. The run is
// asynchronous (the window is never held up by the driver's tool) and limited to
// ZELVARO_NVIDIA_SMI_TIMEOUT_MS (default 10000); every failure counts as unsupported.

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QProcess;
class QTimer;

namespace nvenc {

inline constexpr const char *kMinDriver = "522.25";

enum class Outcome {
    Supported,
    NoVersion,  // nvidia-smi missing, failing, hanging or printing nothing
    TooOld,
    Unreadable, // the text is no dotted version
};

// The driver version in nvidia-smi's output: its first non-empty line (one line per GPU), trimmed.
QString versionText(const QString &output);
// "522.25" → {522, 25}; nullopt when a piece is not a decimal number.
std::optional<QList<qint64>> versionTuple(const QString &version);
Outcome judge(const QString &version, const QString &minimum = QLatin1String(kMinDriver));
// The development console's line for an outcome.
QString consoleLine(Outcome outcome, const QString &version, const QString &minimum = QLatin1String(kMinDriver));

} // namespace nvenc

// One run of `nvidia-smi --query-gpu=driver_version --format=csv,noheader`, found among the system
// programs only. `finished` comes once, on the owner's thread.
class NvencCheck : public QObject
{
    Q_OBJECT
public:
    explicit NvencCheck(QObject *parent = nullptr);
    ~NvencCheck() override;

    void start();

Q_SIGNALS:
    void finished(nvenc::Outcome outcome, const QString &version);

private:
    void done(const QString &output);

    QProcess *m_process = nullptr;
    QTimer *m_limit = nullptr;
    bool m_done = false;
};
