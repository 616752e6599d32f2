#pragma once

// The flyout of the about and customer-service panels: the kit's flyout with its card 110 pixels
// below its top edge, under a transparent band whose upper 100 pixels close it on a press. Closing
// stops its entrance animations and deletes it with its view, whatever it was made with, so that
// no closed flyout stays behind per click. PanelView is its card: one panel in a column with Qt's
// default margins.

#include "kit/components/widgets/flyout.h"

class QVBoxLayout;

class PanelView : public FlyoutViewBase
{
    Q_OBJECT
public:
    explicit PanelView(QWidget *parent = nullptr);

    QVBoxLayout *vBoxLayout;
};

class PanelFlyout : public Flyout
{
    Q_OBJECT
public:
    PanelFlyout(FlyoutViewBase *view, QWidget *parent = nullptr, bool isDeleteOnClose = true);

    // Builds the flyout around `view` beside `target`, parented to it, slides it in from the left
    // and sets its close band.
    template<class T = PanelFlyout>
    static T *open(FlyoutViewBase *view, QWidget *target)
    {
        T *flyout = Flyout::make<T>(view, target, target, FlyoutAnimationType::SLIDE_RIGHT, false);
        flyout->setPosSizeMap(100);
        return flyout;
    }

protected:
    void closeEvent(QCloseEvent *event) override;
};
