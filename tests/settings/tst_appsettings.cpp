// The typed settings over the store: what each accessor makes of the values a store may hold
// (written by this version, an earlier one, another process, or damaged), and the two secrets,
// which are kept encrypted and never in clear.

#include "config/AppConstants.h"
#include "crypto/AesCrypto.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "support/TestEnv.h"

#include <QtTest>

#include <memory>

using appsettings::StoredToken;

// Writes raw values into RegWindowSettings and checks what the typed accessors of appsettings make
// of them. initTestCase prepares the environment, the constants and the ciphers once; init then
// empties the store before each data row, so a row sees only what it writes itself. Each _data
// method fills the table for the method of the same name without the suffix. The token and
// DeepSeek key tests also read the store directly and compare the raw bytes with the output of
// _aesCrypto.
class TestAppSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void storedForms_data();
    void storedForms();
    void windowSize_data();
    void windowSize();
    void tokenIsKeptEncrypted();
    void storedToken_data();
    void storedToken();
    void deepseekKey_data();
    void deepseekKey();

private:
    // Empty until initTestCase builds it, then kept as long as the test object, so the environment
    // outlasts every test.
    std::unique_ptr<TestEnv> env;
};

void TestAppSettings::initTestCase()
{
    env = std::make_unique<TestEnv>();
    env->apply();
    QVERIFY(AppConstants::load());
    // storedToken_data and deepseekKey_data call _aesCrypto while building their rows, so the
    // ciphers have to be ready before any table is filled. A failure here makes QtTest skip all
    // the tests.
    QVERIFY(initDeviceCiphers());
}

void TestAppSettings::init()
{
    // QtTest calls this before each data row, not just before each method, so the "absent" rows
    // find no value whatever ran before them.
    QVERIFY(RegWindowSettings.clearSettings());
}

// What the typed readers give for each form a value can be stored in. `stored` is written raw;
// an invalid QVariant means no value at all.
void TestAppSettings::storedForms_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    // A QVariant lets one table expect numbers, flags, text or, for a theme that was never set, an
    // invalid value. Qt 6 does not convert between text and numbers when comparing, so 7 and "7"
    // are different results here.
    QTest::addColumn<QVariant>("read");

    const QVariant none;
    QTest::newRow("port absent") << "servicecore" << none << QVariant(0);
    QTest::newRow("port number") << "servicecore" << QVariant(43210) << QVariant(43210);
    QTest::newRow("port as text") << "servicecore" << QVariant(" 43210 ") << QVariant(43210);
    // 70000 is above 65535, the highest port. The reader must give 0, not the number cut to 16
    // bits, which would be 4464.
    QTest::newRow("port too large") << "servicecore" << QVariant(70000) << QVariant(0);
    QTest::newRow("port garbage") << "servicecore" << QVariant("port") << QVariant(0);
    // Bytes are not taken for a number, so 01 02 reads as neither 258 nor 513.
    QTest::newRow("port binary") << "servicecore" << QVariant(QByteArray("\x01\x02", 2)) << QVariant(0);
    QTest::newRow("service code absent") << "servicecode" << none << QVariant(0);
    QTest::newRow("service code") << "servicecode" << QVariant(1402) << QVariant(1402);
    QTest::newRow("service code as text") << "servicecode" << QVariant("1402") << QVariant(1402);
    QTest::newRow("gpu size garbage") << "gpusize" << QVariant("many") << QVariant(0);
    // The record may be stored as bytes or as text; this row and the next expect the same result
    // from both.
    QTest::newRow("gpu record binary") << "gpuinfo" << QVariant(QByteArray("eyJ9")) << QVariant("eyJ9");
    QTest::newRow("gpu record as text") << "gpuinfo" << QVariant("eyJ9") << QVariant("eyJ9");
    QTest::newRow("theme absent") << "theme" << none << QVariant();
    QTest::newRow("theme") << "theme" << QVariant("LIGHT") << QVariant("LIGHT");
    // A number is turned into text for the theme, whereas the service root below refuses one.
    QTest::newRow("theme of another kind") << "theme" << QVariant(7) << QVariant("7");
    // The service root counts only as text holding an absolute path. Bytes are refused even though
    // they spell one, and a refused value reads as empty text.
    QTest::newRow("service root binary") << "servicepath" << QVariant(QByteArray("/x")) << QVariant(QString());
    QTest::newRow("service root a number") << "servicepath" << QVariant(7) << QVariant(QString());
    QTest::newRow("service root relative") << "servicepath" << QVariant("service") << QVariant(QString());
    QTest::newRow("service root") << "servicepath" << QVariant("/data/zelvaro") << QVariant("/data/zelvaro");
    QTest::newRow("video cache absent") << "videoCache" << none << QVariant(true);
    QTest::newRow("video cache off") << "videoCache" << QVariant(0) << QVariant(false);
    // A plain conversion to bool would make 2 true. Here it reads as off, while a missing value
    // reads as on.
    QTest::newRow("video cache 2 is off") << "videoCache" << QVariant(2) << QVariant(false);
    QTest::newRow("thread level negative text") << "videoBatch" << QVariant("-3") << QVariant(0);
    QTest::newRow("tip dismissed") << "videotips" << QVariant(true) << QVariant(true);
    QTest::newRow("tab key absent") << "curtabskey" << none << QVariant("shortview");
}

