// The start-up answer read into typed records: the envelope's outcomes, the members the start-up
// needs, the flag rule, and the members read later, which fail only where they are read.

#include "startup/StartupData.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QtTest>

namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON; a typo in a literal is
// undefined behaviour here, not a failed check.
JsonValue parsed(const char *text)
{
    return *JsonValue::parse(QByteArray(text));
}

// The stand-in web service's start-up data: what the client meets in the tests and the demo.
JsonValue standinData()
{
    // When the file can't be opened or doesn't parse, the result is a default JsonValue, so a
    // wrong source directory shows up later, in the tests that use the data.
    QFile f(TestEnv::sourceDir() + QStringLiteral("/tools/webstub/startup.json"));
    return f.open(QIODevice::ReadOnly) ? JsonValue::parse(f.readAll()).value_or(JsonValue()) : JsonValue();
}

// Callers derive many variants from one full value, so the edit has to stay in the by-value
// parameter. With no key the whole block goes; with a key only that member of the block does.
JsonValue without(JsonValue data, const QString &block, const QString &key = {})
{
    if (key.isEmpty()) {
        data.remove(block);
        return data;
    }
    // The block is edited as a separate value, so it has to be inserted again below or the removal
    // would never reach data.
    JsonValue record = data[block];
    record.remove(key);
    data.insert(block, record);
    return data;
}

// Adds the member or replaces it, keeping the kind of the value passed. That lets a test put a
// number where text belongs, or digits as text where a number belongs.
JsonValue with(JsonValue data, const QString &block, const QString &key, const JsonValue &value)
{
    JsonValue record = data[block];
    record.insert(key, value);
    data.insert(block, record);
    return data;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies the rows for
// the slot it is named after, which then runs once per row, so the two names must stay paired.
class TestStartupData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void envelope_data();
    void envelope();
    void neededAtStart_data();
    void neededAtStart();
    void flags_data();
    void flags();
    void standinDataReadsWhole();
    void userInfo();
    void laterMembersFailWhereRead();
    void homeInfoStopsAtFirstBrokenMember();
};

// The code is judged first: absent, 0 or empty text is Failed, whatever data holds. Any other code
// is Refused unless it is 200, as number or text, and data is a non-empty record.
void TestStartupData::envelope_data()
{
    QTest::addColumn<QByteArray>("envelope");
    QTest::addColumn<StartupAnswer::Outcome>("outcome");
    QTest::addColumn<QString>("msg");
    using O = StartupAnswer::Outcome;
    QTest::newRow("no code") << QByteArray(R"({"msg": "x", "data": {}})") << O::Failed << "x";
    QTest::newRow("code 0") << QByteArray(R"({"code": 0, "data": {"a": 1}})") << O::Failed << "";
    QTest::newRow("code empty text") << QByteArray(R"({"code": "", "data": {"a": 1}})") << O::Failed << "";
    // Filled data does not rescue a code other than 200, and the message still comes through for
    // the user.
    QTest::newRow("1003") << QByteArray(R"({"code": 1003, "msg": "已在其他设备登录", "data": {"a": 1}})") << O::Refused << "已在其他设备登录";
    // A numeric message is read as its digits, while a null or absent one becomes empty text.
    QTest::newRow("empty data") << QByteArray(R"({"code": 200, "msg": 5, "data": {}})") << O::Refused << "5";
    QTest::newRow("undecryptable data") << QByteArray(R"({"code": 200, "data": null})") << O::Refused << "";
    QTest::newRow("data a list") << QByteArray(R"({"code": 200, "data": [1]})") << O::Refused << "";
    QTest::newRow("accepted") << QByteArray(R"({"code": 200, "msg": null, "data": {"a": 1}})") << O::Accepted << "";
    QTest::newRow("code as text") << QByteArray(R"({"code": "200", "data": {"a": 1}})") << O::Accepted << "";
}

void TestStartupData::envelope()
{
    QFETCH(QByteArray, envelope);
    QFETCH(StartupAnswer::Outcome, outcome);
    QFETCH(QString, msg);
    const StartupAnswer answer = readStartupAnswer(*JsonValue::parse(envelope));
    QCOMPARE(answer.outcome, outcome);
    QCOMPARE(answer.msg, msg);
}

