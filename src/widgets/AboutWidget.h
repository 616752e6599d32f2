#pragma once

// The about flyout beside `target`; it closes and deletes itself.

#include <QObject>

class QWidget;

class AboutWidget : public QObject
{
    Q_OBJECT
public:
    explicit AboutWidget(QWidget *target);
};
