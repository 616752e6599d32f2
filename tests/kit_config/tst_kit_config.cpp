// Configuration values, validators, serializers, items and the kit store.

#include "kit/config/config.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

// Exercises configuration values, validators, serializers, items and stores from the bottom up, so
// a failure in an early group often explains failures in later ones. The theme items are shared by
// all stores in the process, so their values are reset before each test and each data row. The
// default file path, the folder name and the system theme query are process-wide too: they are set
// once at the start, and a test that changes one puts it back. Errors are checked by kind through
// a helper that turns a thrown ConfigError into a comparable value.
Q_DECLARE_METATYPE(ConfigError::Kind)

namespace {

const ConfigValue LIGHT = themeValue(Theme::LIGHT);
const ConfigValue DARK = themeValue(Theme::DARK);
const ConfigValue AUTO_ = themeValue(Theme::AUTO);

// Gives an empty array when the file can't be opened, so a missing file and an empty one look
// alike. Comparing the result with non-empty expected text fails in both cases.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    // QFile creates no folders, so the parent path has to exist before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QVERIFY returns from this helper only. The test is marked as failed, but the calling test
    // goes on with its next line.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Turns a throw into a value that QCOMPARE can check. Exceptions of other types pass through to
// the test framework.
template <typename F>
ConfigError::Kind errorOf(F f)
{
    try {
        f();
    } catch (const ConfigError &e) {
        return e.kind();
    }
    // Reached only when nothing was thrown. Returning -1 makes a comparison with the expected
    // named kind fail instead of passing unnoticed.
    return ConfigError::Kind(-1);
}

// A store type with items of its own, declared after the base's.
class AppConfig : public KitConfig
{
public:
    // Both members point at items made once and then shared by all AppConfig objects, so a value
    // set through one store shows in the next. The initializers run on each construction, but the
    // helpers create an item only on the first.
    ConfigItem *const alpha = item("Alpha", "A", ConfigValue(1));
    RangeConfigItem *const volume = rangeItem();

protected:
    QList<NamedConfigItem> declaredItems() const override
    {
        // The base's entries must stay in the list, or the theme items would be missing from this
        // store. The order of appending doesn't matter: derivedStoreListsItemsByMemberName expects
        // them sorted by name.
        QList<NamedConfigItem> items = KitConfig::declaredItems();
        items.append({QStringLiteral("volume"), volume});
        items.append({QStringLiteral("alpha"), alpha});
        return items;
    }

private:
    static ConfigItem *item(const char *group, const char *name, const ConfigValue &v)
    {
        // A function-local static reads its arguments on the first call only; later calls return
        // the same item whatever is passed. A second item of this type therefore needs a helper of
        // its own.
        static auto *it = new ConfigItem(QString::fromLatin1(group), QString::fromLatin1(name), v);
        return it;
    }
    static RangeConfigItem *rangeItem()
    {
        // Lives until the process ends and isn't touched by resetThemeItems(), so a value set in
        // one test remains for later AppConfig objects.
        static auto *it = new RangeConfigItem(QStringLiteral("Player"), QStringLiteral("Volume"), ConfigValue(30),
                                              new RangeValidator(0, 100));
        return it;
    }
};

} // namespace

class TestKitConfig : public QObject
{
    Q_OBJECT

private:
    // Holds the default configuration path for the whole run and is deleted with the test object.
    QTemporaryDir m_dir;
    // Names a folder that initTestCase() doesn't create. freshStore() relies on that to show that
    // building a store writes nothing.
    QString m_appdata;

