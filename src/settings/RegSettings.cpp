/*
 * Translates between QVariant and the three forms the platform backend keeps: number, text and
 * binary. Every call builds a new Backend for the same store key, so the object holds nothing but
 * its names. The type of a written value chooses the form, and reading knows only that form: a
 * stored `true` comes back as the qint64 1, a double as text.
 */
#include "settings/RegSettings.h"

#include "platform/Platform.h"
#include "wire/WireJson.h"

using Backend = platform::SettingsBackend;

// `default_name` must stay declared before `registry_path`, which is built from it here. The
// methods below reach the store through storeKey(), not through `registry_path`.
toolRegSetting::toolRegSetting(QObject *, const QString &app)
    : application(app), registry_path(QStringLiteral("Software\\") + default_name + QLatin1Char('\\') + app)
{
}

QString toolRegSetting::storeKey() const
{
    return default_name + QLatin1Char('/') + application;
}

static QVariant readForm(const Backend::Value &v)
{
    switch (v.type) {
    case Backend::Type::Dword:
        // Widened to qint64 so that 4294967295 stays positive.
        return QVariant::fromValue(qint64(v.dword));
    case Backend::Type::Text:
        return v.text;
    case Backend::Type::Binary:
        return v.binary;
    case Backend::Type::None:
        break;
    }
    return {};
}

QVariant toolRegSetting::getValue(const QString &key, const QVariant &defaultValue) const
{
    const Backend::Value v = Backend(storeKey()).read(key);
    return v.type == Backend::Type::None ? defaultValue : readForm(v);
}

bool toolRegSetting::setValue(const QString &key, const QVariant &value, QString *error)
{
    Backend::Value v;
    const int type = value.isValid() ? value.typeId() : QMetaType::UnknownType;
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        bool ok = false;
        // The clamp to 4294967296, one past the largest accepted number, keeps a huge unsigned
        // value inside qint64 and still has the test below refuse it.
        const qint64 n = type == QMetaType::ULongLong ? qint64(qMin(value.toULongLong(), 0x100000000ull))
                                                      : value.toLongLong(&ok);
        // Tested before the narrowing, since quint32 would turn -1 into 4294967295.
        if (n < 0 || n > 0xffffffffLL) {
            if (error)
                *error = QStringLiteral("value out of range for a 32-bit unsigned number");
            return false;
        }
        v.type = Backend::Type::Dword;
        v.dword = quint32(n);
        break;
    }
    case QMetaType::QString:
        v.type = Backend::Type::Text;
        v.text = value.toString();
        break;
    case QMetaType::QByteArray:
        v.type = Backend::Type::Binary;
        v.binary = value.toByteArray();
        break;
    // The store has no form for fractions, so they become text; a reader that wants a whole number
    // finds none in "1.5".
    case QMetaType::Double:
    case QMetaType::Float:
        v.type = Backend::Type::Text;
        v.text = json::floatText(value.toDouble());
        break;
    // An invalid QVariant lands here and is stored as the text "None". A type that QVariant cannot
    // turn into text is stored as an empty one.
    default:
        v.type = Backend::Type::Text;
        v.text = value.isNull() ? QStringLiteral("None") : value.toString();
        break;
    }
    Backend backend(storeKey());
    return backend.write(key, v, error);
}

bool toolRegSetting::removeValue(const QString &key, QString *error)
{
    return Backend(storeKey()).remove(key, error);
}

bool toolRegSetting::clearSettings(QString *error)
{
    return Backend(storeKey()).removeAll(error);
}

QVariantMap toolRegSetting::get_all_settings() const
{
    QVariantMap all;
    for (const auto &[name, value] : Backend(storeKey()).readAll())
        all.insert(name, readForm(value));
    return all;
}

bool toolRegSetting::prepare(QString *error)
{
    return Backend(storeKey()).prepare(error);
}

// The object is never deleted, so it can still be used while other static objects are destroyed at
// exit. Static initialisers in other source files must not use it, as their order against this one
// is not fixed.
toolRegSetting &RegWindowSettings = *new toolRegSetting;
