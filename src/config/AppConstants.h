#pragma once

#include <QString>

// Fixed texts shared by the client, the local service and the web service: the key derivation
// pieces, the device-id prefix and separator, and the request signing secret. They are read from
// zelvaro.json beside the client (ZELVARO_CONFIG names another file), never compiled in.
struct AppConstants
{
    QString deviceIdPrefix;
    QString deviceIdSeparator;
    QString keyPrefix;
    QString ivPrefix;
    QString derivationSuffix;
    QString derivationSeparator;
    QString deviceStringJoiner;
    QString localTag;
    QString webTag;
    QString signPieceA;
    QString signPieceB;
    qint64 signConstant = 0;

    // Loads the file once; false with a message naming the file when it is missing or malformed.
    static bool load(QString *error = nullptr);
    static bool loadFrom(const QString &path, QString *error = nullptr);
    static bool loaded();
    static QString defaultPath();
};

const AppConstants &appConstants();

// Base address of the product's web service: ZELVARO_WEB_HOST when set, else the build setting.
QString webServiceHost();