    // Works through a throwaway store because the theme items belong to no single store: setting
    // them here changes what every living KitConfig sees. saveAndLoadRestoreItems() uses this to
    // wipe values between saving and loading.
    void resetThemeItems()
    {
        KitConfig probe;
        probe.themeMode->setValue(LIGHT);
        probe.themeColor->setValue(ConfigValue(QColor("#009faa")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_appdata = m_dir.filePath(QStringLiteral("appdata"));
        // Must come before the first store is built, since the store's default file path is
        // derived from this variable. It also keeps the tests out of the user's real
        // configuration.
        qputenv("APPDATA", m_appdata.toUtf8());
        setKitConfigFolder(QStringLiteral("KitTests"));
        // An empty answer makes the automatic theme resolve to light, so results don't depend on
        // the desktop settings of the machine running the tests.
        KitConfig::setSystemThemeQuery([] { return QString(); });
    }

    // Qt Test calls this before each test function and again before each data row, so a row that
    // left the mode dark can't influence the next.
    void init() { resetThemeItems(); }

    // ---- values ----

    void valueEquality_data()
    {
        QTest::addColumn<ConfigValue>("a");
        QTest::addColumn<ConfigValue>("b");
        QTest::addColumn<bool>("equal");
        // Booleans, integers and reals compare by numeric value, whatever their kind. Text never
        // matches a number, and an enum member doesn't match its own text.
        QTest::newRow("true == 1") << ConfigValue(true) << ConfigValue(1) << true;
        QTest::newRow("false == 0.0") << ConfigValue(false) << ConfigValue(0.0) << true;
        QTest::newRow("1 == 1.0") << ConfigValue(1) << ConfigValue(1.0) << true;
        QTest::newRow("text vs number") << ConfigValue("1") << ConfigValue(1) << false;
        QTest::newRow("null == null") << ConfigValue() << ConfigValue() << true;
        QTest::newRow("enum vs its text") << DARK << ConfigValue("Dark") << false;
        QTest::newRow("enum itself") << DARK << themeValue(Theme::DARK) << true;
        // Entries are compared by the same rules, so 1 and true match inside a list as well. Lists
        // of different length are unequal.
        QTest::newRow("lists by entry") << ConfigValue{1, "a"} << ConfigValue{true, "a"} << true;
        QTest::newRow("lists differ") << ConfigValue{1, 2} << ConfigValue{1} << false;
        QTest::newRow("colours") << ConfigValue(QColor("#009faa")) << ConfigValue(QColor(0, 159, 170)) << true;
    }

    void valueEquality()
    {
        QFETCH(ConfigValue, a);
        QFETCH(ConfigValue, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Checks the reverse direction too, since the two operands may be of different kinds and
        // equality has to be symmetric.
        QCOMPARE(b == a, equal);
    }

    void orderingWithoutCommonOrderIsTypeError()
    {
        // Equality between text and a number is simply false, but ordering them raises an error.
        // Code that compares against bounds can therefore throw, as the range validator does for
        // text and null.
        QCOMPARE(errorOf([] { ConfigValue::lessOrEqual(ConfigValue(1), ConfigValue("a")); }), ConfigError::Type);
        QCOMPARE(errorOf([] { ConfigValue::lessThan(ConfigValue(), ConfigValue(1)); }), ConfigError::Type);
    }

    // ---- validators ----

    void plainValidatorAndSerializerKeepEverything()
    {
        ConfigValidator v;
        ConfigSerializer s;
        // The mix covers null, a number, text, an enum member and a list, because the base classes
        // must pass each through unchanged in both directions.
        for (const ConfigValue &x : {ConfigValue(), ConfigValue(3), ConfigValue("t"), DARK, ConfigValue{1, 2}}) {
            QVERIFY(v.validate(x));
            QCOMPARE(v.correct(x), x);
            QCOMPARE(s.serialize(x), x);
            QCOMPARE(s.deserialize(x), x);
        }
    }

    void rangeValidator_data()
    {
        QTest::addColumn<ConfigValue>("min");
        QTest::addColumn<ConfigValue>("max");
        QTest::addColumn<ConfigValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<ConfigValue>("corrected");
        QTest::newRow("lower bound") << ConfigValue(1) << ConfigValue(10) << ConfigValue(1) << true << ConfigValue(1);
        QTest::newRow("upper bound") << ConfigValue(1) << ConfigValue(10) << ConfigValue(10) << true << ConfigValue(10);
        QTest::newRow("below") << ConfigValue(1) << ConfigValue(10) << ConfigValue(0) << false << ConfigValue(1);
        QTest::newRow("above") << ConfigValue(1) << ConfigValue(10) << ConfigValue(11) << false << ConfigValue(10);
        QTest::newRow("inside") << ConfigValue(1) << ConfigValue(10) << ConfigValue(5) << true << ConfigValue(5);
        // Comparisons with NaN are false, so it counts as outside the range and is corrected to
        // the lower bound, 1.
        QTest::newRow("nan") << ConfigValue(1) << ConfigValue(10)
                             << ConfigValue(std::numeric_limits<double>::quiet_NaN()) << false << ConfigValue(1);
        // With bounds 10 and 1 no value is valid. The results match raising to the first bound and
        // then cutting to the second: 5 goes up to 10 and down to 1, 50 stays and drops to 1, -5
        // goes up to 10 and down to 1. The opposite order would give 10.
        QTest::newRow("swapped, inside") << ConfigValue(10) << ConfigValue(1) << ConfigValue(5) << false << ConfigValue(1);
        QTest::newRow("swapped, high") << ConfigValue(10) << ConfigValue(1) << ConfigValue(50) << false << ConfigValue(1);
        QTest::newRow("swapped, low") << ConfigValue(10) << ConfigValue(1) << ConfigValue(-5) << false << ConfigValue(1);
    }

    void rangeValidator()
    {
        QFETCH(ConfigValue, min);
        QFETCH(ConfigValue, max);
        QFETCH(ConfigValue, value);
        QFETCH(bool, valid);
        QFETCH(ConfigValue, corrected);
        RangeValidator v(min, max);
        QCOMPARE(v.validate(value), valid);
        QCOMPARE(v.correct(value), corrected);
        // The bounds are kept as given. Swapped ones aren't put in order, which is what makes the
        // three swapped rows behave as they do.
        QCOMPARE(v.range.first, min);
        QCOMPARE(v.range.second, max);
    }

    void rangeValidatorEqualToMinGivesStoredMin()
    {
        RangeValidator v(ConfigValue(1), ConfigValue(10));
        // The real 1.0 equals the bound 1, and the bound itself is returned, so the result is an
        // integer. Callers can't count on getting back the kind they passed in.
        const ConfigValue r = v.correct(ConfigValue(1.0));
        QCOMPARE(r.kind(), ConfigValue::Int);
        // A value that can't be ordered against the bounds raises an error from both methods; it
        // isn't reported as invalid or replaced by a bound.
        QCOMPARE(errorOf([&] { v.validate(ConfigValue("x")); }), ConfigError::Type);
        QCOMPARE(errorOf([&] { v.correct(ConfigValue()); }), ConfigError::Type);
    }

    void optionsValidatorRefusesEmptyOptions_data()
    {
        QTest::addColumn<ConfigValue>("options");
        QTest::newRow("null") << ConfigValue();
        QTest::newRow("empty list") << ConfigValue(QList<ConfigValue>());
    }

    void optionsValidatorRefusesEmptyOptions()
    {
        QFETCH(ConfigValue, options);
        try {
            // The constructor itself has to throw. Null and an empty list are refused alike, with
            // the same kind and message.
            OptionsValidator v(options);
            QFAIL("no error");
        } catch (const ConfigError &e) {
            QCOMPARE(e.kind(), ConfigError::InvalidValue);
            QCOMPARE(e.message(), QStringLiteral("The `options` can't be empty."));
        }
    }

    void optionsValidatorOverTheme()
    {
        const QList<ConfigValue> all{LIGHT, DARK, AUTO_};
        // The options can come from the enum type or from any one member. Both give the full
        // member list in declaration order, which matters because the first option is the
        // fallback.
        OptionsValidator fromType(themeEnumType());
        OptionsValidator fromMember(DARK);
        QCOMPARE(fromType.options, all);
        QCOMPARE(fromMember.options, all);
        QCOMPARE(fromType.correct(DARK), DARK);
        // The text "Dark" isn't the member DARK, so it is invalid and falls back to the first
        // option, LIGHT. Turning text into a member is the serializer's job.
        QCOMPARE(fromType.correct(ConfigValue("Dark")), LIGHT);
        QVERIFY(!fromType.validate(ConfigValue("Dark")));
    }

    void optionsValidatorKeepsItsOwnCopy()
    {
        QList<ConfigValue> list{ConfigValue("a"), ConfigValue("b")};
        OptionsValidator v{ConfigValue(list)};
        // Growing the caller's list after construction must not widen the options: two remain, so
        // "c" is still refused and becomes "a".
        list.append(ConfigValue("c"));
        QCOMPARE(v.options.size(), 2);
        QCOMPARE(v.correct(ConfigValue("c")), ConfigValue("a"));
    }

    void optionsValidatorOverEmptyEnumFailsOnCorrect()
    {
        // Unlike an empty list, an enum type without members passes the constructor. The error
        // comes only when correct() needs a first option to fall back on.
        static const ConfigEnumType empty(QStringLiteral("Empty"), {}, {});
        OptionsValidator v(empty);
        QCOMPARE(errorOf([&] { v.correct(ConfigValue(1)); }), ConfigError::OutOfRange);
    }

    void boolValidator_data()
    {
        QTest::addColumn<ConfigValue>("value");
        QTest::addColumn<ConfigValue>("corrected");
        QTest::newRow("true") << ConfigValue(true) << ConfigValue(true);
        QTest::newRow("false") << ConfigValue(false) << ConfigValue(false);
        QTest::newRow("null") << ConfigValue() << ConfigValue(true);
        QTest::newRow("text") << ConfigValue("false") << ConfigValue(true);
        // The integer 1 equals true, so it counts as valid and is returned as it is, not converted
        // to a boolean. Anything that equals neither boolean becomes true, even the text "false".
        QTest::newRow("1 stays 1") << ConfigValue(1) << ConfigValue(1);
    }

    void boolValidator()
    {
        QFETCH(ConfigValue, value);
        QFETCH(ConfigValue, corrected);
        BoolValidator v;
        const ConfigValue r = v.correct(value);
        QCOMPARE(r, corrected);
        // Needed besides the comparison above, because 1 and true are equal as values and a silent
        // conversion would go unnoticed.
        QCOMPARE(r.kind(), corrected.kind());
    }

    void folderValidator()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f.txt"));
        writeFile(file, "x");
        FolderValidator v;
        // Validation asks only whether the path exists, so a plain file passes here although
        // correct() fails on it further down.
        QVERIFY(v.validate(ConfigValue(file)));
        QVERIFY(!v.validate(ConfigValue(dir.filePath(QStringLiteral("missing")))));
        QVERIFY(v.validate(ConfigValue("")));

        const QString nested = dir.filePath(QStringLiteral("a/b"));
        // Correcting has a side effect: the missing folder is created together with its parents.
        QCOMPARE(v.correct(ConfigValue(nested)), ConfigValue(nested));
        QVERIFY(QFileInfo(nested).isDir());

        // Backslashes become forward slashes and the trailing separator is dropped, so the folder
        // made is c/d inside the temporary one.
        const QString back = dir.path() + QStringLiteral("\\c\\d\\");
        QCOMPARE(v.correct(ConfigValue(back)), ConfigValue(dir.filePath(QStringLiteral("c/d"))));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("c/d"))).isDir());

