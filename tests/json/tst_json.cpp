/*
 * Reads JSON text into values, edits them and writes them back, and compares the results with
 * exact strings, so a change in spacing, digits or escaping fails a test. Tests that come in pairs
 * take their rows from the function ending in _data, and the function of the same name runs once
 * for each row. The tests share no state: each builds its own values, and a text that must be read
 * again goes through parse and then a dump.
 */
#include "json/JsonValue.h"

#include <QtTest>

class TestJson : public QObject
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

    void repeatedKeys_data();
    void repeatedKeys();
    void largeObjectEdits();
    void numbersRead_data();
    void numbersRead();
    void escapes_data();
    void escapes();
    void errorNamesThePlace();
};

// The expected texts use the fewest digits that read back as the same double. Each one keeps a
// decimal point or an exponent, so a written real number cannot be read back as an integer.
void TestJson::floatText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 30.0 << "30.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    // Compared as text because -0.0 == 0.0 holds for doubles; only the written sign tells the two
    // apart.
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("gib") << 8.0 << "8.0";
    QTest::newRow("two decimals") << 7.99 << "7.99";
    QTest::newRow("tenth") << 0.1 << "0.1";
    // 0.1 + 0.2 is not the double nearest to 0.3, so seventeen digits are needed; rounding to
    // fewer would give the text of another number.
    QTest::newRow("sum keeps digits") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("small fixed") << 0.0001 << "0.0001";
    // Fixed notation ends at 0.0001. The next smaller power of ten switches to an exponent, which
    // is padded to two digits.
    QTest::newRow("small exponent") << 0.00001 << "1e-05";
    QTest::newRow("big fixed") << 1234567890123456.0 << "1234567890123456.0";
    // At the upper end 1234567890123456.0, with sixteen digits before the point, is still fixed,
    // and 1e16, which would need seventeen, gets an exponent with its sign.
    QTest::newRow("big exponent") << 1e16 << "1e+16";
    QTest::newRow("big mantissa") << 1.5e300 << "1.5e+300";
    QTest::newRow("timestamp") << 1734460000.123456 << "1734460000.123456";
    QTest::newRow("negative") << -2.5 << "-2.5";
}

void TestJson::floatText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(json::floatText(value), text);
}

void TestJson::dumpKeepsOrderAndEscapes()
{
    // The members are in neither alphabetical nor reverse order, so a writer that sorts keys would
    // fail. 512110190592 does not fit in 32 bits and must come out whole, without a decimal point.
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
    // A control character without a short escape such as \n takes the four-digit form.
    QCOMPARE(JsonValue(QString(QChar(0x1f))).dump(), QStringLiteral("\"\\u001f\""));
}

void TestJson::dumpNestedAndReplace()
{
    // The array mixes a bool, a null and a real number: 2.0 must be written as 2.0 and not as 2,
    // while nested values keep the same separators as the outer object.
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

void TestJson::parseKeepsOrder_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("keys");
    // A container that sorts its keys would return x, y, z here.
    QTest::newRow("reverse alphabet") << QByteArray(R"({"z":1,"y":{"b":2,"a":3},"x":[1,2]})")
                                      << QStringList{"z", "y", "x"};
    QTest::newRow("start argument")
        << QByteArray(R"({"token": "t", "modeldir": "/m", "coredir": "/c", "ffmpeg": null, "port": 0})")
        << QStringList{"token", "modeldir", "coredir", "ffmpeg", "port"};
}

void TestJson::parseKeepsOrder()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, keys);
    const std::optional<JsonValue> v = JsonValue::parse(text);
    QVERIFY(v);
    // The keys are compared first because they alone show the order; the round trip after it
    // covers the values as well.
    QCOMPARE(v->keys(), keys);
    // Writing it again and parsing gives an equal value.
    QCOMPARE(*JsonValue::parse(v->dumpUtf8()), *v);
}

void TestJson::parseRejects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("trailing") << QByteArray("{} x");
    QTest::newRow("unterminated") << QByteArray("{\"a\": \"b");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("bare word") << QByteArray("nul");
    // The C++ escape puts a real tab byte into the string, which JSON allows only in escaped form.
    QTest::newRow("control char") << QByteArray("\"a\tb\"");
    // Nesting this deep must end in an ordinary error that the caller receives.
    QTest::newRow("deep") << QByteArray(600, '[');
}

void TestJson::parseRejects()
{
    QFETCH(QByteArray, text);
    QString error;
    QVERIFY(!JsonValue::parse(text, &error));
    // A rejected text has to give both an empty result and a message, so callers may show the
    // message without checking it.
    QVERIFY(!error.isEmpty());
}

