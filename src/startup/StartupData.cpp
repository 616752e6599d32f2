/*
 * Turns the JSON of the start-up answer into typed records. readStartupAnswer() judges the
 * envelope and hands the data of an accepted one to StartupData::parse(), which reads each section
 * with its own function. Absent keys are treated in two ways: the first absent one of those needed
 * at once is reported to the caller while reading goes on, and members needed later become
 * Required values that note what is missing. A section that one page needs can therefore be absent
 * without spoiling the rest.
 */
#include "startup/StartupData.h"

#include "net/getajaxInfo.h"

#include <cmath>

// The text is kept as UTF-8, so what() must be read back as UTF-8.
MissingKey::MissingKey(const QString &what) : std::runtime_error(what.toStdString()) {}

// The one rule for whether a value from the server counts as set. flag(), channel() and the
// members parsed directly share it, so a change here reaches all of them.
bool startupFlag(const JsonValue &v)
{
    return isSetValue(v);
}

namespace {

QString quoted(const QString &key)
{
    return QLatin1Char('\'') + key + QLatin1Char('\'');
}

// A text, or a number's decimal form; empty for anything else.
QString textOf(const JsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isInt())
        return QString::number(v.toInt());
    if (v.isDouble())
        return json::floatText(v.toDouble());
    return QString();
}

// The kind is tested first, so that a record that is no object simply counts as having no keys.
bool has(const JsonValue &record, const QString &key)
{
    return record.isObject() && record.contains(key);
}

// A member read later without a default: `convert` gives nullopt for a value of another kind.
template<typename T, typename Convert>
Required<T> required(const JsonValue &record, const QString &key, Convert convert)
{
    Required<T> r;
    // The two failures leave different texts: an absent key gives 'list', a value that `convert`
    // rejects gives 'list' has a value of another kind.
    if (!has(record, key)) {
        r.setMissing(quoted(key));
        return r;
    }
    std::optional<T> value = convert(record[key]);
    if (value)
        r.set(std::move(*value));
    else
        r.setMissing(quoted(key) + QStringLiteral(" has a value of another kind"));
    return r;
}

// Missing only when the key is absent: 5 gives "5", and an array or object gives an empty text.
Required<QString> text(const JsonValue &record, const QString &key)
{
    return required<QString>(record, key, [](const JsonValue &v) { return std::optional<QString>(textOf(v)); });
}

// A contact channel: its text when the value counts as set (startupFlag), else empty, so that a
// 0 or false hides the channel instead of showing as "0".
Required<QString> channel(const JsonValue &record, const QString &key)
{
    return required<QString>(record, key, [](const JsonValue &v) {
        return std::optional<QString>(startupFlag(v) ? textOf(v) : QString());
    });
}

// Stricter than text(): a number is not turned into its decimal form but leaves the member
// missing.
Required<QString> strictText(const JsonValue &record, const QString &key)
{
    return required<QString>(record, key, [](const JsonValue &v) {
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    });
}

Required<bool> flag(const JsonValue &record, const QString &key)
{
    return required<bool>(record, key, [](const JsonValue &v) { return std::optional<bool>(startupFlag(v)); });
}

// Accepts 12, 12.0 and " 12 ". A fraction such as 12.5, as a number or as a text, leaves the
// member missing.
Required<qint64> wholeNumber(const JsonValue &record, const QString &key)
{
    return required<qint64>(record, key, [](const JsonValue &v) -> std::optional<qint64> {
        if (v.isInt())
            return v.toInt();
        // 9e15 lies just below 2^53, up to which a double holds every whole number exactly, so the
        // cast neither rounds nor overflows. The limit also rejects infinity, which passes the
        // trunc() test.
        if (v.isDouble() && std::trunc(v.toDouble()) == v.toDouble() && std::abs(v.toDouble()) < 9e15)
            return qint64(v.toDouble());
        bool ok = false;
        const qint64 n = v.isString() ? v.toString().trimmed().toLongLong(&ok) : 0;
        // `ok` is still false for a value that is no text, a fractional number included, so the 0
        // above is not taken for a result.
        return ok ? std::optional<qint64>(n) : std::nullopt;
    });
}

