#pragma once

#include <QByteArray>
#include <QString>

// A PNG picture of the QR code of `text` (libqrencode), 8 pixels per module and a quiet zone.
QByteArray qrPicturePng(const QString &text);
