/*
 * Pins the byte-exact output of the wire encoders and the tolerance of the base64 decoder. Form
 * fields, raw bytes and base64 texts go in, and the results are compared with literal bytes, so a
 * change in escaping or number format shows up as a failed case. The table-driven cases take their
 * rows from the matching _data slot, and no case shares state with another.
 */
#include "wire/WireJson.h"

#include <QtTest>

class TestWire : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formEncoding();
    void percentEncodings_data();
    void percentEncodings();
    void base64Lenient_data();
    void base64Lenient();
};

void TestWire::formEncoding()
{
    // Fields come out in list order. The invalid variant and the null JSON value are left out
    // whole, name included; booleans become True and False, and 2.0 keeps its ".0".
    const wire::Form form{
        {"devinfo", QStringLiteral("a+b/c=")},
        {"vercode", 1400},
        {"flag", true},
        {"off", false},
        {"gone", QVariant()},
        {"nulljson", QVariant::fromValue(JsonValue())},
        {"text", QStringLiteral("你 好~")},
        {"ratio", 2.0},
    };
    QCOMPARE(wire::encodeForm(form),
             QByteArray("devinfo=a%2Bb%2Fc%3D&vercode=1400&flag=True&off=False&text=%E4%BD%A0+%E5%A5%BD~&ratio=2.0"));
}

// The three encoders differ in two characters: "/" survives in keepSlash alone, and a blank
// becomes "+" in the form encoding but "%20" in the others.
void TestWire::percentEncodings_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("keepSlash");
    QTest::addColumn<QByteArray>("strict");
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("base64") << QByteArray("ab+/cd==") << QByteArray("ab%2B/cd%3D%3D")
                            << QByteArray("ab%2B%2Fcd%3D%3D") << QByteArray("ab%2B%2Fcd%3D%3D");
    QTest::newRow("unreserved") << QByteArray("A-z_0.9~") << QByteArray("A-z_0.9~") << QByteArray("A-z_0.9~")
                                << QByteArray("A-z_0.9~");
    QTest::newRow("space and percent") << QByteArray("a b%") << QByteArray("a%20b%25")
                                       << QByteArray("a%20b%25") << QByteArray("a+b%25");
    QTest::newRow("utf8") << QByteArray("é") << QByteArray("%C3%A9") << QByteArray("%C3%A9")
                          << QByteArray("%C3%A9");
}

void TestWire::percentEncodings()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, keepSlash);
    QFETCH(QByteArray, strict);
    QFETCH(QByteArray, form);
    QCOMPARE(wire::percentEncodeKeepSlash(input), keepSlash);
    QCOMPARE(wire::percentEncodeStrict(input), strict);
    QCOMPARE(wire::formEncode(input), form);
}

// Characters outside the base64 alphabet are skipped, but a non-ASCII byte fails the whole input,
// even after the padding. Padding must complete the last group: "YWI" lacks one "=", "YQ=" has one
// of the two it needs.
void TestWire::base64Lenient_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("plain") << QByteArray("YWI=") << true << QByteArray("ab");
    QTest::newRow("line breaks skipped") << QByteArray("YW\nI=\r\n") << true << QByteArray("ab");
    QTest::newRow("junk skipped") << QByteArray("Y*W-I=") << true << QByteArray("ab");
    QTest::newRow("after padding ignored") << QByteArray("YWI=YWJj") << true << QByteArray("ab");
    QTest::newRow("no padding needed") << QByteArray("YWJj") << true << QByteArray("abc");
    QTest::newRow("double padding") << QByteArray("YQ==") << true << QByteArray("a");
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("missing padding") << QByteArray("YWI") << false << QByteArray();
    QTest::newRow("short padding") << QByteArray("YQ=") << false << QByteArray();
    QTest::newRow("one char") << QByteArray("Y") << false << QByteArray();
    QTest::newRow("non-ascii") << QByteArray("YWI=\xc3\xa9") << false << QByteArray();
}

void TestWire::base64Lenient()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QByteArray, output);
    const std::optional<QByteArray> decoded = wire::base64DecodeLenient(input);
    // Failure is an empty optional, which keeps it apart from the "empty" row, where decoding
    // succeeds with no bytes.
    QCOMPARE(bool(decoded), ok);
    if (ok)
        QCOMPARE(*decoded, output);
}

QTEST_APPLESS_MAIN(TestWire)
#include "tst_wire.moc"