// The JSON is kept unchecked, whatever its kind; only an absent key counts as missing.
Required<JsonValue> value(const JsonValue &record, const QString &key)
{
    return required<JsonValue>(record, key, [](const JsonValue &v) { return std::optional<JsonValue>(v); });
}

// A record read later: present whenever the key is; a value that is no record has no members.
template<typename T, typename Read>
Required<T> block(const JsonValue &record, const QString &key, Read read)
{
    // With "upService": 5 the block itself is set, and its members are the ones that report being
    // missing. `read` runs at once, so it has to cope with a value that is no object.
    Required<T> r;
    if (has(record, key))
        r.set(read(record[key]));
    else
        r.setMissing(quoted(key));
    return r;
}

BannerLogs read_bannerLogs(const JsonValue &r)
{
    BannerLogs b;
    b.show = flag(r, QStringLiteral("show"));
    b.list = required<QStringList>(r, QStringLiteral("list"), [](const JsonValue &v) -> std::optional<QStringList> {
        if (!v.isArray())
            return std::nullopt;
        QStringList lines;
        // An item that is neither text nor number stays in the list as an empty line, so positions
        // match the array.
        for (const JsonValue &item : v.items())
            lines << textOf(item);
        return lines;
    });
    return b;
}

UserInfo read_userInfo(const JsonValue &r)
{
    UserInfo u;
    // Decided before the test for an object: a set value of another kind counts as present but
    // brings no token, nick or mobile.
    u.present = startupFlag(r);
    if (!r.isObject())
        return u;
    u.token = textOf(r[QStringLiteral("token")]);
    // An absent key leaves the field's default, while a key whose value is neither text nor number
    // sets an empty text; the same holds for `mobile`.
    if (r.contains(QStringLiteral("nick")))
        u.nick = textOf(r[QStringLiteral("nick")]);
    if (r.contains(QStringLiteral("mobile")))
        u.mobile = textOf(r[QStringLiteral("mobile")]);
    return u;
}

