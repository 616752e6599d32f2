/*
 * Builds the client's one exception type and the texts that go with its kinds.
 */
#include "hub/HubError.h"

namespace modelhub {

// The UTF-8 copy is kept as a member because what() returns a pointer into it, which must live as
// long as the error.
HubError::HubError(Kind kind, const QString &message)
    : m_kind(kind), m_message(message), m_what(message.toUtf8())
{
}

const char *HubError::kindName(Kind kind)
{
    switch (kind) {
    case InvalidParameter: return "InvalidParameter";
    case Value: return "ValueError";
    case NotExist: return "NotExistError";
    case Request: return "RequestError";
    case Integrity: return "FileIntegrityError";
    case FileDownload: return "FileDownloadError";
    case RetriesExhausted: return "MaxRetryError";
    case MissingKey: return "KeyError";
    case Cancelled: return "Cancelled";
    }
    return "HubError";
}

HubError HubError::cancelled(const QString &what)
{
    // The marker is part of the text, so a stop can still be recognised where only what() is at
    // hand.
    return HubError(Cancelled, QStringLiteral("%1: %2 stopped").arg(QLatin1String(kStopMarker), what));
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace modelhub