// Objects of every size around the point where members are found through an index: a repeated
// key keeps its first place and takes the last value.
void TestJson::repeatedKeys_data()
{
    QTest::addColumn<int>("count");
    for (int n : {1, 3, 8, 9, 10, 16, 17, 18, 100})
        QTest::newRow(qPrintable(QStringLiteral("%1 keys").arg(n))) << n;
}

void TestJson::repeatedKeys()
{
    QFETCH(int, count);
    QByteArray text = "{";
    QStringList keys;
    for (int i = 0; i < count; ++i) {
        keys << QStringLiteral("k%1").arg(i);
        text += QStringLiteral("\"k%1\": %1, ").arg(i).toUtf8();
    }
    // Each member written by the loop ends in a comma, so these two repeats also close the object
    // correctly. With count 3 the text holds k0, k1, k2, then k0 again as -1 and k2 again as -2.
    text += QStringLiteral("\"k0\": -1, \"k%1\": -2}").arg(count - 1).toUtf8();
    const std::optional<JsonValue> v = JsonValue::parse(text);
    QVERIFY(v);
    QCOMPARE(v->keys(), keys);
    // Only the keys between the first and the last are left with their loop value; for counts 1
    // and 2 there are none and the loop does not run.
    for (int i = 1; i + 1 < count; ++i)
        QCOMPARE((*v)[keys.at(i)].toInt(), i);
    // With one key both repeats name k0, so -1 is overwritten by -2.
    QCOMPARE((*v)[QStringLiteral("k0")].toInt(), count == 1 ? -2 : -1);
    QCOMPARE((*v)[keys.last()].toInt(), -2);
    // One past the last key was not written, which checks that a lookup can also miss.
    QVERIFY(!v->contains(QStringLiteral("k%1").arg(count)));
}

void TestJson::largeObjectEdits()
{
    JsonValue o = JsonValue::object();
    for (int i = 0; i < 20; ++i)
        o.insert(QStringLiteral("k%1").arg(i), i);
    const JsonValue before = o;
    // Removing k5 moves the later members down one place, so k6 is now at position 5. Lookups by
    // key must follow that move, which the reads of k6, k7 and k19 below check.
    o.remove(QStringLiteral("k5"));
    o.insert(QStringLiteral("k5"), 50);  // appended again, at the end
    o.insert(QStringLiteral("k7"), 70);  // replaced in place
    *o.find(QStringLiteral("k19")) = JsonValue(190);
    QCOMPARE(o.size(), 20);
    QCOMPARE(o.keys().at(5), QStringLiteral("k6"));
    QCOMPARE(o.keys().last(), QStringLiteral("k5"));
    QCOMPARE(o[QStringLiteral("k5")].toInt(), 50);
    QCOMPARE(o[QStringLiteral("k6")].toInt(), 6);
    QCOMPARE(o[QStringLiteral("k7")].toInt(), 70);
    QCOMPARE(o[QStringLiteral("k19")].toInt(), 190);
    // The copy taken before keeps its members, order and lookups.
    QCOMPARE(before.keys().at(5), QStringLiteral("k5"));
    QCOMPARE(before[QStringLiteral("k7")].toInt(), 7);
    QCOMPARE(before[QStringLiteral("k19")].toInt(), 19);
    // Removing the first member shifts all the others, the widest change of positions a single
    // removal can cause.
    o.remove(QStringLiteral("k0"));
    QVERIFY(!o.contains(QStringLiteral("k0")));
    QCOMPARE(o[QStringLiteral("k1")].toInt(), 1);
}

void TestJson::numbersRead_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isInt");
    QTest::addColumn<QString>("written");
    QTest::newRow("integer") << QByteArray("-42") << true << "-42";
    QTest::newRow("int64 max") << QByteArray("9223372036854775807") << true << "9223372036854775807";
    // The value is above 9223372036854775807, so it is read as a double and loses its last digits
    // instead of wrapping around or failing.
    QTest::newRow("beyond int64") << QByteArray("12345678901234567890") << false << "1.2345678901234567e+19";
    QTest::newRow("real") << QByteArray("30.0") << false << "30.0";
    QTest::newRow("exponent") << QByteArray("1E2") << false << "100.0";
    QTest::newRow("negative zero") << QByteArray("-0.0") << false << "-0.0";
    // 1e400 is larger than a double can hold and becomes infinity. The writer uses the words
    // Infinity and NaN, which standard JSON lacks, and the parser takes them back.
    QTest::newRow("overflow") << QByteArray("1e400") << false << "Infinity";
    QTest::newRow("underflow") << QByteArray("1e-400") << false << "0.0";
    QTest::newRow("nan") << QByteArray("NaN") << false << "NaN";
    QTest::newRow("minus infinity") << QByteArray("-Infinity") << false << "-Infinity";
}