HomeInfo read_homeInfo(const JsonValue &r)
{
    HomeInfo h;
    const auto textMember = [&r](const char *key) -> std::optional<QString> {
        const JsonValue &v = r[QLatin1String(key)];
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    if (!r.isObject())
        return h;
    h.title = textMember("title");
    h.desc = textMember("desc");
    const JsonValue &list = r[QStringLiteral("list")];
    if (!list.isArray())
        return h;
    // From here on the list exists, even with no entries, which differs from a `list` that is
    // absent or no array.
    h.list.emplace();
    for (const JsonValue &item : list.items()) {
        // These are looked up before the item is known to be an object, so this relies on
        // JsonValue allowing a lookup on any kind of value.
        const JsonValue &icon = item[QStringLiteral("icon")], &title = item[QStringLiteral("title")],
                        &desc = item[QStringLiteral("desc")], &openurl = item[QStringLiteral("openurl")];
        // The first incomplete entry ends the reading: if the second of three lacks its `desc`,
        // the list holds one entry and `listComplete` is false. `openurl` may be absent and is
        // then empty.
        if (!item.isObject() || !icon.isString() || !title.isString() || !desc.isString()) {
            h.listComplete = false;
            break;
        }
        h.list->append({icon.toString(), title.toString(), desc.toString(),
                        openurl.isString() ? openurl.toString() : QString()});
    }
    return h;
}

HomeMessage read_homeMessage(const JsonValue &r)
{
    HomeMessage m;
    m.show = flag(r, QStringLiteral("show"));
    m.title = text(r, QStringLiteral("title"));
    m.content = text(r, QStringLiteral("content"));
    m.openurl = text(r, QStringLiteral("openurl"));
    m.isexit = flag(r, QStringLiteral("isexit"));
    return m;
}

AppUpdate read_appUpdate(const JsonValue &r)
{
    AppUpdate u;
    u.empty = !r.isObject() || r.members().isEmpty();
    // `show` and `sha256` are read at once and have no missing state: an absent `sha256` is just
    // an empty text. The Required members around them do note an absent key.
    u.show = startupFlag(r[QStringLiteral("show")]);
    u.upvercode = wholeNumber(r, QStringLiteral("upvercode"));
    u.title = strictText(r, QStringLiteral("title"));
    u.desc = strictText(r, QStringLiteral("desc"));
    u.btnname = strictText(r, QStringLiteral("btnname"));
    u.isclose = flag(r, QStringLiteral("isclose"));
    u.exename = text(r, QStringLiteral("exename"));
    u.downurl = text(r, QStringLiteral("downurl"));
    u.isauto = flag(r, QStringLiteral("isauto"));
    u.openurl = text(r, QStringLiteral("openurl"));
    u.sha256 = textOf(r[QStringLiteral("sha256")]);
    return u;
}

UpService read_upService(const JsonValue &r)
{
    UpService s;
    s.servicecode = wholeNumber(r, QStringLiteral("servicecode"));
    s.show = flag(r, QStringLiteral("show"));
    s.restartapp = flag(r, QStringLiteral("restartapp"));
    s.list = required<QList<UpServiceFile>>(r, QStringLiteral("list"), [](const JsonValue &v) -> std::optional<QList<UpServiceFile>> {
        if (!v.isArray())
            return std::nullopt;
        QList<UpServiceFile> files;
        // Unlike in read_homeInfo(), no entry is checked or left out: the list is as long as the
        // array, and whoever uses an entry has to test its fields.
        for (const JsonValue &item : v.items())
            files.append({item[QStringLiteral("url")].toString(), item[QStringLiteral("filename")].toString(),
                          item[QStringLiteral("sha256")].toString()});
        return files;
    });
    return s;
}

// Each nested level is a block of its own, so an absent `proinfo` is noted there and does not
// affect `shortinfo`. Both hold a `bannerLogs` record, read by the same function but independent
// of each other.
ShortInfo read_shortInfo(const JsonValue &r)
{
    ShortInfo s;
    s.videoType = value(r, QStringLiteral("videoType"));
    s.videoBatch = value(r, QStringLiteral("videoBatch"));
    s.pageinfo = block<ShortInfo::PageInfo>(r, QStringLiteral("pageinfo"), [](const JsonValue &p) {
        return ShortInfo::PageInfo{text(p, QStringLiteral("uptips")), text(p, QStringLiteral("videotips"))};
    });
    s.shortinfo = block<ShortInfo::Inner>(r, QStringLiteral("shortinfo"), [](const JsonValue &p) {
        return ShortInfo::Inner{block<BannerLogs>(p, QStringLiteral("bannerLogs"), read_bannerLogs)};
    });
    s.deepseekinfo = block<ShortInfo::DeepseekInfo>(r, QStringLiteral("deepseekinfo"), [](const JsonValue &p) {
        return ShortInfo::DeepseekInfo{text(p, QStringLiteral("message")), text(p, QStringLiteral("title")),
                                       text(p, QStringLiteral("yesButton")), text(p, QStringLiteral("url"))};
    });
    s.proinfo = block<ShortInfo::ProInfo>(r, QStringLiteral("proinfo"), [](const JsonValue &p) {
        return ShortInfo::ProInfo{value(p, QStringLiteral("videoShichang")), value(p, QStringLiteral("videoChicun")),
                                  value(p, QStringLiteral("videoZimu")),
                                  block<BannerLogs>(p, QStringLiteral("bannerLogs"), read_bannerLogs)};
    });
    return s;
}

} // namespace