void TestAppSettings::storedForms()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, read);
    if (stored.isValid())
        QVERIFY(RegWindowSettings.setValue(key, stored));

    QVariant got;
    // A new key in the table needs its own branch. Without one `got` stays invalid, and a row
    // expecting an invalid value would pass with no accessor called.
    if (key == QLatin1String("servicecore"))
        got = int(appsettings::servicePort());
    else if (key == QLatin1String("servicecode"))
        got = int(appsettings::serviceCode());
    else if (key == QLatin1String("gpusize"))
        got = int(appsettings::gpuSize());
    else if (key == QLatin1String("gpuinfo"))
        got = QString::fromLatin1(appsettings::gpuInfo());
    else if (key == QLatin1String("theme"))
        got = appsettings::theme() ? QVariant(*appsettings::theme()) : QVariant();
    else if (key == QLatin1String("servicepath"))
        got = appsettings::servicePath();
    else if (key == QLatin1String("videoCache"))
        got = appsettings::videoCache();
    else if (key == QLatin1String("videoBatch"))
        got = appsettings::videoBatch();
    else if (key == QLatin1String("videotips"))
        got = appsettings::videoTipsDismissed();
    else if (key == QLatin1String("curtabskey"))
        got = appsettings::curTabsKey(QStringLiteral("shortview"));
    QCOMPARE(got, read);
}

void TestAppSettings::windowSize_data()
{
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("height");
    QTest::addColumn<QSize>("size");
    QTest::newRow("absent") << QVariant() << QVariant() << QSize(1280, 800);
    QTest::newRow("stored") << QVariant(1400) << QVariant(900) << QSize(1400, 900);
    // "None" as the width drops the stored height as well: 900 is ignored and the whole fallback
    // of 1280 x 800 comes back.
    QTest::newRow("width None") << QVariant("None") << QVariant(900) << QSize(1280, 800);
    QTest::newRow("as text") << QVariant("1500") << QVariant("950") << QSize(1500, 950);
    // Here only the damaged side is replaced: the width of 1400 is kept and the height falls back
    // to 800. The next row does the same for the width.
    QTest::newRow("height garbage") << QVariant(1400) << QVariant("tall") << QSize(1400, 800);
    // Beyond an int: the fallback (the window clamps what it gets in any case).
    QTest::newRow("huge") << QVariant::fromValue(qint64(4294967295LL)) << QVariant(900) << QSize(1280, 900);
}

void TestAppSettings::windowSize()
{
    QFETCH(QVariant, width);
    QFETCH(QVariant, height);
    QFETCH(QSize, size);
    if (width.isValid())
        QVERIFY(RegWindowSettings.setValue(QStringLiteral("windowWidth"), width));
    if (height.isValid())
        QVERIFY(RegWindowSettings.setValue(QStringLiteral("windowHeight"), height));
    QCOMPARE(appsettings::windowSize(QSize(1280, 800)), size);
    appsettings::setWindowSize(QSize(1300, 760));
    // Holds for the rows that began with text too: the size is written back as a number, not in
    // the form found.
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowWidth")), QVariant::fromValue(qint64(1300)));
    QCOMPARE(appsettings::windowSize(QSize(1280, 800)), QSize(1300, 760));
}