// The second column is the exact text parse reports: the absent key in single quotes, or empty
// text when nothing needed at the start is absent.
void TestStartupData::neededAtStart_data()
{
    QTest::addColumn<JsonValue>("data");
    QTest::addColumn<QString>("missing");
    const JsonValue full = standinData();
    QTest::newRow("complete") << full << "";
    QTest::newRow("no appInfo") << without(full, "appInfo") << "'appInfo'";
    QTest::newRow("no aboutInfo") << without(full, "aboutInfo") << "'aboutInfo'";
    QTest::newRow("no qrurl") << without(full, "aboutInfo", "qrurl") << "'qrurl'";
    for (const char *key : {"showqun", "showurl", "hideprivacy", "appname", "showKefu"})
        QTest::addRow("no %s", key) << without(full, "appInfo", key) << QStringLiteral("'%1'").arg(key);
    // The links and the reinstall switch are read later, where they are needed.
    QTest::newRow("no topjumpUrl") << without(full, "appInfo", "topjumpUrl") << "";
    QTest::newRow("no reloadinstall") << without(full, "appInfo", "reloadinstall") << "";
    QTest::newRow("no homeMessage") << without(full, "homeMessage") << "";
}

void TestStartupData::neededAtStart()
{
    QFETCH(JsonValue, data);
    QFETCH(QString, missing);
    // Starts as something no row expects, so the rows expecting empty text also prove that parse
    // clears the string when nothing is missing.
    QString found = QStringLiteral("unset");
    StartupData::parse(data, &found);
    QCOMPARE(found, missing);
}

// Null, false, zero, empty text and an empty list mean no. Text counts by its length and not its
// meaning, so "0" and "false" mean yes.
void TestStartupData::flags_data()
{
    QTest::addColumn<JsonValue>("value");
    QTest::addColumn<bool>("yes");
    QTest::newRow("true") << JsonValue(true) << true;
    QTest::newRow("false") << JsonValue(false) << false;
    QTest::newRow("null") << JsonValue() << false;
    QTest::newRow("0") << JsonValue(0) << false;
    QTest::newRow("0.0") << JsonValue(0.0) << false;
    QTest::newRow("1") << JsonValue(1) << true;
    QTest::newRow("empty text") << JsonValue("") << false;
    QTest::newRow("text 0") << JsonValue("0") << true;
    QTest::newRow("text false") << JsonValue("false") << true;
    QTest::newRow("empty list") << JsonValue::array() << false;
}

void TestStartupData::flags()
{
    QFETCH(JsonValue, value);
    QFETCH(bool, yes);
    const JsonValue full = standinData();
    // The same value goes into a member read during parse and one read on demand, so both paths
    // must agree with startupFlag on every row.
    const StartupData d = StartupData::parse(with(with(full, "appInfo", "showKefu", value), "homeMessage", "isexit", value));
    QCOMPARE(d.appInfo.showKefu, yes);
    QCOMPARE(d.homeMessage().isexit(), yes);
    QCOMPARE(startupFlag(value), yes);
}

// The expected values mirror startup.json, so a change to that file may need one here. On-demand
// members are called because parse alone would not notice that one is absent or of the wrong kind.
void TestStartupData::standinDataReadsWhole()
{
    QString missing;
    const StartupData d = StartupData::parse(standinData(), &missing);
    QVERIFY(missing.isEmpty());
    QCOMPARE(d.appInfo.appname, QStringLiteral("ZelvaroAI 智能短视频"));
    QCOMPARE(d.appInfo.theme, std::optional<QString>(QStringLiteral("DARK")));
    QVERIFY(!d.appInfo.reloadinstall());
    QVERIFY(d.appInfo.topjumpUrl().endsWith(QStringLiteral("/page/home")));
    QVERIFY(d.aboutInfo.qrurl.endsWith(QStringLiteral("/static/kefu.png")));
    QVERIFY(!d.aboutInfo.email().isEmpty());
    QCOMPARE(d.homeInfo().list->size(), 3);
    // The size alone can't tell a full list from one cut short at a broken entry; this flag does.
    QVERIFY(d.homeInfo().listComplete);
    QCOMPARE(d.appUpdate().upvercode(), 1410);
    QCOMPARE(d.appUpdate().title(), QStringLiteral("发现新版本 1.4.1"));
    QVERIFY(!d.appUpdate().empty);
    QCOMPARE(d.upService().servicecode(), 1400);
    QVERIFY(d.upService().list().isEmpty());
    QVERIFY(d.shortInfo().videoType().isArray());
    QVERIFY(d.shortInfo().pageinfo().uptips.has());
    QVERIFY(d.shortInfo().shortinfo().bannerLogs().list.has());
    QVERIFY(d.shortInfo().deepseekinfo().yesButton.has());
    QVERIFY(d.shortInfo().proinfo().videoChicun().isArray());
}

