#pragma once

// The account flyout beside `target`: the user's name and the log-out, which removes the stored
// token and ends the program in order.

#include <QObject>

class QWidget;

class MyUserWidget : public QObject
{
    Q_OBJECT
public:
    MyUserWidget(QWidget *target, QWidget *parent);
};
