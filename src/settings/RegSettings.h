#pragma once

// The settings store: named values of the current user that outlive runs. Integers and booleans
// are kept as 32-bit unsigned numbers, texts as texts, bytes as binary values; a reader gets the
// natural form of the stored type (qint64, QString or QByteArray). Every call reads or writes the
// disk afresh, so a value written by another process (the local service's port) is seen at once.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class toolRegSetting
{
public:
    explicit toolRegSetting(QObject *parent = nullptr,
                            const QString &application = QStringLiteral("WindowSettings"));

    const QString default_name = QStringLiteral("ZelvaroAI");
    const QString application;
    const QString registry_path;

    // A missing value reads as `defaultValue`.
    QVariant getValue(const QString &key, const QVariant &defaultValue = QVariant()) const;
    // False (and the stored value unchanged) when the write is refused, e.g. an integer outside
    // 0 … 4294967295; `error` then says why.
    bool setValue(const QString &key, const QVariant &value, QString *error = nullptr);
    bool removeValue(const QString &key, QString *error = nullptr);
    bool clearSettings(QString *error = nullptr);
    QVariantMap get_all_settings() const;
    // Makes the store's folder, as every write does; false, with `error` naming the folder and
    // why, where it cannot be the user's alone (another user's, a link).
    bool prepare(QString *error = nullptr);

private:
    QString storeKey() const;
};

extern toolRegSetting &RegWindowSettings;
