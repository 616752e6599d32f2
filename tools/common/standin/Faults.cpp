/*
 * Reads fault rules from text or JSON, writes them back, and picks the effect for a request. Both
 * input forms go through setField(), filling a local rule that reaches the caller only once its
 * pairs were accepted. Faults keeps the rules in the order they were added, under one mutex. For
 * each request take() walks them, spends their skip and times counters and returns a copy of the
 * effect, so the caller needs no lock while carrying it out.
 */
#include "standin/Faults.h"

#include <QMutexLocker>
#include <QStringList>

namespace standin {

// Stores one value; the key is trimmed and compared without case. Numbers must parse in full, so
// "cut=" and "cut=3x" give false, and the field may then already hold 0, which is why callers pass
// a local rule. A switch is on for an empty value, "1" or "true", so a bare "chunked" is enough;
// other values turn it off.
static bool setField(FaultRule *r, const QString &key, const QString &value, QString *error)
{
    bool ok = true;
    const QString k = key.trimmed().toLower();
    if (k == QLatin1String("method"))
        r->method = value.trimmed().toUpper().toLatin1();
    else if (k == QLatin1String("path"))
        r->path = value.trimmed();
    else if (k == QLatin1String("contains"))
        r->contains = value.toUtf8();
    else if (k == QLatin1String("status"))
        r->status = value.toInt(&ok);
    else if (k == QLatin1String("cut"))
        r->cut = value.toLongLong(&ok);
    else if (k == QLatin1String("ignore-range") || k == QLatin1String("ignorerange"))
        r->ignoreRange = value.isEmpty() || value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    else if (k == QLatin1String("chunked"))
        r->chunked = value.isEmpty() || value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    else if (k == QLatin1String("stall"))
        r->stallMs = value == QLatin1String("forever") ? -1 : value.toInt(&ok);
    else if (k == QLatin1String("stall-after") || k == QLatin1String("stallafter"))
        r->stallAfter = value.toLongLong(&ok);
    else if (k == QLatin1String("rate"))
        r->rate = value.toLongLong(&ok);
    else if (k == QLatin1String("skip"))
        r->skip = value.toInt(&ok);
    else if (k == QLatin1String("times"))
        r->times = value.toInt(&ok);
    else {
        if (error)
            *error = QStringLiteral("unknown fault key: %1").arg(key);
        return false;
    }
    if (!ok && error)
        *error = QStringLiteral("bad value for %1: %2").arg(key, value);
    return ok;
}

bool FaultRule::parse(const QString &text, FaultRule *out, QString *error)
{
    FaultRule r;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Only the first "=" separates key and value: "contains=FilePath=a.bin" gives "contains"
        // and "FilePath=a.bin". A comma always ends the pair.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        if (!setField(&r, key, value, error))
            return false;
    }
    *out = r;
    return true;
}

bool FaultRule::fromJson(const QJsonObject &obj, FaultRule *out, QString *error)
{
    // A "rule" string wins over the object's other fields. toJson() writes one next to an "id",
    // which setField() would refuse as unknown.
    if (obj.contains(QLatin1String("rule")))
        return parse(obj.value(QLatin1String("rule")).toString(), out, error);
    FaultRule r;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QJsonValue v = it.value();
        QString text;
        if (v.isBool())
            text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (v.isDouble())
            text = QString::number(qint64(v.toDouble()));
        else
            text = v.toString();
        if (!setField(&r, it.key(), text, error))
            return false;
    }
    *out = r;
    return true;
}

QJsonObject FaultRule::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("method"), QString::fromLatin1(method));
    o.insert(QLatin1String("path"), path);
    o.insert(QLatin1String("contains"), QString::fromUtf8(contains));
    o.insert(QLatin1String("status"), status);
    o.insert(QLatin1String("cut"), double(cut));
    o.insert(QLatin1String("ignore-range"), ignoreRange);
    o.insert(QLatin1String("chunked"), chunked);
    o.insert(QLatin1String("stall"), stallMs);
    o.insert(QLatin1String("stall-after"), double(stallAfter));
    o.insert(QLatin1String("rate"), double(rate));
    o.insert(QLatin1String("skip"), skip);
    o.insert(QLatin1String("times"), times);
    o.insert(QLatin1String("rule"), toText());
    return o;
}

