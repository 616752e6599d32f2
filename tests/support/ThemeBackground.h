#pragma once

// The window background of the dark or the light theme, which the kit's controls are drawn over
// in the program, for tests that look at their pixels.

#include <QColor>
#include <QPalette>
#include <QWidget>

inline void setThemeBackground(QWidget *w, bool dark)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, dark ? QColor(32, 32, 32) : QColor(243, 243, 243));
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}