void TestStartupData::userInfo()
{
    const JsonValue full = standinData();
    UserInfo u = StartupData::parse(with(full, "userInfo", "token", "tok")).userInfo;
    QVERIFY(u.present);
    QCOMPARE(u.token, QStringLiteral("tok"));
    QCOMPARE(u.nick, std::optional<QString>(QStringLiteral("泽瓦创作者")));
    QCOMPARE(u.mobile, std::optional<QString>(QStringLiteral("138****6021")));

    QVERIFY(!StartupData::parse(without(full, "userInfo")).userInfo.present);
    // An empty record counts the same as an absent one. The blocks needed at the start are absent
    // too, yet parse still returns a result.
    QVERIFY(!StartupData::parse(parsed(R"({"userInfo": {}})")).userInfo.present);
    // Any other non-empty value counts as a record without a token.
    u = StartupData::parse(parsed(R"({"userInfo": "x"})")).userInfo;
    QVERIFY(u.present);
    QVERIFY(u.token.isEmpty());
    u = StartupData::parse(without(full, "userInfo", "nick")).userInfo;
    QVERIFY(u.present);
    QVERIFY(!u.nick);
    QVERIFY(u.token.isEmpty());
    // A null nick is present but empty, unlike the removed nick above, which leaves the optional
    // unset.
    u = StartupData::parse(with(full, "userInfo", "nick", JsonValue())).userInfo;
    QCOMPARE(u.nick, std::optional<QString>(QString()));
    // The number exceeds the 32-bit range, hence qint64, and must come back as plain digits
    // without an exponent.
    u = StartupData::parse(with(full, "userInfo", "mobile", JsonValue(qint64(13800000000)))).userInfo;
    QCOMPARE(u.mobile, std::optional<QString>(QStringLiteral("13800000000")));
    QVERIFY(!StartupData::parse(without(full, "userInfo", "mobile")).userInfo.mobile);
}

