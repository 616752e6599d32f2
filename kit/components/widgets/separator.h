#pragma once

// Thin separator lines in the theme's divider colour: HorizontalSeparator (across its width, 3 px
// high by default) and VerticalSeparator (down its height, 3 px wide by default).

#include <QWidget>

class HorizontalSeparator : public QWidget
{
    Q_OBJECT
public:
    explicit HorizontalSeparator(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class VerticalSeparator : public QWidget
{
    Q_OBJECT
public:
    explicit VerticalSeparator(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

QColor separatorColor();
