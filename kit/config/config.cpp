/*
 * Holds typed settings and keeps them in a JSON file. A value set on an item goes through its
 * validator, which corrects it or throws, and is then stored and announced; a serializer turns it
 * into its file form and back. The store gathers its items by name, writes them as groups of named
 * values and reads them back by "group.name" keys. Its operations act on a delegate store, itself
 * at first, and the theme items are static objects shared by the stores. The theme in effect is
 * kept apart from the theme mode item, because AUTO has to be resolved first.
 */
#include "kit/config/config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QSaveFile>

#include <algorithm>

// ---- Theme ---------------------------------------------------------------------------------

const ConfigEnumType &themeEnumType()
{
    // The members must stand in the order of the Theme enumerators: themeValue() and toTheme()
    // convert between the two by index alone.
    static const ConfigEnumType type(QStringLiteral("Theme"),
                                     {QStringLiteral("LIGHT"), QStringLiteral("DARK"), QStringLiteral("AUTO")},
                                     {ConfigValue("Light"), ConfigValue("Dark"), ConfigValue("Auto")});
    return type;
}

ConfigValue themeValue(Theme t)
{
    return ConfigValue(themeEnumType().member(int(t)));
}

Theme toTheme(const ConfigValue &v, Theme fallback)
{
    // Types are compared by address, so a member of another enumeration yields the fallback even
    // if its index would fit.
    if (v.isEnum() && v.toEnum().type == &themeEnumType())
        return Theme(v.toEnum().index);
    return fallback;
}

// ---- validators ----------------------------------------------------------------------------

bool ConfigValidator::validate(const ConfigValue &) const
{
    return true;
}

ConfigValue ConfigValidator::correct(const ConfigValue &value) const
{
    return value;
}

RangeValidator::RangeValidator(const ConfigValue &min_, const ConfigValue &max_)
    : min(min_), max(max_), range(min_, max_)
{
}

bool RangeValidator::validate(const ConfigValue &value) const
{
    if (!ConfigValue::lessOrEqual(min, value))
        return false;
    return ConfigValue::lessOrEqual(value, max);
}

ConfigValue RangeValidator::correct(const ConfigValue &value) const
{
    // Starts at the minimum, takes the value only if it lies above that, then cuts at the maximum.
    // With bounds 0 and 10, 15 becomes 10 and -3 becomes 0.
    ConfigValue result = min;
    if (ConfigValue::lessThan(min, value))
        result = value;
    if (ConfigValue::lessThan(max, result))
        result = max;
    return result;
}

// One enumeration member stands for its whole type, so all the members are taken. A null value or
// an empty list is refused, since correct() needs a first option to fall back on.
static QList<ConfigValue> optionsFrom(const ConfigValue &options)
{
    if (options.isNull() || (options.isList() && options.toList().isEmpty()))
        throw ConfigError(ConfigError::InvalidValue, QStringLiteral("The `options` can't be empty."));
    if (options.isEnum()) {
        const ConfigEnumType *type = options.toEnum().type;
        return type ? type->members() : QList<ConfigValue>();
    }
    if (options.isList())
        return options.toList();
    throw ConfigError(ConfigError::Type, QStringLiteral("The `options` must be a list or an enumeration."));
}

OptionsValidator::OptionsValidator(const ConfigValue &options_) : options(optionsFrom(options_)) {}

OptionsValidator::OptionsValidator(const ConfigEnumType &enumType) : options(enumType.members()) {}

bool OptionsValidator::validate(const ConfigValue &value) const
{
    return options.contains(value);
}

ConfigValue OptionsValidator::correct(const ConfigValue &value) const
{
    if (validate(value))
        return value;
    // An enumeration value without a type gives an empty option list, which is not refused at
    // construction; correcting against it throws here.
    if (options.isEmpty())
        throw ConfigError(ConfigError::OutOfRange, QStringLiteral("list index out of range"));
    return options.first();
}

// True stands first, so a value that is neither true nor false is corrected to true.
BoolValidator::BoolValidator() : OptionsValidator(ConfigValue{ConfigValue(true), ConfigValue(false)}) {}

