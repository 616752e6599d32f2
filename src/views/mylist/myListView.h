#pragma once

// The 创作记录 page of the main window: the records list and the result of one record in one
// stack. A record card's open button (signalBus.shortDetailBus) and a job that has just ended
// (signalBus.shortNewDetailBus, after signalBus.addMyListItemBus) open a result; its back button
// returns to the list.

#include <QWidget>

class QStackedWidget;
class QVBoxLayout;
class doneDetailView;
class doneListView;

class myListView : public QWidget
{
    Q_OBJECT
public:
    explicit myListView(QWidget *parent = nullptr);

    void on_open_view(const QString &videoId);
    void on_open_new_view(const QString &videoId);
    void on_list_back();

    QStackedWidget *stackedWidget;
    QVBoxLayout *vBoxLayout;
    doneListView *_doneListView;
    doneDetailView *_doneDetailView;
};