// An absent key does not stop the parse: the record is filled as far as the data allows, and the
// caller decides by `missing` whether to use it.
StartupData StartupData::parse(const JsonValue &data, QString *missing)
{
    StartupData d;
    QString firstMissing;
    // Notes only the first absent key and still returns the lookup's result, so the calls below
    // can go on. The result is a reference, which is why `data` must outlive `app` and `about`.
    const auto need = [&](const JsonValue &record, const QString &key) -> const JsonValue & {
        if (!has(record, key) && firstMissing.isEmpty())
            firstMissing = quoted(key);
        return record[key];
    };

    d.userInfo = read_userInfo(data[QStringLiteral("userInfo")]);

    // The order of these calls decides which key is reported. Without `appInfo` its members are
    // absent too, but 'appInfo' was noted first and stays; if only `qrurl` and `showqun` are
    // absent, 'qrurl' is reported.
    const JsonValue &app = need(data, QStringLiteral("appInfo"));
    const JsonValue &about = need(data, QStringLiteral("aboutInfo"));
    d.aboutInfo.qrurl = textOf(need(about, QStringLiteral("qrurl")));
    d.appInfo.showqun = startupFlag(need(app, QStringLiteral("showqun")));
    d.appInfo.showurl = startupFlag(need(app, QStringLiteral("showurl")));
    d.appInfo.hideprivacy = startupFlag(need(app, QStringLiteral("hideprivacy")));
    d.appInfo.appname = textOf(need(app, QStringLiteral("appname")));
    d.appInfo.showKefu = startupFlag(need(app, QStringLiteral("showKefu")));
    if (has(app, QStringLiteral("theme")))
        d.appInfo.theme = textOf(app[QStringLiteral("theme")]);
    // From here on the flag(), text() and channel() members note their own absence and do not
    // touch `firstMissing`.
    d.appInfo.reloadinstall = flag(app, QStringLiteral("reloadinstall"));
    d.appInfo.topjumpUrl = text(app, QStringLiteral("topjumpUrl"));
    d.appInfo.qunjumpUrl = text(app, QStringLiteral("qunjumpUrl"));

    d.aboutInfo.text = text(about, QStringLiteral("text"));
    d.aboutInfo.terms = text(about, QStringLiteral("terms"));
    d.aboutInfo.privacy = text(about, QStringLiteral("privacy"));
    d.aboutInfo.email = text(about, QStringLiteral("email"));
    d.aboutInfo.www = channel(about, QStringLiteral("www"));
    d.aboutInfo.mp = channel(about, QStringLiteral("mp"));
    d.aboutInfo.qun = channel(about, QStringLiteral("qun"));
    d.aboutInfo.qunurl = text(about, QStringLiteral("qunurl"));
    d.aboutInfo.qrtitle = textOf(about[QStringLiteral("qrtitle")]);

    // The sections are read now but may be absent: block() notes that in the section itself, and
    // `missing` stays as it is.
    d.homeInfo = block<HomeInfo>(data, QStringLiteral("homeInfo"), read_homeInfo);
    d.homeMessage = block<HomeMessage>(data, QStringLiteral("homeMessage"), read_homeMessage);
    d.appUpdate = block<AppUpdate>(data, QStringLiteral("appUpdate"), read_appUpdate);
    d.upService = block<UpService>(data, QStringLiteral("upService"), read_upService);
    d.shortInfo = block<ShortInfo>(data, QStringLiteral("shortInfo"), read_shortInfo);
    // Empty when every needed key was there, so a caller can test it for emptiness.
    if (missing)
        *missing = firstMissing;
    return d;
}

StartupAnswer readStartupAnswer(const JsonValue &envelope)
{
    StartupAnswer answer;
    const JsonValue &data = envelope[QStringLiteral("data")];
    // Read before the outcome is judged, so that a failed or refused answer carries its message
    // too.
    answer.msg = textOf(envelope[QStringLiteral("msg")]);
    const AnswerOutcome outcome = answerOutcome(envelope);
    if (outcome == AnswerOutcome::Failed)
        return answer;
    // An answer whose `data` is no object counts as refused even when the envelope reports
    // success, so parse() is given an object here.
    if (outcome == AnswerOutcome::Refused || !data.isObject()) {
        answer.outcome = StartupAnswer::Outcome::Refused;
        return answer;
    }
    answer.outcome = StartupAnswer::Outcome::Accepted;
    // Accepted does not mean complete: `missing` may name a key, and the caller has to look at it
    // as well as at the outcome.
    answer.data = StartupData::parse(data, &answer.missing);
    return answer;
}