static QString pathText(const ConfigValue &value)
{
    if (!value.isText())
        throw ConfigError(ConfigError::Type,
                          QStringLiteral("expected a path text, not %1").arg(value.typeName()));
    // Backslashes separate folders as they do on Windows.
    QString p = value.toText();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

static bool pathExists(const QString &path)
{
    // An empty path means the current folder, as it does in absoluteNormal().
    return QFileInfo::exists(path.isEmpty() ? QStringLiteral(".") : path);
}

// Absolute form with separators unified, repeated separators and "." dropped, no trailing
// separator; ".." and links are kept as they are.
static QString absoluteNormal(const QString &path)
{
    QString p = path;
    // In the current folder /work, "data//./a/" becomes "/work/data/a".
    if (!p.startsWith(QLatin1Char('/')))
        p = QDir::currentPath() + QLatin1Char('/') + p;
    QStringList parts;
    for (const QString &part : p.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String("."))
            parts << part;
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool FolderValidator::validate(const ConfigValue &value) const
{
    return pathExists(pathText(value));
}

// Correcting has an effect on disk: a missing folder is created, so merely setting an item with
// this validator can make one. The call throws if the folder cannot be made, for example where a
// plain file has that name.
ConfigValue FolderValidator::correct(const ConfigValue &value) const
{
    const QString p = absoluteNormal(pathText(value));
    QFileInfo info(p);
    if (!(info.exists() && info.isDir()) && !QDir().mkpath(p))
        throw ConfigError(ConfigError::FileSystem, QStringLiteral("Cannot create the folder %1").arg(p));
    return ConfigValue(p);
}

bool FolderListValidator::validate(const ConfigValue &value) const
{
    if (!value.isList())
        throw ConfigError(ConfigError::Type, QStringLiteral("expected a list of paths"));
    for (const ConfigValue &entry : value.toList())
        if (!pathExists(pathText(entry)))
            return false;
    return true;
}

// Unlike the single-folder case, missing paths are dropped rather than created. The others keep
// their order and become absolute.
ConfigValue FolderListValidator::correct(const ConfigValue &value) const
{
    if (!value.isList())
        throw ConfigError(ConfigError::Type, QStringLiteral("expected a list of paths"));
    QList<ConfigValue> out;
    for (const ConfigValue &entry : value.toList()) {
        const QString p = pathText(entry);
        if (pathExists(p))
            out << ConfigValue(absoluteNormal(p));
    }
    return ConfigValue(out);
}

QColor configColorFrom(const ConfigValue &value)
{
    if (value.isColor())
        return value.toColor();
    // A text that names no colour does not throw; it gives an invalid QColor, which callers detect
    // with isValid().
    if (value.isText())
        return QColor::fromString(value.toText());
    throw ConfigError(ConfigError::Type, QStringLiteral("cannot build a QColor from %1").arg(value.typeName()));
}

ColorValidator::ColorValidator(const ConfigValue &def)
{
    try {
        defaultColor = configColorFrom(def);
    } catch (const ConfigError &) {
        // A default of the wrong type leaves an invalid colour, which correct() then returns for
        // values it rejects.
        defaultColor = QColor();
    }
}

bool ColorValidator::validate(const ConfigValue &value) const
{
    try {
        return configColorFrom(value).isValid();
    } catch (...) {
        return false;
    }
}

ConfigValue ColorValidator::correct(const ConfigValue &value) const
{
    // An accepted colour text is also converted, so the stored result is a colour and not the
    // text.
    return validate(value) ? ConfigValue(configColorFrom(value)) : ConfigValue(defaultColor);
}

// ---- serializers ---------------------------------------------------------------------------

ConfigValue ConfigSerializer::serialize(const ConfigValue &value) const
{
    return value;
}

ConfigValue ConfigSerializer::deserialize(const ConfigValue &value) const
{
    return value;
}

// Only a reference is kept, so the enumeration type must outlive the serializer; themeEnumType()
// returns a static object and meets this.
EnumSerializer::EnumSerializer(const ConfigEnumType &e) : enumClass(e) {}

ConfigValue EnumSerializer::serialize(const ConfigValue &value) const
{
    if (!value.isEnum() || !value.toEnum().type)
        throw ConfigError(ConfigError::Type, QStringLiteral("%1 is not an enumeration member").arg(value.repr()));
    // The member's value is written, not its name: "Dark" for DARK.
    return value.toEnum().type->memberValue(value.toEnum().index);
}

ConfigValue EnumSerializer::deserialize(const ConfigValue &value) const
{
    const int index = enumClass.indexOfValue(value);
    // A value that matches no member throws. During KitConfig::load() this ends the loading at
    // that entry.
    if (index < 0)
        throw ConfigError(ConfigError::InvalidValue,
                          QStringLiteral("%1 is not a valid %2").arg(value.repr(), enumClass.name()));
    return ConfigValue(enumClass.member(index));
}

ConfigValue ColorSerializer::serialize(const ConfigValue &value) const
{
    if (!value.isColor())
        throw ConfigError(ConfigError::Type, QStringLiteral("%1 is not a colour").arg(value.repr()));
    // Alpha comes first in this form, so an opaque #009faa is written as "#ff009faa".
    return ConfigValue(value.toColor().name(QColor::HexArgb));
}

ConfigValue ColorSerializer::deserialize(const ConfigValue &value) const
{
    if (value.isList()) {
        const auto &parts = value.toList();
        if (parts.size() != 3 && parts.size() != 4)
            throw ConfigError(ConfigError::Type, QStringLiteral("a colour needs 3 or 4 components"));
        // Alpha starts at 255, so a list of three components gives an opaque colour: [0, 159, 170]
        // is #009faa.
        int c[4] = {0, 0, 0, 255};
        for (int i = 0; i < parts.size(); ++i) {
            const ConfigValue &p = parts.at(i);
            if (p.kind() != ConfigValue::Int || p.toInt() < 0 || p.toInt() > 255)
                throw ConfigError(ConfigError::Type, QStringLiteral("colour components are integers from 0 to 255"));
            c[i] = int(p.toInt());
        }
        return ConfigValue(QColor(c[0], c[1], c[2], c[3]));
    }
    return ConfigValue(configColorFrom(value));
}

// ---- items ---------------------------------------------------------------------------------

ConfigItem::ConfigItem(const QString &group_, const QString &name_, const ConfigValue &def,
                       ConfigValidator *validator, ConfigSerializer *serializer, bool restart)
    : QObject(nullptr), group(group_), name(name_),
      m_validator(validator ? validator : new ConfigValidator),
      m_serializer(serializer ? serializer : new ConfigSerializer)
{
    // The raw default is stored first and then corrected through setValue(). The signal this may
    // emit has no listeners yet, as the object is still being built.
    m_value = def;
    setValue(def);
    m_restart = restart;
    m_defaultValue = m_validator->correct(def);
}

ConfigItem::~ConfigItem() = default;

void ConfigItem::setValue(const ConfigValue &value)
{
    // Correction comes before the member is touched, so a validator that throws leaves the old
    // value in place.
    const ConfigValue corrected = m_validator->correct(value);
    const ConfigValue old = m_value;
    m_value = corrected;
    // The new value is already stored when the signal goes out, so a listener that calls value()
    // sees it. A value that is corrected back to the current one emits nothing.
    if (old != corrected)
        emit valueChanged(corrected);
}

QString ConfigItem::key() const
{
    // Group "Kit" and name "ThemeMode" give "Kit.ThemeMode"; an item without a name is addressed
    // by its group alone. load() looks entries up by this key.
    return name.isEmpty() ? group : group + QLatin1Char('.') + name;
}

ConfigValue ConfigItem::serialize() const
{
    return m_serializer->serialize(m_value);
}

void ConfigItem::deserializeFrom(const ConfigValue &value)
{
    // Values from the file pass the validator like any other, so an out-of-range number is
    // corrected here rather than refused.
    setValue(m_serializer->deserialize(value));
}

QString ConfigItem::toString() const
{
    // The class name comes from the meta-object, so a derived item with Q_OBJECT prints its own
    // name.
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral("[value=") + m_value.toString()
           + QLatin1Char(']');
}

static QString pairText(const QPair<ConfigValue, ConfigValue> &p)
{
    return QLatin1Char('(') + p.first.repr() + QStringLiteral(", ") + p.second.repr() + QLatin1Char(')');
}

QPair<ConfigValue, ConfigValue> RangeConfigItem::range() const
{
    // The validator is handed to the constructor as a base pointer and may be of any kind, hence
    // the checked cast.
    auto *v = dynamic_cast<RangeValidator *>(validator());
    if (!v)
        throw ConfigError(ConfigError::Type, QStringLiteral("the validator has no range"));
    return v->range;
}

QString RangeConfigItem::toString() const
{
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral("[range=") + pairText(range())
           + QStringLiteral(", value=") + value().toString() + QLatin1Char(']');
}

QList<ConfigValue> OptionsConfigItem::options() const
{
    auto *v = dynamic_cast<OptionsValidator *>(validator());
    if (!v)
        throw ConfigError(ConfigError::Type, QStringLiteral("the validator has no options"));
    return v->options;
}

QString OptionsConfigItem::toString() const
{
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral("[options=")
           + ConfigValue(options()).repr() + QStringLiteral(", value=") + value().toString() + QLatin1Char(']');
}

// Turns a type error into an invalid colour, so that building a colour item from an unsuitable
// default does not throw.
static ConfigValue colorOrInvalid(const ConfigValue &v)
{
    try {
        return ConfigValue(configColorFrom(v));
    } catch (const ConfigError &) {
        return ConfigValue(QColor());
    }
}

ColorConfigItem::ColorConfigItem(const QString &group, const QString &name, const ConfigValue &def, bool restart)
    : ConfigItem(group, name, colorOrInvalid(def), new ColorValidator(def), new ColorSerializer, restart)
{
}

QString ColorConfigItem::toString() const
{
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral("[value=") + value().toColor().name()
           + QLatin1Char(']');
}

// ---- store ---------------------------------------------------------------------------------

static const char kGroup[] = "Kit";

static OptionsConfigItem *typeThemeMode()
{
    // Made on first use and never deleted. Every store's themeMode points at this one object, so a
    // change made through one store is seen by the others.
    static auto *item = new OptionsConfigItem(QString::fromLatin1(kGroup), QStringLiteral("ThemeMode"),
                                              themeValue(Theme::LIGHT), new OptionsValidator(themeEnumType()),
                                              new EnumSerializer(themeEnumType()));
    return item;
}

static ColorConfigItem *typeThemeColor()
{
    static auto *item = new ColorConfigItem(QString::fromLatin1(kGroup), QStringLiteral("ThemeColor"),
                                            ConfigValue("#009faa"));
    return item;
}

static std::function<QString()> &systemThemeQuery()
{
    static std::function<QString()> query = [] {
        // The palette belongs to a GUI application; without one the answer is empty, which
        // setThemeValue() treats as light.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return QString();
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        return window.lightness() < 128 ? QStringLiteral("Dark") : QStringLiteral("Light");
    };
    return query;
}

void KitConfig::setSystemThemeQuery(std::function<QString()> query)
{
    systemThemeQuery() = std::move(query);
}

QString KitConfig::systemTheme()
{
    // An empty function may be installed as the query; it then counts as no answer.
    return systemThemeQuery() ? systemThemeQuery()() : QString();
}

static QString &configFolder()
{
    static QString name;
    return name;
}

void setKitConfigFolder(const QString &name)
{
    configFolder() = name;
}

QString kitConfigFilePath()
{
    QString base;
    if (qEnvironmentVariableIsSet("APPDATA")) {
        base = qEnvironmentVariable("APPDATA");
    } else {
        base = qEnvironmentVariable("XDG_DATA_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    QString path;
    for (const QString &part : {base, configFolder(), QStringLiteral("config"), QStringLiteral("config.json")}) {
        // Empty parts are skipped, so a missing program folder leaves no doubled separator.
        // "/data" and "MyApp" give "/data/MyApp/config/config.json".
        if (part.isEmpty())
            continue;
        if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += part;
    }
    return path;
}

// The file path is worked out once, here. A later change of the folder name or the environment
// does not move an existing store's file.
KitConfig::KitConfig()
    : QObject(nullptr), themeMode(typeThemeMode()), themeColor(typeThemeColor()), file(kitConfigFilePath()),
      _cfg(this)
{
}

QList<NamedConfigItem> KitConfig::declaredItems() const
{
    return {{QStringLiteral("themeMode"), themeMode}, {QStringLiteral("themeColor"), themeColor}};
}

QList<NamedConfigItem> KitConfig::configItems() const
{
    QList<NamedConfigItem> items;
    for (const NamedConfigItem &it : _cfg->declaredItems()) {
        // An item declared later under the same name takes the earlier one's place in the list, so
        // each name occurs once.
        auto same = std::find_if(items.begin(), items.end(), [&](const NamedConfigItem &o) { return o.name == it.name; });
        if (same != items.end())
            *same = it; // a derived type's member hides the base's
        else
            items << it;
    }
    std::stable_sort(items.begin(), items.end(), [](const NamedConfigItem &a, const NamedConfigItem &b) {
        // The comparison is case-sensitive, so capitals sort before small letters. toDict() adds
        // items in this order.
        return QStringView(a.name).compare(QStringView(b.name), Qt::CaseSensitive) < 0;
    });
    return items;
}

// The order matters: the item is changed first, then the file is written, then the signals go out.
// If save() throws, the item keeps its new value but no store signal is emitted.
void KitConfig::set(ConfigItem *item, const ConfigValue &value, bool save, bool copy)
{
    // An equal value ends the call at once: nothing is saved, even with `save` set, and no signal
    // is emitted.
    if (item->value() == value)
        return;
    try {
        item->setValue(copy ? ConfigValue(value) : value);
    } catch (...) {
        // If this second attempt throws as well, the exception reaches the caller before anything
        // is saved.
        item->setValue(value);
    }
    if (save)
        this->save();
    if (item->restart())
        emit _cfg->appRestartSig();
    if (item == _cfg->themeMode) {
        // The theme is resolved before the signal, so listeners that ask theme() get the new one.
        // The signal itself carries the mode: setting AUTO on a dark system emits AUTO while
        // theme() returns DARK.
        setThemeValue(value);
        emit _cfg->themeChanged(toTheme(value, toTheme(item->value())));
    }
    // A colour given as text is no colour value yet, so the item's corrected value is sent
    // instead.
    if (item == _cfg->themeColor)
        emit _cfg->themeColorChanged(value.isColor() ? value.toColor() : item->value().toColor());
}

ConfigValue KitConfig::toDict(bool serialize) const
{
    ConfigValue map = ConfigValue::fromMap({});
    for (const NamedConfigItem &it : configItems()) {
        ConfigItem *item = it.item;
        const ConfigValue value = serialize ? item->serialize() : item->value();
        // The first item of a group creates the group's entry: an empty map for named items, or
        // the value itself for an item without a name. With the default theme items the result is
        // {"Kit": {"ThemeColor": "#ff009faa", "ThemeMode": "Light"}}.
        if (!map.hasMember(item->group) || map.member(item->group).isFalsy())
            map = map.withMember(item->group, item->name.isEmpty() ? value : ConfigValue::fromMap({}));
        if (!item->name.isEmpty())
            map = map.withMember(item->group, map.member(item->group).withMember(item->name, value));
    }
    return map;
}

static std::function<bool(const QString &, QString *)> &folderMaker()
{
    static std::function<bool(const QString &, QString *)> maker;
    return maker;
}

void setKitFolderMaker(std::function<bool(const QString &folder, QString *error)> maker)
{
    folderMaker() = std::move(maker);
}

void KitConfig::save()
{
    const QString path = _cfg->file;
    const QString folder = QFileInfo(path).absolutePath();
    QString why;
    // An installed folder maker replaces mkpath entirely and may give a reason, which is added to
    // the error text.
    if (folderMaker() ? !folderMaker()(folder, &why) : !QDir().mkpath(folder))
        throw ConfigError(ConfigError::FileSystem, QStringLiteral("Cannot create the folder %1%2").arg(folder, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    // The whole text is built before the file is opened, so a serializer that throws leaves the
    // existing file untouched.
    const QByteArray text = writeConfigJson(_cfg->toDict(true), 4);
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed write
    // keeps the previous contents.
    QSaveFile out(path);
    // The permissions are narrowed before the data is written. The chain stops at the first
    // failure, and without a commit the temporary file is discarded.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(text) != text.size() || !out.commit())
        throw ConfigError(ConfigError::FileSystem, QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
}

void KitConfig::load(const QString &file, KitConfig *config)
{
    try {
        if (config && config != this) {
            _cfg = config;
            // Listeners of this store also hear theme changes made through the delegate. The
            // unique connection keeps repeated loads with the same delegate from delivering the
            // signal twice.
            connect(_cfg, &KitConfig::themeChanged, this, &KitConfig::themeChanged, Qt::UniqueConnection);
        }
        // Null means that no file was given; an empty but non-null string would replace the path.
        if (!file.isNull())
            _cfg->file = file;

        ConfigValue doc = ConfigValue::fromMap({});
        QFile in(_cfg->file);
        if (in.open(QIODevice::ReadOnly)) {
            try {
                doc = parseConfigJson(in.readAll());
            } catch (const ConfigError &) {
                // An unreadable or malformed file counts as an empty document: the items keep
                // their values and the theme is still resolved below.
                doc = ConfigValue::fromMap({});
            }
        }

        QList<QPair<QString, ConfigItem *>> keyMap;
        auto lookup = [&](const QString &key) -> ConfigItem * {
            for (const auto &e : keyMap)
                if (e.first == key)
                    return e.second;
            return nullptr;
        };
        for (const NamedConfigItem &it : configItems()) {
            const QString key = it.item->key();
            bool replaced = false;
            for (auto &e : keyMap)
                if (e.first == key) {
                    // When two items share a key, the later one in name order receives the file's
                    // value.
                    e.second = it.item;
                    replaced = true;
                }
            if (!replaced)
                keyMap.append({key, it.item});
        }

        if (!doc.isMap())
            throw ConfigError(ConfigError::Type, QStringLiteral("the document is not an object"));
        // A plain value at the top level belongs to an item without a name; a map is a group whose
        // entries are looked up as "group.name". Keys that match no item are ignored.
        for (const ConfigMapEntry &top : doc.toMap()) {
            if (!top.second.isMap()) {
                if (ConfigItem *item = lookup(top.first))
                    item->deserializeFrom(top.second);
            } else {
                for (const ConfigMapEntry &sub : top.second.toMap())
                    if (ConfigItem *item = lookup(top.first + QLatin1Char('.') + sub.first))
                        item->deserializeFrom(sub.second);
            }
        }
        // Resolves the theme from the loaded mode without emitting themeChanged. It is skipped
        // when an entry above throws, so the previous theme then stays in effect.
        setThemeValue(get(_cfg->themeMode));
    } catch (...) {
        // A failed load ends quietly; what was applied stays applied.
    }
}

Theme KitConfig::theme() const
{
    return _cfg->_theme;
}

void KitConfig::setThemeValue(Theme t)
{
    // AUTO is replaced before storing, so theme() reports LIGHT or DARK. The system is asked only
    // during this call; a later change of its setting has no effect until the theme is set again.
    // Any answer other than "Dark" gives LIGHT.
    if (t == Theme::AUTO) {
        const QString answer = systemTheme();
        t = answer == QLatin1String("Dark") ? Theme::DARK : Theme::LIGHT;
    }
    _cfg->_theme = t;
}

void KitConfig::setThemeValue(const ConfigValue &t)
{
    // A value that is no Theme member falls back to the theme mode item's (corrected) value.
    setThemeValue(toTheme(t, toTheme(_cfg->themeMode->value())));
}

KitConfig *kitConfig()
{
    // Created at the first call and never deleted. The file path is fixed at that moment, so the
    // program's folder must be set earlier.
    static KitConfig *config = new KitConfig;
    return config;
}

bool isDarkTheme()
{
    return kitConfig()->theme() == Theme::DARK;
}

Theme theme()
{
    return kitConfig()->theme();
}
