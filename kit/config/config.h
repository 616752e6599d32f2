#pragma once

// The kit's configuration: validators and serializers, configuration items, the store
// `KitConfig` with its single instance `kitConfig()`, the theme enumeration `Theme` and the
// theme queries `isDarkTheme()` and `theme()`.
//
//   kitConfig()->set(kitConfig()->themeMode, Theme::DARK, /*save=*/false);
//   if (isDarkTheme()) ...
//
// The file lies at $APPDATA/<folder>/config/config.json, the folder being the program's
// (setKitConfigFolder); nothing creates it unless save() runs.

#include "kit/config/config_value.h"

#include <QObject>

#include <functional>
#include <memory>

// Theme enumeration; member values "Light", "Dark" and "Auto".
enum class Theme { LIGHT, DARK, AUTO };
Q_DECLARE_METATYPE(Theme)

const ConfigEnumType &themeEnumType();
ConfigValue themeValue(Theme t);
// The Theme member that `v` holds, or `fallback` when it holds none.
Theme toTheme(const ConfigValue &v, Theme fallback = Theme::LIGHT);

// ---- validators ----------------------------------------------------------------------------

class ConfigValidator
{
public:
    virtual ~ConfigValidator() = default;
    virtual bool validate(const ConfigValue &value) const;
    virtual ConfigValue correct(const ConfigValue &value) const;
};

class RangeValidator : public ConfigValidator
{
public:
    RangeValidator(const ConfigValue &min, const ConfigValue &max);
    ConfigValue min;
    ConfigValue max;
    QPair<ConfigValue, ConfigValue> range;
    bool validate(const ConfigValue &value) const override;
    ConfigValue correct(const ConfigValue &value) const override;
};

class OptionsValidator : public ConfigValidator
{
public:
    // A list of values, or one member of an enumeration (all its members are taken).
    explicit OptionsValidator(const ConfigValue &options);
    // All members of an enumeration type, in declaration order.
    explicit OptionsValidator(const ConfigEnumType &enumType);
    QList<ConfigValue> options;
    bool validate(const ConfigValue &value) const override;
    ConfigValue correct(const ConfigValue &value) const override;
};

class BoolValidator : public OptionsValidator
{
public:
    BoolValidator();
};

class FolderValidator : public ConfigValidator
{
public:
    bool validate(const ConfigValue &value) const override;
    ConfigValue correct(const ConfigValue &value) const override;
};

class FolderListValidator : public ConfigValidator
{
public:
    bool validate(const ConfigValue &value) const override;
    ConfigValue correct(const ConfigValue &value) const override;
};

class ColorValidator : public ConfigValidator
{
public:
    explicit ColorValidator(const ConfigValue &defaultColor);
    QColor defaultColor;
    bool validate(const ConfigValue &value) const override;
    ConfigValue correct(const ConfigValue &value) const override;
};

// ---- serializers ---------------------------------------------------------------------------

class ConfigSerializer
{
public:
    virtual ~ConfigSerializer() = default;
    virtual ConfigValue serialize(const ConfigValue &value) const;
    virtual ConfigValue deserialize(const ConfigValue &value) const;
};

class EnumSerializer : public ConfigSerializer
{
public:
    explicit EnumSerializer(const ConfigEnumType &enumClass);
    const ConfigEnumType &enumClass;
    ConfigValue serialize(const ConfigValue &value) const override;
    ConfigValue deserialize(const ConfigValue &value) const override;
};

class ColorSerializer : public ConfigSerializer
{
public:
    ConfigValue serialize(const ConfigValue &value) const override;
    ConfigValue deserialize(const ConfigValue &value) const override;
};

// Builds a colour from a colour or a colour text; throws a type error for other values.
QColor configColorFrom(const ConfigValue &value);

// ---- items ---------------------------------------------------------------------------------

class ConfigItem : public QObject
{
    Q_OBJECT
public:
    // The item takes ownership of validator and serializer (plain ones when null).
    ConfigItem(const QString &group, const QString &name, const ConfigValue &defaultValue,
               ConfigValidator *validator = nullptr, ConfigSerializer *serializer = nullptr,
               bool restart = false);
    ~ConfigItem() override;

    const QString group;
    const QString name;

