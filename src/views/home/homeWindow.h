#pragma once

#include <QWidget>

// The main window. Created hidden; init_app_widget() loads the start-up data and shows it.
class homeWindow : public QWidget
{
    Q_OBJECT
public:
    homeWindow();
    void init_app_widget();
    void show_app();
    void setMicaEffectEnabled(bool enabled);
};
