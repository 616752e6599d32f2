#pragma once

// The home page: application icon, the title in a green gradient, the description and one row of
// feature cards, all filled from the start-up data's `homeInfo` by updata().

#include "ui/ui_home_ui.h"

#include <QStringList>
#include <QWidget>

class homepageView : public QWidget, public Ui_HomePageForm
{
    Q_OBJECT
public:
    explicit homepageView(QWidget *parent = nullptr);

    // Card accent colours, used by position in a cycle.
    static const QStringList cardColors;

    // Fills title, description, cards and the page icon; stops quietly at the first bad value.
    void updata();

public slots:
    void onClickStart();
    // The page has no rain effect: the service start changes nothing here.
    void stop_rain();
};