// Writes just the fields that differ from their defaults; for cut and times that is -1, so 0 is
// written there. take() counts down in the stored rule, so the text shows what remains:
// "cut=300,times=1" reads "cut=300,times=0" once used.
QString FaultRule::toText() const
{
    QStringList parts;
    if (!method.isEmpty())
        parts << QStringLiteral("method=%1").arg(QString::fromLatin1(method));
    if (!path.isEmpty())
        parts << QStringLiteral("path=%1").arg(path);
    if (!contains.isEmpty())
        parts << QStringLiteral("contains=%1").arg(QString::fromUtf8(contains));
    if (status)
        parts << QStringLiteral("status=%1").arg(status);
    if (cut >= 0)
        parts << QStringLiteral("cut=%1").arg(cut);
    if (ignoreRange)
        parts << QStringLiteral("ignore-range=true");
    if (chunked)
        parts << QStringLiteral("chunked=true");
    if (stallMs)
        parts << QStringLiteral("stall=%1").arg(stallMs < 0 ? QStringLiteral("forever") : QString::number(stallMs));
    if (stallAfter)
        parts << QStringLiteral("stall-after=%1").arg(stallAfter);
    if (rate)
        parts << QStringLiteral("rate=%1").arg(rate);
    if (skip)
        parts << QStringLiteral("skip=%1").arg(skip);
    if (times >= 0)
        parts << QStringLiteral("times=%1").arg(times);
    return parts.join(QLatin1Char(','));
}

int Faults::add(FaultRule rule)
{
    QMutexLocker lock(&m_mutex);
    // Ids count up from 1 and clear() does not reset them, so 0 stays free to mean that no rule
    // applied.
    rule.id = m_nextId++;
    m_rules.append(rule);
    return rule.id;
}

bool Faults::add(const QString &text, QString *error)
{
    FaultRule r;
    if (!FaultRule::parse(text, &r, error))
        return false;
    // Called without the lock held: add(FaultRule) takes m_mutex itself, and a QMutex is not
    // recursive.
    add(r);
    return true;
}

void Faults::clear()
{
    QMutexLocker lock(&m_mutex);
    m_rules.clear();
}

bool Faults::remove(int id)
{
    QMutexLocker lock(&m_mutex);
    return m_rules.removeIf([id](const FaultRule &r) { return r.id == id; }) > 0;
}

// The first rule that applies wins, and the counters of later rules stand still. With
// skip=1,times=2 the first matching request passes, the second and third get the effect, and later
// ones pass. The lock is held throughout, so two connections cannot both spend the last of
// `times`.
FaultEffect Faults::take(const QByteArray &method, const QString &path, const QByteArray &target)
{
    QMutexLocker lock(&m_mutex);
    for (FaultRule &r : m_rules) {
        if (r.times == 0)
            continue;
        if (!r.method.isEmpty() && r.method != method)
            continue;
        if (!r.path.isEmpty() && !globMatch(r.path, path))
            continue;
        if (!r.contains.isEmpty() && !target.contains(r.contains))
            continue;
        // A skipped request goes on to the following rules, so it can count against several and
        // still get a later one's effect.
        if (r.skip > 0) {
            --r.skip;
            continue;
        }
        if (r.times > 0)
            --r.times;
        FaultEffect e;
        e.ruleId = r.id;
        e.status = r.status;
        e.cut = r.cut;
        e.ignoreRange = r.ignoreRange;
        e.chunked = r.chunked;
        e.stallMs = r.stallMs;
        e.stallAfter = r.stallAfter;
        e.rate = r.rate;
        return e;
    }
    return {};
}

QJsonArray Faults::toJson() const
{
    QMutexLocker lock(&m_mutex);
    QJsonArray a;
    for (const FaultRule &r : m_rules)
        a.append(r.toJson());
    return a;
}

bool Faults::globMatch(const QString &pattern, const QString &text)
{
    // Iterative wildcard match with back-tracking on the last "*".
    qsizetype p = 0, t = 0, star = -1, mark = 0;
    // On a mismatch the last star takes one more character and matching resumes after it. For
    // "a*bc" and "abbc" the star first takes nothing, "c" fails against the second "b", the star
    // then takes the first "b", and "bc" fits the rest.
    while (t < text.size()) {
        if (p < pattern.size() && (pattern.at(p) == QLatin1Char('?') || pattern.at(p) == text.at(t))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up, and only stars can match nothing; any other character left in the
    // pattern means no match.
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace standin
