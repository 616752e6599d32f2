#pragma once

// The error log: one file per error, logs/<id>.log in the per-user data folder.

#include <QByteArray>
#include <QPair>
#include <QString>

// Writes logs/<id>.log under appglobal.APPDATA. Returns (error id, log text), or two null
// strings when the log could not be written.
QPair<QString, QString> write_log(const QString &value);
QPair<QString, QString> write_log(const QByteArray &value);
// The encoding of a log: Base64, then percent-encoding that keeps "/".
QByteArray encodeLogText(const QByteArray &message);