    ConfigValidator *validator() const { return m_validator.get(); }
    ConfigSerializer *serializer() const { return m_serializer.get(); }
    bool restart() const { return m_restart; }
    ConfigValue defaultValue() const { return m_defaultValue; }

    ConfigValue value() const { return m_value; }
    // Corrects the value, stores it, and emits valueChanged when it differs from the old one.
    void setValue(const ConfigValue &value);

    QString key() const;
    ConfigValue serialize() const;
    void deserializeFrom(const ConfigValue &value);

    // Text form, e.g. "ConfigItem[value=5]".
    virtual QString toString() const;

signals:
    void valueChanged(const ConfigValue &value);

private:
    std::unique_ptr<ConfigValidator> m_validator;
    std::unique_ptr<ConfigSerializer> m_serializer;
    ConfigValue m_value;
    bool m_restart = false;
    ConfigValue m_defaultValue;
};

class RangeConfigItem : public ConfigItem
{
    Q_OBJECT
public:
    using ConfigItem::ConfigItem;
    // The validator's bounds; throws a type error when it has none.
    QPair<ConfigValue, ConfigValue> range() const;
    QString toString() const override;
};

class OptionsConfigItem : public ConfigItem
{
    Q_OBJECT
public:
    using ConfigItem::ConfigItem;
    // The validator's options; throws a type error when it has none.
    QList<ConfigValue> options() const;
    QString toString() const override;
};

class ColorConfigItem : public ConfigItem
{
    Q_OBJECT
public:
    // `defaultColor` is a QColor or a colour text such as "#009faa".
    ColorConfigItem(const QString &group, const QString &name, const ConfigValue &defaultColor,
                    bool restart = false);
    QString toString() const override;
};

// ---- store ---------------------------------------------------------------------------------

struct NamedConfigItem
{
    QString name;      // member name under which the type declares the item
    ConfigItem *item;
};

class KitConfig : public QObject
{
    Q_OBJECT
public:
    KitConfig();

    // Items declared on the type: one object per type, shared by every store of the type.
    OptionsConfigItem *const themeMode;
    ColorConfigItem *const themeColor;

    QString file;      // this store's JSON file
    KitConfig *_cfg;   // the delegate the operations act on (the store itself at first)

    ConfigValue get(const ConfigItem *item) const { return item->value(); }
    void set(ConfigItem *item, const ConfigValue &value, bool save = true, bool copy = true);
    ConfigValue toDict(bool serialize = true) const;
    void save();
    // Reads the file (the delegate's, or `file` when given) into the items; adopts `config`
    // as the delegate when given. Never throws: a failure ends loading silently.
    void load(const QString &file = QString(), KitConfig *config = nullptr);

    Theme theme() const;
    void setThemeValue(Theme t); // the theme setter: resolves AUTO, touches no item or file
    void setThemeValue(const ConfigValue &t);

    // Items of the delegate's type with their member names, in ascending order of the names.
    QList<NamedConfigItem> configItems() const;

    // How the operating system's light/dark setting is asked: "Dark", "Light" or empty.
    static void setSystemThemeQuery(std::function<QString()> query);
    static QString systemTheme();

signals:
    void appRestartSig();
    void themeChanged(Theme theme);
    void themeChangedFinished();
    void themeColorChanged(const QColor &color);

protected:
    // Derived store types append their own items to the base's list.
    virtual QList<NamedConfigItem> declaredItems() const;

private:
    Theme _theme = Theme::LIGHT;
};

// The single store of the kit, made on first use (after the program has set APPDATA).
KitConfig *kitConfig();

bool isDarkTheme();
Theme theme();

// The folder below the per-user data folder that holds the store's file, given by the program at
// start, before the store is first used: "MyApp" puts the file at $APPDATA/MyApp/config/config.json.
// Without one it lies at $APPDATA/config/config.json.
void setKitConfigFolder(const QString &name);
// The store's file for the current environment: $APPDATA/<folder>/config/config.json.
QString kitConfigFilePath();
// Makes the store's folder before its file is written; false, with the reason, when the folder
// cannot be used. By default QDir::mkpath; a program whose folders are the user's alone gives its
// own. The file itself is written for its owner only.
void setKitFolderMaker(std::function<bool(const QString &folder, QString *error)> maker);
