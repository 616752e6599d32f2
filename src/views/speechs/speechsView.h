#pragma once

// The 免费AI工具 page of the main window: a segmented bar of the six media tools over the stack of
// their pages. The pages are made once; switching only shows another one, so each keeps its
// file, its running job and its result.

#include <QWidget>

class QStackedWidget;
class QVBoxLayout;
class SegmentedWidget;
class audioTosoundView;
class audioTosrtView;
class audioTotextView;
class videoToaudioView;
class videoTocuttingView;
class videoToyasuoView;

class speechsView : public QWidget
{
    Q_OBJECT
public:
    explicit speechsView(QWidget *parent = nullptr);

    // Sets the page's object name, appends it to the stack and an item to the bar.
    void addSubInterface(QWidget *widget, const QString &objectName, const QString &text);

    SegmentedWidget *pivot = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QVBoxLayout *vBoxLayout = nullptr;
    audioTotextView *audioTotextFace = nullptr;
    audioTosrtView *audioTosrtFace = nullptr;
    audioTosoundView *audioTosoundFace = nullptr;
    videoToaudioView *videoToaudioFace = nullptr;
    videoTocuttingView *videoTocuttingFace = nullptr;
    videoToyasuoView *videoToyasuoFace = nullptr;

private:
    void onCurrentItemChanged(const QString &routeKey);
};
