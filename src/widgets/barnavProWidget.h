#pragma once

// The task action bar of the professional short-video job page: the task bar's parts and states
// (barnavWidget) in the professional look: the start button "一键生成" with the play icon on a
// green gradient in both themes, the ring in the accent colour (light theme) or the professional
// colour (dark theme), and a light-green result link in the dark theme.

#include "widgets/barnavWidget.h"

class barnavProWidget : public barnavWidget
{
    Q_OBJECT
public:
    explicit barnavProWidget(QWidget *parent = nullptr);

    // The start button's sheet in both themes: a green gradient that turns round under the pointer.
    static const QString kStartButtonQss;
    // The result link's sheet in the dark theme.
    static const QString kLinkDarkQss;
};