// A member the answer lacks, or of the wrong kind, throws where it is read, naming itself.
void TestStartupData::laterMembersFailWhereRead()
{
    const JsonValue full = standinData();
    // Turns a throwing read into its message for comparison. A read that succeeds gives a text no
    // check expects, and exceptions other than MissingKey pass through.
    const auto failure = [](const auto &read) -> QString {
        try {
            read();
        } catch (const MissingKey &e) {
            return QString::fromStdString(e.what());
        }
        return QStringLiteral("no failure");
    };
    StartupData d = StartupData::parse(without(full, "homeMessage"));
    QCOMPARE(failure([&] { d.homeMessage(); }), QStringLiteral("'homeMessage'"));
    d = StartupData::parse(without(full, "homeMessage", "isexit"));
    // One absent member doesn't spoil its record: show still reads, and only isexit throws.
    QVERIFY(!d.homeMessage().show());
    QCOMPARE(failure([&] { d.homeMessage().isexit(); }), QStringLiteral("'isexit'"));
    d = StartupData::parse(without(full, "appInfo", "qunjumpUrl"));
    QCOMPARE(failure([&] { d.appInfo.qunjumpUrl(); }), QStringLiteral("'qunjumpUrl'"));
    d = StartupData::parse(with(full, "appUpdate", "title", 7));
    // For a wrong kind the message goes on after the quoted name, while for an absent member it is
    // the quoted name alone. Hence the prefix check with its trailing space.
    QVERIFY(failure([&] { d.appUpdate().title(); }).startsWith(QStringLiteral("'title' ")));
    d = StartupData::parse(with(full, "appUpdate", "upvercode", "1411"));
    // Digits held as text are accepted as a number; text such as "soon" throws when read.
    QCOMPARE(d.appUpdate().upvercode(), 1411);
    d = StartupData::parse(with(full, "appUpdate", "upvercode", "soon"));
    QVERIFY(failure([&] { d.appUpdate().upvercode(); }).startsWith(QStringLiteral("'upvercode' ")));
    d = StartupData::parse(with(full, "upService", "servicecode", "1402"));
    QCOMPARE(d.upService().servicecode(), 1402);
    d = StartupData::parse(without(full, "upService", "restartapp"));
    QCOMPARE(failure([&] { d.upService().restartapp(); }), QStringLiteral("'restartapp'"));

    // Written in place, as the model download and the about panel do.
    d.appInfo.reloadinstall.set(false);
    QVERIFY(!d.appInfo.reloadinstall());
    // The change must land in the record d holds, so that the next call to appUpdate sees it.
    d.appUpdate().isauto.set(false);
    QVERIFY(!d.appUpdate().isauto());

    // An absent offer, and one that is no record, are no offer.
    QVERIFY(!StartupData::parse(without(full, "appUpdate")).appUpdate.has());
    d = StartupData::parse(parsed(R"({"appUpdate": "later"})"));
    QVERIFY(d.appUpdate().empty);
    QVERIFY(!d.appUpdate().show);

    // Hot-update files: entries that are no records keep their place, empty.
    d = StartupData::parse(parsed(R"({"upService": {"list": [{"url": "https://h/a", "filename": "core/a", "sha256": "ab"}, 5]}})"));
    QCOMPARE(d.upService().list().size(), 2);
    QCOMPARE(d.upService().list().at(0).filename, QStringLiteral("core/a"));
    // The entry 5 is no record, yet it still takes index 1 with empty fields, so the size stays 2.
    QVERIFY(d.upService().list().at(1).url.isEmpty());
}

// Broken home data does not throw. What was read before the broken member is kept, and the rest
// stays unset.
void TestStartupData::homeInfoStopsAtFirstBrokenMember()
{
    StartupData d = StartupData::parse(parsed(R"({"homeInfo": {"title": "T", "desc": 3, "list": []}})"));
    QCOMPARE(d.homeInfo().title, std::optional<QString>(QStringLiteral("T")));
    // The number 3 is not accepted as text here, so desc stays unset while the title read before
    // it survives.
    QVERIFY(!d.homeInfo().desc);
    d = StartupData::parse(parsed(R"({"homeInfo": {"title": "T", "desc": "D", "list": [
        {"icon": "MOVIE", "title": "a", "desc": "b", "openurl": 5},
        {"icon": "MOVIE", "title": "c", "desc": "d", "openurl": "https://x.example/"},
        {"icon": 1, "title": "e", "desc": "f"},
        {"icon": "MOVIE", "title": "g", "desc": "h"}]}})"));
    // Refers into d, so d must not be reassigned while h is in use.
    const HomeInfo &h = d.homeInfo();
    // The first entry stays, with its numeric openurl read as empty, and the second is whole. The
    // third has a numeric icon and ends the reading, so the valid fourth is never reached: two
    // entries, list not complete.
    QCOMPARE(h.list->size(), 2);
    QVERIFY(!h.listComplete);
    QVERIFY(h.list->at(0).openurl.isEmpty());
    QCOMPARE(h.list->at(1).openurl, QStringLiteral("https://x.example/"));
    // A record where the list belongs leaves the optional unset, which differs from an empty list.
    QVERIFY(!StartupData::parse(parsed(R"({"homeInfo": {"title": "T", "desc": "D", "list": {}}})")).homeInfo().list);
    QVERIFY(!StartupData::parse(parsed(R"({"homeInfo": "x"})")).homeInfo().title);
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStartupData)
#include "tst_startupdata.moc"
