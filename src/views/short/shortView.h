#pragma once

// The 自动短片 page of the main window.

#include <QWidget>

class shortView : public QWidget
{
    Q_OBJECT
public:
    explicit shortView(QWidget *parent = nullptr);
};
