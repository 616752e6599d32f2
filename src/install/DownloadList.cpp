/*
 * Turns the service's JSON answer into a typed download list, or refuses it with a reason.
 * parseDownloadList checks the envelope first, then takes the package code from the second item,
 * then validates every item with the helpers for ids, paths and numbers. One bad item refuses the
 * whole list, so a caller gets either a complete list or none.
 */
#include "install/DownloadList.h"

#include "net/getajaxInfo.h"

#include <QRegularExpression>

namespace {

// owner/name, each part of letters, digits, "_", "-" and ".", neither "." nor "..".
bool validRepoId(const QString &id)
{
    static const QRegularExpression form(QStringLiteral("^([A-Za-z0-9_.-]+)/([A-Za-z0-9_.-]+)$"));
    const QRegularExpressionMatch m = form.match(id);
    if (!m.hasMatch())
        return false;
    // The pattern allows dots, so "../name" would pass it; each captured part is therefore
    // compared with "." and ".." separately.
    for (int i = 1; i <= 2; ++i)
        if (m.captured(i) == QLatin1String(".") || m.captured(i) == QLatin1String(".."))
            return false;
    return true;
}

// A relative "/"-separated path that stays inside its folder.
bool validFilePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QChar(0)) || path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?')))
        return false;
    // Empty parts are refused too, which rules out "a//b" and a trailing slash as in "a/".
    for (const QString &part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// Accepts an integer or a string holding one: " 42 " gives 42, while "4.5", an empty string or a
// number beyond 64 bits gives none.
std::optional<qint64> wholeNumber(const JsonValue &v)
{
    if (v.isInt())
        return v.toInt();
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

} // namespace

std::optional<DownloadList> parseDownloadList(const JsonValue &answer, QString *why)
{
    // Every refusal goes through here. The reason is written only if the caller passed a pointer,
    // and it is left untouched on success.
    auto refuse = [why](const QString &reason) -> std::optional<DownloadList> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!answer.isObject())
        return refuse(QStringLiteral("the answer is not an object"));
    if (answerOutcome(answer) != AnswerOutcome::Accepted)
        return refuse(QStringLiteral("the answer's code is %1, with %2 payload")
                          .arg(answer[QStringLiteral("code")].dump(),
                               isSetValue(answer[QStringLiteral("data")]) ? QStringLiteral("a") : QStringLiteral("an empty")));
    const JsonValue &data = answer[QStringLiteral("data")];
    if (!data.isArray())
        return refuse(QStringLiteral("data is not a list"));
    // Has to come before data.at(1) is read below.
    if (data.size() < 2)
        return refuse(QStringLiteral("the list has %1 items, the package code is in the second").arg(data.size()));

    DownloadList list;
    const std::optional<qint64> code = wholeNumber(data.at(1)[QStringLiteral("servicecode")]);
    if (!code)
        return refuse(QStringLiteral("the second item has no package code"));
    list.servicecode = *code;

    for (int i = 0; i < data.size(); ++i) {
        const JsonValue &e = data.at(i);
        // Counted from 1 for the message, so the item holding the package code is "item 2".
        const QString where = QStringLiteral("item %1: ").arg(i + 1);
        if (!e.isObject())
            return refuse(where + QStringLiteral("not an object"));
        DownloadItem item;
        if (!e[QStringLiteral("downtype")].isString() || e[QStringLiteral("downtype")].toString().isEmpty())
            return refuse(where + QStringLiteral("no downtype"));
        item.downtype = e[QStringLiteral("downtype")].toString();
        item.id = e[QStringLiteral("id")].toString();
        if (!e[QStringLiteral("id")].isString() || !validRepoId(item.id))
            return refuse(where + QStringLiteral("no repository id of the form owner/name"));
        // A model is fetched as a whole repository, so its id is enough and filename stays empty.
        // Other items name one file, whose path is checked before it is accepted.
        if (!item.isModel()) {
            if (!e[QStringLiteral("filename")].isString())
                return refuse(where + QStringLiteral("no filename"));
            item.filename = e[QStringLiteral("filename")].toString();
            if (!validFilePath(item.filename))
                return refuse(where + QStringLiteral("the filename is not a relative path inside the repository"));
        }
        // The password must be present as a string, but an empty one is not refused.
        if (item.isArchive()) {
            if (!e[QStringLiteral("password")].isString())
                return refuse(where + QStringLiteral("no password"));
            item.password = e[QStringLiteral("password")].toString();
        }
        list.items.append(item);
    }
    return list;
}
