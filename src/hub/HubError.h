#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace modelhub {

// Text that marks a stopped download job inside an error's text.
inline constexpr char kStopMarker[] = "SorvicDownloadTerminatedException";

// Failure of the model-hub download client. A stopped download ends with the kind Cancelled,
// whose text carries the stop marker; it is not a failure of the download itself.
class HubError : public std::exception
{
public:
    enum Kind {
        InvalidParameter,
        Value,
        NotExist,
        Request,
        Integrity,
        FileDownload,
        RetriesExhausted,
        MissingKey,
        Cancelled,
    };

    HubError(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    bool isCancelled() const { return m_kind == Cancelled; }
    const char *what() const noexcept override { return m_what.constData(); }
    static const char *kindName(Kind kind);

    static HubError cancelled(const QString &what);

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

// Text of any error, for messages and the stop-marker test.
QString errorText(const std::exception &e);

} // namespace modelhub
