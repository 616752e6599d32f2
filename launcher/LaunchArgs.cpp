#include "LaunchArgs.h"

#include <climits>

namespace {

bool isCSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

} // namespace

int parseLeadingInt(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > qint64(INT_MAX) + 1)
            value = qint64(INT_MAX) + 1; // keep going through the digits, but never overflow
    }
    if (negative)
        return value > qint64(INT_MAX) ? INT_MIN : int(-value);
    return value > INT_MAX ? INT_MAX : int(value);
}

LaunchOptions parseLaunchArgs(const QStringList &args)
{
    static const QString relaunchFlag = QStringLiteral("--relaunch");
    static const QString waitPrefix = QStringLiteral("--wait-pid=");

    LaunchOptions opts;
    for (const QString &arg : args) {
        if (arg.compare(relaunchFlag, Qt::CaseInsensitive) == 0)
            opts.relaunch = true;
        else if (arg.startsWith(waitPrefix, Qt::CaseSensitive))
            opts.waitPid = parseLeadingInt(QStringView(arg).mid(waitPrefix.size()));
    }
    return opts;
}
