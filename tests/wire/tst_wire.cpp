#include "wire/WireJson.h"

#include <QtTest>

class TestWire : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void floatText_data();
    void floatText();
    void dumpKeepsOrderAndEscapes();
    void dumpNestedAndReplace();
    void parseKeepsOrder_data();
    void parseKeepsOrder();
    void parseRejects_data();
    void parseRejects();
    void formEncoding();
    void percentEncodings_data();
    void percentEncodings();
    void base64Lenient_data();
    void base64Lenient();
};

void TestWire::floatText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 30.0 << "30.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("gib") << 8.0 << "8.0";
    QTest::newRow("two decimals") << 7.99 << "7.99";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("sum keeps digits") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("small fixed") << 0.0001 << "0.0001";
    QTest::newRow("small exponent") << 0.00001 << "1e-05";
    QTest::newRow("big fixed") << 1234567890123456.0 << "1234567890123456.0";
    QTest::newRow("big exponent") << 1e16 << "1e+16";
    QTest::newRow("big mantissa") << 1.5e300 << "1.5e+300";
    QTest::newRow("timestamp") << 1734460000.123456 << "1734460000.123456";
    QTest::newRow("negative") << -2.5 << "-2.5";
}

void TestWire::floatText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(wire::floatText(value), text);
}

void TestWire::dumpKeepsOrderAndEscapes()
{
    const JsonValue record = JsonValue::object({
        {"PlatformName", "主机-1"},
        {"DevSpace", qint64(512110190592)},
        {"DevXulie", "S/N \"x\"\\\n"},
        {"Platform", "Linux-debian-12"},
    });
    QCOMPARE(record.dump(),
             QStringLiteral("{\"PlatformName\": \"\\u4e3b\\u673a-1\", \"DevSpace\": 512110190592, "
                            "\"DevXulie\": \"S/N \\\"x\\\"\\\\\\n\", \"Platform\": \"Linux-debian-12\"}"));
    // A character outside the BMP is written as a surrogate pair in lower case.
    QCOMPARE(JsonValue(QStringLiteral("😀")).dump(), QStringLiteral("\"\\ud83d\\ude00\""));
    QCOMPARE(JsonValue(QString(QChar(0x1f))).dump(), QStringLiteral("\"\\u001f\""));
}

void TestWire::dumpNestedAndReplace()
{
    JsonValue o = JsonValue::object({{"a", 1}, {"b", JsonValue::array({true, nullptr, 2.0})}});
    o.insert("a", "x");          // replaced in place, keeps first position
    o.insert("c", JsonValue::object());
    QCOMPARE(o.dump(), QStringLiteral("{\"a\": \"x\", \"b\": [true, null, 2.0], \"c\": {}}"));
    JsonValue copy = o;
    copy.insert("d", 1);
    QVERIFY(!o.contains("d")); // copies do not share edits
    o.remove("b");
    QCOMPARE(o.keys(), QStringList({"a", "c"}));
}

void TestWire::parseKeepsOrder_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("reverse alphabet") << QByteArray(R"({"z":1,"y":{"b":2,"a":3},"x":[1,2]})")
                                      << QStringList{"z", "y", "x"};
    QTest::newRow("start argument")
        << QByteArray(R"({"token": "t", "modeldir": "/m", "coredir": "/c", "ffmpeg": null, "port": 0})")
        << QStringList{"token", "modeldir", "coredir", "ffmpeg", "port"};
}

void TestWire::parseKeepsOrder()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, keys);
    const std::optional<JsonValue> v = JsonValue::parse(text);
    QVERIFY(v);
    QCOMPARE(v->keys(), keys);
    // Writing it again and parsing gives an equal value.
    QCOMPARE(*JsonValue::parse(v->dumpUtf8()), *v);
}

void TestWire::parseRejects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("trailing") << QByteArray("{} x");
    QTest::newRow("unterminated") << QByteArray("{\"a\": \"b");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("bare word") << QByteArray("nul");
    QTest::newRow("control char") << QByteArray("\"a\tb\"");
    QTest::newRow("deep") << QByteArray(600, '[');
}

void TestWire::parseRejects()
{
    QFETCH(QByteArray, text);
    QString error;
    QVERIFY(!JsonValue::parse(text, &error));
    QVERIFY(!error.isEmpty());
}

void TestWire::formEncoding()
{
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
    QCOMPARE(bool(decoded), ok);
    if (ok)
        QCOMPARE(*decoded, output);
}

QTEST_APPLESS_MAIN(TestWire)
#include "tst_wire.moc"