void TestJson::numbersRead()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isInt);
    QFETCH(QString, written);
    const std::optional<JsonValue> v = JsonValue::parse(text);
    QVERIFY(v);
    QCOMPARE(v->isInt(), isInt);
    // Comparing the text also works for NaN, which is not equal to itself as a number.
    QCOMPARE(v->dump(), written);
}

void TestJson::escapes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QString>("indented");
    // The input escapes the slash, but both writers leave it plain, so the output differs from the
    // input while the value is the same.
    QTest::newRow("named escapes") << QByteArray(R"("a\"\\\/\b\f\n\r\t")") << QStringLiteral("a\"\\/\b\f\n\r\t")
                                   << R"("a\"\\/\b\f\n\r\t")" << R"("a\"\\/\b\f\n\r\t")";
    // Upper-case hex digits are accepted and written back in lower case. The indented form keeps é
    // and the emoji as they are, yet still escapes the control character.
    QTest::newRow("unicode escapes") << QByteArray(R"("\u00E9\ud83d\ude00\u001f")") << QStringLiteral("é😀\x1f")
                                     << R"("\u00e9\ud83d\ude00\u001f")" << QStringLiteral("\"é😀\\u001f\"");
    // 0x7f is ASCII and not a control character that JSON requires to be escaped, so both forms
    // leave it raw.
    QTest::newRow("raw utf-8") << QByteArray("\"主题\x7f\"") << QStringLiteral("主题\x7f")
                               << QStringLiteral("\"\\u4e3b\\u9898\x7f\"") << QStringLiteral("\"主题\x7f\"");
    // U+FEFF inside a string is text, at its start and after an escape alike.
    QTest::newRow("byte order marks") << QByteArray("\"\xEF\xBB\xBF\xEF\xBB\xBF\\n\xEF\xBB\xBFx\"")
                                      << QStringLiteral("\uFEFF\uFEFF\n\uFEFFx")
                                      << R"("\ufeff\ufeff\n\ufeffx")" << QStringLiteral("\"\uFEFF\uFEFF\\n\uFEFFx\"");
    // A surrogate outside a pair has no UTF-8 form, so the indented text escapes it too.
    QTest::newRow("lone surrogates") << QByteArray(R"("\udc00\ud800x\ud83d\ude00\ud800")")
                                     << QString(QChar(0xdc00)) + QChar(0xd800) + QStringLiteral("x😀") + QChar(0xd800)
                                     << R"("\udc00\ud800x\ud83d\ude00\ud800")" << QStringLiteral("\"\\udc00\\ud800x😀\\ud800\"");
}

void TestJson::escapes()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, value);
    QFETCH(QString, compact);
    QFETCH(QString, indented);
    const std::optional<JsonValue> v = JsonValue::parse(text);
    QVERIFY(v);
    QCOMPARE(v->toString(), value);
    QCOMPARE(v->dump(), compact);
    QCOMPARE(v->dumpIndented(4), indented);
    QCOMPARE(JsonValue::parse(indented.toUtf8())->toString(), value); // as the file stores it
    // The value is nested two levels deep to check the indentation, and the empty object and empty
    // array must stay on one line as {} and [].
    const JsonValue nested = JsonValue::object({{"a", JsonValue::array({*v, JsonValue::object()})}, {"b", JsonValue::array()}});
    QCOMPARE(nested.dumpIndented(2), QStringLiteral("{\n  \"a\": [\n    %1,\n    {}\n  ],\n  \"b\": []\n}").arg(indented));
}

void TestJson::errorNamesThePlace()
{
    QString error;
    QVERIFY(!JsonValue::parse("{\"a\": x}", &error));
    // Places count from 0: in {"a": x} the brace is 0, the key with its quotes 1 to 3, the colon
    // 4, the space 5 and x 6.
    QCOMPARE(error, QStringLiteral("Expecting value: char 6"));
    QVERIFY(!JsonValue::parse("\xEF\xBB\xBF{}", &error));
    // A byte order mark is refused only in front of the document; inside a string it is kept as
    // text.
    QCOMPARE(error, QStringLiteral("Unexpected UTF-8 BOM: char 0"));
}

// No application object is created, as nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(TestJson)
#include "tst_json.moc"
