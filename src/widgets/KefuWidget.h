#pragma once

// The customer-service flyout beside `target`, with the QR picture at appglobal.qrurl.

#include <QObject>

class QWidget;

class KefuWidget : public QObject
{
    Q_OBJECT
public:
    explicit KefuWidget(QWidget *target);
};
