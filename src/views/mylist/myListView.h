#pragma once

// The 创作记录 page of the main window.

#include <QWidget>

class myListView : public QWidget
{
    Q_OBJECT
public:
    explicit myListView(QWidget *parent = nullptr);
};
