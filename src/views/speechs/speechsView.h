#pragma once

// The 免费AI工具 page of the main window.

#include <QWidget>

class speechsView : public QWidget
{
    Q_OBJECT
public:
    explicit speechsView(QWidget *parent = nullptr);
};