void TestAppSettings::tokenIsKeptEncrypted()
{
    QVERIFY(appsettings::setToken(QStringLiteral("zlv_secret_token")));
    const QVariant raw = RegWindowSettings.getValue(QStringLiteral("token"));
    QCOMPARE(raw.typeId(), QMetaType::QByteArray);
    QVERIFY(!raw.toByteArray().contains("zlv_secret_token"));
    // This works only because the cipher gives the same bytes for the same text each time. With a
    // random start value per call the comparison would fail.
    QCOMPARE(raw.toByteArray(), _aesCrypto->encrypt(QStringLiteral("zlv_secret_token")));
    const StoredToken stored = appsettings::token();
    QCOMPARE(stored.state, StoredToken::State::Usable);
    QCOMPARE(stored.text, QStringLiteral("zlv_secret_token"));
    appsettings::removeToken();
    QCOMPARE(appsettings::token().state, StoredToken::State::Absent);
}

void TestAppSettings::storedToken_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<StoredToken::State>("state");
    // A cipher with a key and start value of its own, so that what it encrypts cannot be read by
    // the device cipher.
    const AesCrypto other(QByteArray(32, 'o'), QByteArray(16, 'i'));
    QTest::newRow("absent") << QVariant() << StoredToken::State::Absent;
    QTest::newRow("empty bytes") << QVariant(QByteArray()) << StoredToken::State::Absent;
    QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << StoredToken::State::Absent;
    QTest::newRow("white space") << QVariant(QStringLiteral("  \n")) << StoredToken::State::Absent;
    // A value of the wrong kind counts as no token. Unreadable is for bytes that are there but do
    // not decrypt.
    QTest::newRow("a number") << QVariant(5) << StoredToken::State::Absent;
    QTest::newRow("garbage") << QVariant(QByteArray("not base64 at all")) << StoredToken::State::Unreadable;
    QTest::newRow("another machine") << QVariant(other.encrypt(QStringLiteral("t"))) << StoredToken::State::Unreadable;
    // This one decrypts properly, but an empty token is no token, so the state is Absent and not
    // Usable.
    QTest::newRow("encrypted empty text") << QVariant(_aesCrypto->encrypt(QString())) << StoredToken::State::Absent;
}

void TestAppSettings::storedToken()
{
    QFETCH(QVariant, stored);
    QFETCH(StoredToken::State, state);
    if (stored.isValid())
        QVERIFY(RegWindowSettings.setValue(QStringLiteral("token"), stored));
    const StoredToken got = appsettings::token();
    QCOMPARE(got.state, state);
    // No row here yields a usable token, so the text must be empty; the stored bytes must not come
    // back as if they were one.
    QVERIFY(got.text.isEmpty());
}

void TestAppSettings::deepseekKey_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("restored"); // stored again, encrypted
    QTest::newRow("absent") << QVariant() << QString() << false;
    QTest::newRow("encrypted") << QVariant(_aesCrypto->encrypt(QStringLiteral("sk-abcdef123456"))) << "sk-abcdef123456" << false;
    // The kind of value tells the two forms apart: the old key was stored as text, the encrypted
    // one as bytes.
    QTest::newRow("plain text of an earlier version") << QVariant(QStringLiteral("sk-plain-0987654321")) << "sk-plain-0987654321" << true;
    QTest::newRow("undecryptable") << QVariant(QByteArray("AAAA")) << QString() << false;
}

void TestAppSettings::deepseekKey()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, key);
    QFETCH(bool, restored);
    if (stored.isValid())
        QVERIFY(RegWindowSettings.setValue(QStringLiteral("deepseekapi"), stored));
    // This read also does the conversion of an old plain key, so the raw value has to be fetched
    // after it.
    QCOMPARE(appsettings::deepseekKey(), key);
    const QVariant raw = RegWindowSettings.getValue(QStringLiteral("deepseekapi"));
    if (restored) {
        QCOMPARE(raw.typeId(), QMetaType::QByteArray);
        QCOMPARE(raw.toByteArray(), _aesCrypto->encrypt(key));
        QCOMPARE(appsettings::deepseekKey(), key);
    } else {
        // Reading leaves the store alone here: undecryptable bytes stay as they were, and an
        // absent key does not gain an entry.
        QCOMPARE(raw, stored);
    }

    // Saving has to work from every starting state, including over bytes that could not be
    // decrypted.
    QVERIFY(appsettings::setDeepseekKey(QStringLiteral("sk-new-key-000111")));
    QVERIFY(!RegWindowSettings.getValue(QStringLiteral("deepseekapi")).toByteArray().contains("sk-new"));
    QCOMPARE(appsettings::deepseekKey(), QStringLiteral("sk-new-key-000111"));
}

// Only a QCoreApplication exists in this program, so nothing tested here may need a window or a
// screen.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
