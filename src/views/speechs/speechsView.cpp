/*
 * Ties a segmented bar to a stack of pages by object name. addSubInterface() uses a page's name as
 * the key of its bar item, and a change in the bar sends that key to onCurrentItemChanged(), which
 * looks the page up by it. The names must therefore be unique among this widget's descendants.
 */
#include "views/speechs/speechsView.h"

#include "kit/components/navigation/segmented_widget.h"
#include "views/speechs/pages/audioTosound.h"
#include "views/speechs/pages/audioTosrt.h"
#include "views/speechs/pages/audioTotext.h"
#include "views/speechs/pages/videoTocutting.h"
#include "views/speechs/pages/videoToaudio.h"
#include "views/speechs/pages/videoToyasuo.h"

#include <QStackedWidget>
#include <QVBoxLayout>

speechsView::speechsView(QWidget *parent) : QWidget(parent)
{
    pivot = new SegmentedWidget(this);
    stackedWidget = new QStackedWidget(this);
    vBoxLayout = new QVBoxLayout(this);

    // Made inside the stack: moving a styled page there afterwards would style it all again.
    audioTotextFace = new audioTotextView(stackedWidget, QStringLiteral("语音转文字"));
    audioTosrtFace = new audioTosrtView(stackedWidget, QStringLiteral("语音转字幕"));
    audioTosoundFace = new audioTosoundView(stackedWidget, QStringLiteral("提取人声"));
    videoToaudioFace = new videoToaudioView(stackedWidget);
    videoTocuttingFace = new videoTocuttingView(stackedWidget);
    videoToyasuoFace = new videoToyasuoView(stackedWidget);
    // Reads objectName() and title after construction, so both must be set by the page's
    // constructor. The order here is the order of the bar.
    for (speechsBaseView *page : std::initializer_list<speechsBaseView *>{audioTotextFace, audioTosrtFace, audioTosoundFace,
                                                                         videoToaudioFace, videoTocuttingFace, videoToyasuoFace})
        addSubInterface(page, page->objectName(), page->title);

    vBoxLayout->addWidget(pivot, 0, Qt::AlignCenter);
    vBoxLayout->addWidget(stackedWidget);
    vBoxLayout->setContentsMargins(0, 9, 0, 0);

    // Stack and bar are set separately, since the connection that ties them is made only
    // afterwards.
    stackedWidget->setCurrentWidget(audioTotextFace);
    pivot->setCurrentItem(audioTotextFace->objectName());
    connect(pivot, &Pivot::currentItemChanged, this, &speechsView::onCurrentItemChanged);
    setObjectName(QStringLiteral("audiotools_ui"));
}

void speechsView::addSubInterface(QWidget *widget, const QString &objectName, const QString &text)
{
    widget->setObjectName(objectName);
    stackedWidget->addWidget(widget);
    pivot->addItem(objectName, text);
}

void speechsView::onCurrentItemChanged(const QString &routeKey)
{
    // The search goes through all descendants; an unknown key leaves the current page showing.
    if (QWidget *page = findChild<QWidget *>(routeKey))
        stackedWidget->setCurrentWidget(page);
}