        const QString old = QDir::currentPath();
        // Relative paths resolve against the current folder, so it is moved into the temporary one
        // to keep the created folders there. The expectations use currentPath() and not
        // dir.path(), since the two can differ when a symbolic link is involved.
        QDir::setCurrent(dir.path());
        QCOMPARE(v.correct(ConfigValue("rel/./x")), ConfigValue(QDir::currentPath() + QStringLiteral("/rel/x")));
        QCOMPARE(v.correct(ConfigValue("")), ConfigValue(QDir::currentPath()));
        // A single dot is removed from the path, but ".." is kept as written, so the text isn't
        // fully normalized.
        QCOMPARE(v.correct(ConfigValue("up/../y")), ConfigValue(QDir::currentPath() + QStringLiteral("/up/../y")));
        // The current folder belongs to the whole process, and this one is deleted when dir goes
        // out of scope.
        QDir::setCurrent(old);

        // A file already stands where the folder would have to be made, so creating it fails.
        QCOMPARE(errorOf([&] { v.correct(ConfigValue(file)); }), ConfigError::FileSystem);
        QCOMPARE(errorOf([&] { v.validate(ConfigValue(3)); }), ConfigError::Type);
    }

    void folderListValidator()
    {
        QTemporaryDir dir;
        const QString there = dir.path();
        const QString missing = dir.filePath(QStringLiteral("missing"));
        FolderListValidator v;
        const ConfigValue list{ConfigValue(there), ConfigValue(missing), ConfigValue(there + QStringLiteral("/"))};
        QVERIFY(!v.validate(list));
        // The missing entry is dropped, and the one with a trailing slash is reduced to the same
        // text as the first. Duplicates aren't merged, so three entries become two equal ones. The
        // outer parentheses keep the macro from splitting at the commas in the braces.
        QCOMPARE(v.correct(list), (ConfigValue{ConfigValue(there), ConfigValue(there)}));
        // In contrast to the single-folder validator, the list validator doesn't create what is
        // missing.
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(v.validate(ConfigValue(QList<ConfigValue>())));
        QCOMPARE(v.correct(ConfigValue(QList<ConfigValue>())), ConfigValue(QList<ConfigValue>()));
        QCOMPARE(errorOf([&] { v.correct(ConfigValue{ConfigValue(1)}); }), ConfigError::Type);
    }

    void colorValidator_data()
    {
        QTest::addColumn<ConfigValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QColor>("corrected");
        QTest::newRow("no colour name") << ConfigValue("nocolour") << false << QColor("#009faa");
        QTest::newRow("list") << ConfigValue{1, 2, 3} << false << QColor("#009faa");
        QTest::newRow("null") << ConfigValue() << false << QColor("#009faa");
        QTest::newRow("text") << ConfigValue("#ff0000") << true << QColor(255, 0, 0);
        // In eight-digit text the alpha comes first: 80 in hexadecimal is 128, followed by red
        // 255, green 0 and blue 0.
        QTest::newRow("text with alpha") << ConfigValue("#80ff0000") << true << QColor(255, 0, 0, 128);
        QTest::newRow("colour") << ConfigValue(QColor(1, 2, 3)) << true << QColor(1, 2, 3);
    }

    void colorValidator()
    {
        QFETCH(ConfigValue, value);
        QFETCH(bool, valid);
        QFETCH(QColor, corrected);
        ColorValidator v(ConfigValue("#009faa"));
        QCOMPARE(v.validate(value), valid);
        const ConfigValue r = v.correct(value);
        // The result is a colour even when the input was text. Input that names no colour gives
        // the validator's default.
        QVERIFY(r.isColor());
        QCOMPARE(r.toColor(), corrected);
        QCOMPARE(r.toColor().alpha(), corrected.alpha());
    }

    // ---- serializers ----

    void colorSerializer_data()
    {
        QTest::addColumn<ConfigValue>("input");
        QTest::addColumn<QColor>("color");
        QTest::newRow("argb text") << ConfigValue("#ff009faa") << QColor(0, 159, 170);
        QTest::newRow("rgb text") << ConfigValue("#009faa") << QColor(0, 159, 170);
        // Lists hold red, green, blue and an optional alpha; without the fourth entry the colour
        // is opaque. In text the alpha leads instead, so 128 is last in a list but first in
        // "#80...".
        QTest::newRow("three components") << ConfigValue{0, 159, 170} << QColor(0, 159, 170);
        QTest::newRow("four components") << ConfigValue{0, 159, 170, 128} << QColor(0, 159, 170, 128);
    }

    void colorSerializer()
    {
        QFETCH(ConfigValue, input);
        QFETCH(QColor, color);
        ColorSerializer s;
        const QColor c = s.deserialize(input).toColor();
        QCOMPARE(c, color);
        QCOMPARE(c.alpha(), color.alpha());
        QCOMPARE(s.deserialize(s.serialize(ConfigValue(c))).toColor().rgba(), c.rgba());
    }

    void colorSerializerWritesAlphaAlways()
    {
        ColorSerializer s;
        // Opaque colours get their alpha written as well, so "#009faa" comes out as "#ff009faa".
        QCOMPARE(s.serialize(ConfigValue(QColor("#009faa"))), ConfigValue("#ff009faa"));
        QCOMPARE(s.serialize(ConfigValue(QColor(255, 0, 0, 128))), ConfigValue("#80ff0000"));
        // Text that names no colour gives an invalid colour without an error. Input of the wrong
        // shape raises one: null, a list of two, or a component above 255 such as 300.
        QVERIFY(!s.deserialize(ConfigValue("nocolour")).toColor().isValid());
        QCOMPARE(errorOf([&] { s.serialize(ConfigValue("#ffffff")); }), ConfigError::Type);
        QCOMPARE(errorOf([&] { s.deserialize(ConfigValue{1, 2}); }), ConfigError::Type);
        QCOMPARE(errorOf([&] { s.deserialize(ConfigValue{1, 2, 300}); }), ConfigError::Type);
        QCOMPARE(errorOf([&] { s.deserialize(ConfigValue()); }), ConfigError::Type);
    }

    void enumSerializer()
    {
        EnumSerializer s(themeEnumType());
        QCOMPARE(s.serialize(DARK), ConfigValue("Dark"));
        QCOMPARE(s.deserialize(ConfigValue("Auto")), AUTO_);
        // Member texts are matched with regard to case, so "auto" isn't "Auto". Writing accepts
        // members only, and plain text is a type error even if it spells a member.
        QCOMPARE(errorOf([&] { s.deserialize(ConfigValue("auto")); }), ConfigError::InvalidValue);
        QCOMPARE(errorOf([&] { s.serialize(ConfigValue("Dark")); }), ConfigError::Type);
    }

    // ---- items ----

    void itemEmitsOnlyRealChanges()
    {
        // Setting a value corrects it, compares the result with the current value, stores it if it
        // differs, and only then emits. The steps below rely on the signal carrying the corrected
        // value, not the one passed in.
        ConfigItem item(QStringLiteral("G"), QStringLiteral("N"), ConfigValue(1), new RangeValidator(0, 10));
        QSignalSpy spy(&item, &ConfigItem::valueChanged);
        item.setValue(ConfigValue(1));
        QCOMPARE(spy.count(), 0);
        item.setValue(ConfigValue(1.0)); // equal after correction
        QCOMPARE(spy.count(), 0);

        ConfigValue seen;
        connect(&item, &ConfigItem::valueChanged, this, [&] { seen = item.value(); });
        item.setValue(ConfigValue(7));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<ConfigValue>(), ConfigValue(7));
        QCOMPARE(seen, ConfigValue(7)); // stored before the signal

        item.setValue(ConfigValue(50)); // corrected to 10
        QCOMPARE(item.value(), ConfigValue(10));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).value<ConfigValue>(), ConfigValue(10));
        item.setValue(ConfigValue(99)); // corrected to the current value
        QCOMPARE(spy.count(), 2);
    }

    void itemCorrectsItsDefault()
    {
        RangeConfigItem item(QStringLiteral("G"), QStringLiteral("N"), ConfigValue(50), new RangeValidator(0, 10));
        // The default goes through the validator like any other value: 50 is cut to 10, and
        // defaultValue() reports 10 too.
        QCOMPARE(item.value(), ConfigValue(10));
        QCOMPARE(item.defaultValue(), ConfigValue(10));
        QCOMPARE(item.range().first, ConfigValue(0));
        QCOMPARE(item.range().second, ConfigValue(10));
        QCOMPARE(item.toString(), QStringLiteral("RangeConfigItem[range=(0, 10), value=10]"));
    }

    void itemKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("named") << QStringLiteral("N") << QStringLiteral("G.N");
        QTest::newRow("unnamed") << QString() << QStringLiteral("G");
    }

    void itemKey()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        ConfigItem item(QStringLiteral("G"), name, ConfigValue());
        QCOMPARE(item.key(), key);
    }

    void plainItemStoresEverything()
    {
        ConfigItem item(QStringLiteral("G"), QStringLiteral("N"), ConfigValue("x"));
        QCOMPARE(item.serialize(), ConfigValue("x"));
        // Without a validator an item isn't tied to the kind of its default, so a list can replace
        // text.
        item.deserializeFrom(ConfigValue{1, 2});
        QCOMPARE(item.value(), (ConfigValue{1, 2}));
        QCOMPARE(item.toString(), QStringLiteral("ConfigItem[value=[1, 2]]"));
        RangeConfigItem noRange(QStringLiteral("G"), QStringLiteral("R"), ConfigValue(1));
        // The range is taken from the validator, so a range item built without one can't answer.
        QCOMPARE(errorOf([&] { noRange.range(); }), ConfigError::Type);
    }

    void themeItemsRoundTripSilently()
    {
        KitConfig store;
        // The casts give the list one element type, since the two members are pointers to
        // different item classes.
        for (ConfigItem *item : {static_cast<ConfigItem *>(store.themeMode), static_cast<ConfigItem *>(store.themeColor)}) {
            QSignalSpy spy(item, &ConfigItem::valueChanged);
            const ConfigValue before = item->value();
            // Serializing and reading back yields an equal value, so the item sees no change and
            // stays silent.
            item->deserializeFrom(item->serialize());
            QCOMPARE(item->value(), before);
            QCOMPARE(spy.count(), 0);
        }
    }

    void deserializeFailureLeavesValue()
    {
        KitConfig store;
        QSignalSpy spy(store.themeMode, &ConfigItem::valueChanged);
        // Reading fails on the text before anything is stored, so the old value stays and no
        // signal is sent.
        QCOMPARE(errorOf([&] { store.themeMode->deserializeFrom(ConfigValue("dark")); }), ConfigError::InvalidValue);
        QCOMPARE(store.themeMode->value(), LIGHT);
        QCOMPARE(spy.count(), 0);
    }

    void colorItem()
    {
        ColorConfigItem item(QStringLiteral("G"), QStringLiteral("C"), ConfigValue("#009faa"));
        QVERIFY(item.value().isColor());
        QVERIFY(item.defaultValue().isColor());
        QCOMPARE(item.toString(), QStringLiteral("ColorConfigItem[value=#009faa]"));
        item.setValue(ConfigValue(QColor(255, 0, 0, 128)));
        // The descriptive text leaves out the alpha, while the serialized form keeps it. Only the
        // latter is fit for restoring the colour.
        QCOMPARE(item.toString(), QStringLiteral("ColorConfigItem[value=#ff0000]"));
        QCOMPARE(item.serialize(), ConfigValue("#80ff0000"));
        item.setValue(ConfigValue("no colour"));
        // Bad input falls back to the item's default, not to the colour held just before.
        QCOMPARE(item.value().toColor(), QColor("#009faa"));
    }

    void optionsItem()
    {
        KitConfig store;
        QCOMPARE(store.themeMode->options(), (QList<ConfigValue>{LIGHT, DARK, AUTO_}));
        QCOMPARE(store.themeMode->toString(),
                 QStringLiteral("OptionsConfigItem[options=[Theme.LIGHT, Theme.DARK, Theme.AUTO], value=Theme.LIGHT]"));
    }

    // ---- store ----

    void freshStore()
    {
        KitConfig store;
        QCOMPARE(store.theme(), Theme::LIGHT);
        QCOMPARE(store.file, m_appdata + QStringLiteral("/KitTests/config/config.json"));
        // Neither building a store nor asking for its path creates a folder. This holds only while
        // no earlier test saves to the default path.
        QVERIFY(!QFileInfo::exists(m_appdata));
        QCOMPARE(store.configItems().size(), 2);
        QCOMPARE(store.configItems().at(0).name, QStringLiteral("themeColor"));
        QCOMPARE(store.configItems().at(1).name, QStringLiteral("themeMode"));
    }

    void filePathFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("appdata");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QByteArray("/x/y") << "KitTests" << QStringLiteral("/x/y/KitTests/config/config.json");
        QTest::newRow("trailing separator") << QByteArray("/x/y/") << "KitTests" << QStringLiteral("/x/y/KitTests/config/config.json");
        // A variable that is set but empty still counts, and gives a relative path. Only an unset
        // one leads to the fallbacks tested next. An empty folder name just drops that part of the
        // path.
        QTest::newRow("empty") << QByteArray("") << "KitTests" << QStringLiteral("KitTests/config/config.json");
        QTest::newRow("no folder given") << QByteArray("/x/y") << "" << QStringLiteral("/x/y/config/config.json");
    }

    void filePathFromEnvironment()
    {
        QFETCH(QByteArray, appdata);
        QFETCH(QString, folder);
        QFETCH(QString, path);
        const QByteArray old = qgetenv("APPDATA");
        qputenv("APPDATA", appdata);
        setKitConfigFolder(folder);
        QCOMPARE(kitConfigFilePath(), path);
        // Later stores build their default path from these two settings, so both must return to
        // what initTestCase() chose.
        setKitConfigFolder(QStringLiteral("KitTests"));
        qputenv("APPDATA", old);
    }

    void filePathFallsBackWithoutAppdata()
    {
        const QByteArray old = qgetenv("APPDATA");
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        // The lookup goes from APPDATA to XDG_DATA_HOME and then to .local/share in the home
        // folder, so each variable is removed in turn to reach the next step.
        qunsetenv("APPDATA");
        qputenv("XDG_DATA_HOME", "/data/home");
        QCOMPARE(kitConfigFilePath(), QStringLiteral("/data/home/KitTests/config/config.json"));
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(kitConfigFilePath(), QDir::homePath() + QStringLiteral("/.local/share/KitTests/config/config.json"));
        qputenv("APPDATA", old);
        // A null array means the variable wasn't set at all, and then it stays unset instead of
        // being left behind empty.
        if (!oldXdg.isNull())
            qputenv("XDG_DATA_HOME", oldXdg);
    }

    void setSameValueDoesNothing()
    {
        KitConfig store;
        QSignalSpy changed(store.themeMode, &ConfigItem::valueChanged);
        QSignalSpy theme(&store, &KitConfig::themeChanged);
        // Saving is requested, yet no file appears: an equal value ends the call before the save
        // and before any store signal.
        store.set(store.themeMode, LIGHT, true);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(theme.count(), 0);
        QSignalSpy color(&store, &KitConfig::themeColorChanged);
        store.set(store.themeColor, ConfigValue(QColor("#009faa")), true);
        QCOMPARE(color.count(), 0);
        QVERIFY(!QFileInfo::exists(store.file));
    }

    void setThemeModeWithoutSaving()
    {
        QObject ctx; // type-level items outlive the test
        KitConfig store;
        QStringList order;
        // Passing ctx as the context ends the connection with the test. Otherwise the shared item
        // would later call a lambda holding references to locals that are gone.
        connect(store.themeMode, &ConfigItem::valueChanged, &ctx, [&](const ConfigValue &v) {
            order << QStringLiteral("value:") + v.toString();
        });
        connect(&store, &KitConfig::themeChanged, &ctx, [&](Theme t) {
            order << QStringLiteral("theme:%1:%2").arg(int(t)).arg(int(store.theme()));
        });
        store.set(store.themeMode, DARK, false);
        // The item's signal comes first. When the store's signal follows, theme() already gives
        // the new theme: both numbers in "theme:1:1" are DARK, one from the argument and one from
        // the store.
        QCOMPARE(order, (QStringList{QStringLiteral("value:Theme.DARK"), QStringLiteral("theme:1:1")}));
        QCOMPARE(store.theme(), Theme::DARK);
        QVERIFY(!QFileInfo::exists(store.file));
    }

    void setThemeModeToNonMemberKeepsAValidTheme()
    {
        KitConfig store;
        store.set(store.themeMode, DARK, false);
        QSignalSpy spy(&store, &KitConfig::themeChanged);
        store.set(store.themeMode, ConfigValue("Dark"), false); // corrected to LIGHT
        QCOMPARE(store.themeMode->value(), LIGHT);
        QCOMPARE(store.theme(), Theme::LIGHT);
        // The change from DARK to LIGHT is real, so one signal is sent, and it carries the
        // corrected member, not the text that was passed.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<Theme>(), Theme::LIGHT);
    }

    void autoThemeFollowsSystem_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<Theme>("resolved");
        QTest::newRow("dark") << QStringLiteral("Dark") << Theme::DARK;
        QTest::newRow("light") << QStringLiteral("Light") << Theme::LIGHT;
        QTest::newRow("no answer") << QString() << Theme::LIGHT;
    }

    void autoThemeFollowsSystem()
    {
        QFETCH(QString, system);
        QFETCH(Theme, resolved);
        // Captured by copy because the query is stored beyond this lambda's statement. It has to
        // be in place before the mode is set, which is when the automatic theme is resolved.
        KitConfig::setSystemThemeQuery([system] { return system; });
        KitConfig store;
        QSignalSpy spy(&store, &KitConfig::themeChanged);
        store.set(store.themeMode, AUTO_, false);
        QCOMPARE(spy.count(), 1);
        // The signal reports the chosen mode, AUTO, while theme() gives what it resolves to. A
        // handler that needs light or dark must ask the store.
        QCOMPARE(spy.at(0).at(0).value<Theme>(), Theme::AUTO);
        QCOMPARE(store.theme(), resolved);
        KitConfig::setSystemThemeQuery([] { return QString(); });
    }

    void setWithSavingOrdersEffects()
    {
        QObject ctx; // type-level items outlive the test
        QTemporaryDir dir;
        KitConfig store;
        store.file = dir.filePath(QStringLiteral("c/config.json"));
        QStringList order;
        connect(store.themeColor, &ConfigItem::valueChanged, &ctx, [&] {
            order << QStringLiteral("value") << (QFileInfo::exists(store.file) ? QStringLiteral("file") : QStringLiteral("nofile"));
        });
        connect(&store, &KitConfig::themeColorChanged, &ctx, [&](const QColor &c) {
            order << QStringLiteral("color:") + c.name()
                  << (QFileInfo::exists(store.file) ? QStringLiteral("file") : QStringLiteral("nofile"));
        });
        store.set(store.themeColor, ConfigValue(QColor("#10b981")), true);
        // The item's signal is sent before the file exists and the store's after it was written,
        // so handlers of themeColorChanged run only once saving has succeeded.
        QCOMPARE(order, (QStringList{QStringLiteral("value"), QStringLiteral("nofile"), QStringLiteral("color:#10b981"),
                                     QStringLiteral("file")}));
    }

    void saveWritesTheDefaultDocument()
    {
        KitConfig store;
        store.save();
        // Four-space indentation and no newline at the end. The comparison is byte for byte, so a
        // change of layout or member order shows here.
        const QByteArray expected = "{\n"
                                    "    \"Kit\": {\n"
                                    "        \"ThemeColor\": \"#ff009faa\",\n"
                                    "        \"ThemeMode\": \"Light\"\n"
                                    "    }\n"
                                    "}";
        QCOMPARE(readAll(store.file), expected);
        // A second save replaces the content; it doesn't append to it.
        store.save();
        QCOMPARE(readAll(store.file), expected);
        QFile::remove(store.file);
    }

    // The store's file is its owner's alone, and its folder is made by the program's maker when
    // it gives one (its own folders are the user's alone), whose refusal the save reports.
    void saveKeepsTheFileTheOwners()
    {
        QTemporaryDir dir;
        KitConfig store;
        store.file = dir.filePath(QStringLiteral("Kit/config/config.json"));
        QStringList asked;
        setKitFolderMaker([&](const QString &folder, QString *error) {
            asked << folder;
            if (folder.contains(QStringLiteral("refused"))) {
                *error = QStringLiteral("it belongs to another user");
                return false;
            }
            return QDir().mkpath(folder);
        });
        // Runs on each way out, including the early returns of failed checks. The maker refers to
        // the local list, so it must not stay installed after the test.
        const auto restore = qScopeGuard([] { setKitFolderMaker({}); });
        store.save();
        QCOMPARE(asked, QStringList{dir.filePath(QStringLiteral("Kit/config"))});
        // The mask keeps the user, group and other digits and drops the separate owner digit. What
        // remains must be read and write for the user, 0x0600, with nothing for the rest.
        QCOMPARE(QFile::permissions(store.file) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
        store.file = dir.filePath(QStringLiteral("refused/config.json"));
        try {
            store.save();
            QFAIL("saved into a refused folder");
        } catch (const ConfigError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("it belongs to another user")), e.what());
        }
        QVERIFY(!QFileInfo::exists(store.file));
    }

    void toDictWithoutSerializing()
    {
        KitConfig store;
        // Without serializing, the map holds the enum member and the colour themselves, not their
        // texts. Both items share the group "Kit", hence one top-level entry.
        const ConfigValue d = store.toDict(false);
        QCOMPARE(d.toMap().size(), 1);
        const ConfigValue group = d.member(QStringLiteral("Kit"));
        QCOMPARE(group.member(QStringLiteral("ThemeMode")), LIGHT);
        QCOMPARE(group.member(QStringLiteral("ThemeColor")), ConfigValue(QColor("#009faa")));
    }

    void saveAndLoadRestoreItems()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cfg.json"));
        KitConfig store;
        store.file = path;
        store.set(store.themeMode, DARK, false);
        store.set(store.themeColor, ConfigValue(QColor(16, 185, 129, 200)), true);
        // The reader shares its items with the store that saved, so without this reset it would
        // show the right values even if loading did nothing.
        resetThemeItems();
        KitConfig reader;
        reader.load(path);
        QCOMPARE(reader.themeMode->value(), DARK);
        QCOMPARE(reader.themeColor->value().toColor().rgba(), QColor(16, 185, 129, 200).rgba());
        QCOMPARE(reader.theme(), Theme::DARK);

        // Member order in the file does not matter.
        writeFile(path, "{\"Kit\": {\"ThemeMode\": \"Dark\", \"ThemeColor\": \"#ff112233\"}}");
        resetThemeItems();
        reader.load(path);
        QCOMPARE(reader.themeMode->value(), DARK);
        QCOMPARE(reader.themeColor->value().toColor(), QColor(0x11, 0x22, 0x33));
    }

    void loadDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<ConfigValue>("mode");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<Theme>("theme");
        const QColor def("#009faa");
        // The store starts with mode LIGHT but theme DARK so that a refresh shows.
        QTest::newRow("flat key") << QByteArray("{\"Kit.ThemeMode\": \"Dark\"}") << DARK << def << Theme::DARK;
        QTest::newRow("auto") << QByteArray("{\"Kit\": {\"ThemeMode\": \"Auto\"}}") << AUTO_ << def << Theme::LIGHT;
        // The colour is applied, then "dark" raises an error that ends the loading: the later flat
        // key is not read and the theme is not refreshed, so it stays DARK. What was applied
        // before the error remains.
        QTest::newRow("no member, later ignored, no refresh")
            << QByteArray("{\"Kit\": {\"ThemeColor\": \"#ff010203\", \"ThemeMode\": \"dark\"}, \"Kit.ThemeColor\": \"#ff040506\"}")
            << LIGHT << QColor(1, 2, 3) << Theme::DARK;
        // This parses as JSON but isn't a map, and loading stops without refreshing the theme. The
        // rows with unparsable text differ: they leave the items alone but do refresh the theme to
        // LIGHT.
        QTest::newRow("top-level list") << QByteArray("[1, 2]") << LIGHT << def << Theme::DARK;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"Kit\": {\"ThemeMode\": \"Dark\"}}") << LIGHT << def
                                         << Theme::LIGHT;
        QTest::newRow("not json") << QByteArray("{\"Kit\": ") << LIGHT << def << Theme::LIGHT;
        QTest::newRow("not utf-8") << QByteArray("{\"Kit\": {\"ThemeMode\": \"\xff\"}}") << LIGHT << def << Theme::LIGHT;
        QTest::newRow("unknown members") << QByteArray("{\"Other\": {\"ThemeMode\": \"Dark\"}, \"x\": 1}") << LIGHT << def
                                         << Theme::LIGHT;
        QTest::newRow("nested objects are not items")
            << QByteArray("{\"Kit\": {\"ThemeMode\": \"Dark\", \"Extra\": {\"a\": 1}}}") << DARK << def << Theme::DARK;
    }

    void loadDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(ConfigValue, mode);
        QFETCH(QColor, color);
        QFETCH(Theme, theme);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cfg.json"));
        writeFile(path, document);
        KitConfig store;
        // Sets the theme only and leaves the themeMode item at LIGHT. The mismatch reveals whether
        // load() recomputed the theme from the mode.
        store.setThemeValue(Theme::DARK);
        store.load(path);
        QCOMPARE(store.themeMode->value(), mode);
        QCOMPARE(store.themeColor->value().toColor(), color);
        QCOMPARE(store.theme(), theme);
    }

    void loadMissingFileRefreshesTheme()
    {
        KitConfig store;
        store.setThemeValue(Theme::DARK);
        store.load(m_dir.filePath(QStringLiteral("none.json")));
        QCOMPARE(store.theme(), Theme::LIGHT);
    }

    void loadWithPathRedirectsSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("other/c.json"));
        KitConfig store;
        // The path is adopted even though no file is there yet, and the save then creates the file
        // along with its folder.
        store.load(path);
        store.save();
        QVERIFY(QFileInfo::exists(path));
    }

    void loadWithDelegate()
    {
        QTemporaryDir dir;
        KitConfig front;
        KitConfig delegate;
        delegate.file = dir.filePath(QStringLiteral("d.json"));
        // An empty path with a delegate keeps the delegate's own file. From here on, setting,
        // saving and theme() on the front store act through the delegate.
        front.load(QString(), &delegate);
        QCOMPARE(front._cfg, &delegate);

        QSignalSpy frontTheme(&front, &KitConfig::themeChanged);
        QSignalSpy frontColor(&front, &KitConfig::themeColorChanged);
        QSignalSpy delegateTheme(&delegate, &KitConfig::themeChanged);
        front.set(front.themeMode, DARK, false);
        QCOMPARE(delegateTheme.count(), 1);
        QCOMPARE(frontTheme.count(), 1); // forwarded
        QCOMPARE(front.theme(), Theme::DARK);
        QCOMPARE(delegate.theme(), Theme::DARK);
        front.set(front.themeColor, ConfigValue(QColor(1, 2, 3)), false);
        QCOMPARE(frontColor.count(), 0); // not forwarded
        front.save();
        QVERIFY(QFileInfo::exists(delegate.file));
        front.load(QString(), &front); // itself: no loop
        QCOMPARE(front._cfg, &delegate);
    }

    void derivedStoreListsItemsByMemberName()
    {
        QTemporaryDir dir;
        AppConfig store;
        QStringList names;
        for (const auto &it : store.configItems())
            names << it.name;
        // The list is sorted by member name, not by declaration: "alpha" was appended last but
        // comes first. The groups in the saved file follow in the same order here.
        QCOMPARE(names, (QStringList{QStringLiteral("alpha"), QStringLiteral("themeColor"), QStringLiteral("themeMode"),
                                     QStringLiteral("volume")}));
        store.file = dir.filePath(QStringLiteral("app.json"));
        store.save();
        QCOMPARE(readAll(store.file), QByteArray("{\n"
                                                 "    \"Alpha\": {\n"
                                                 "        \"A\": 1\n"
                                                 "    },\n"
                                                 "    \"Kit\": {\n"
                                                 "        \"ThemeColor\": \"#ff009faa\",\n"
                                                 "        \"ThemeMode\": \"Light\"\n"
                                                 "    },\n"
                                                 "    \"Player\": {\n"
                                                 "        \"Volume\": 30\n"
                                                 "    }\n"
                                                 "}"));
        // Values from a file pass through the validator as well, so 500 is cut to the upper bound,
        // 100.
        writeFile(store.file, "{\"Player\": {\"Volume\": 500}}");
        store.load();
        QCOMPARE(store.volume->value(), ConfigValue(100));
    }

    void saveFailureReachesCaller()
    {
        QTemporaryDir dir;
        // A plain file stands where the store needs a folder, so the folder can't be made and the
        // save fails.
        writeFile(dir.filePath(QStringLiteral("blocker")), "x");
        KitConfig store;
        store.file = dir.filePath(QStringLiteral("blocker/config.json"));
        QCOMPARE(errorOf([&] { store.save(); }), ConfigError::FileSystem);
        QSignalSpy theme(&store, &KitConfig::themeChanged);
        QCOMPARE(errorOf([&] { store.set(store.themeMode, DARK, true); }), ConfigError::FileSystem);
        QCOMPARE(store.themeMode->value(), DARK); // the value changed before the save failed
        // The save comes between storing the value and the store's signal, so its error leaves the
        // item changed but the theme change unannounced.
        QCOMPARE(theme.count(), 0);
    }

    // ---- JSON ----

    void jsonWriter_data()
    {
        QTest::addColumn<ConfigValue>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty map") << ConfigValue::fromMap({}) << QByteArray("{}");
        QTest::newRow("empty list") << ConfigValue(QList<ConfigValue>()) << QByteArray("[]");
        // Characters outside ASCII are written as they are in UTF-8; quotes and line breaks are
        // escaped.
        QTest::newRow("non-ascii") << ConfigValue("主题\"\n") << QByteArray("\"主题\\\"\\n\"");
        // Whole reals keep ".0", which marks them as reals in the text. Very large and very small
        // ones use an exponent of at least two digits, so 1.5e-5 becomes 1.5e-05.
        QTest::newRow("reals") << ConfigValue{ConfigValue(30.0), ConfigValue(0.1), ConfigValue(1e16), ConfigValue(1.5e-5)}
                               << QByteArray("[\n    30.0,\n    0.1,\n    1e+16,\n    1.5e-05\n]");
        QTest::newRow("nested") << ConfigValue::fromMap({{QStringLiteral("a"), ConfigValue{ConfigValue(true), ConfigValue()}}})
                                << QByteArray("{\n    \"a\": [\n        true,\n        null\n    ]\n}");
    }

    void jsonWriter()
    {
        QFETCH(ConfigValue, value);
        QFETCH(QByteArray, text);
        QCOMPARE(writeConfigJson(value), text);
        // Reading the expected text back must give an equal value, which ties reader and writer
        // together for each row.
        QCOMPARE(parseConfigJson(text), value);
    }

    void jsonReaderKeepsOrder()
    {
        // A repeated key keeps its first position but takes the last value, so "b" stays ahead of
        // "a" and holds 3.
        const ConfigValue v = parseConfigJson("{\"b\": 1, \"a\": 2, \"b\": 3}");
        QCOMPARE(v.toMap().size(), 2);
        QCOMPARE(v.toMap().at(0).first, QStringLiteral("b"));
        QCOMPARE(v.toMap().at(0).second, ConfigValue(3));
        QCOMPARE(v.toMap().at(1).first, QStringLiteral("a"));
        // Colours have no JSON form of their own, so a value must go through its serializer before
        // it reaches the writer.
        QCOMPARE(errorOf([] { writeConfigJson(ConfigValue(QColor(1, 2, 3))); }), ConfigError::Type);
    }
};

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestKitConfig)
#include "tst_kit_config.moc"
