/*
 * Holds the records list and the detail page in one stack and decides which is in front. Requests
 * arrive through signalBus, and the detail page's back_view signal leads back to the list.
 */
#include "views/mylist/myListView.h"

#include "config/SignalBus.h"
#include "views/mylist/pages/doneDetailView.h"
#include "views/mylist/pages/doneListView.h"

#include <QStackedWidget>
#include <QVBoxLayout>

myListView::myListView(QWidget *parent) : QWidget(parent)
{
    stackedWidget = new QStackedWidget(this);
    vBoxLayout = new QVBoxLayout(this);
    _doneListView = new doneListView(this);
    connect(&signalBus, &MainSignalBus::shortDetailBus, this, &myListView::on_open_view);
    connect(&signalBus, &MainSignalBus::shortNewDetailBus, this, &myListView::on_open_new_view);
    _doneDetailView = new doneDetailView(this);
    connect(_doneDetailView, &doneDetailView::back_view, this, &myListView::on_list_back);
    stackedWidget->addWidget(_doneListView);
    stackedWidget->addWidget(_doneDetailView);
    vBoxLayout->addWidget(stackedWidget);
    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    stackedWidget->setCurrentWidget(_doneListView);
    setObjectName(QStringLiteral("myListView"));
}

void myListView::on_open_view(const QString &videoId)
{
    // Index 1 is the detail page, added second. Its old cards are cleared before init_page(),
    // because on_stop() also stops the load timer that init_page() starts.
    if (stackedWidget->currentIndex() == 1)
        _doneDetailView->on_stop();
    _doneDetailView->init_page(videoId);
    stackedWidget->setCurrentWidget(_doneDetailView);
}

void myListView::on_open_new_view(const QString &videoId)
{
    // Refreshes the list first, so it is up to date when the user goes back.
    _doneListView->on_reloadlist();
    on_open_view(videoId);
}

void myListView::on_list_back()
{
    stackedWidget->setCurrentWidget(_doneListView);
    _doneDetailView->on_stop();
}
