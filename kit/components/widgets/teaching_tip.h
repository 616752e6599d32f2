#pragma once

#include "kit/common/backdrop.h"
#include "kit/components/widgets/flyout.h"

class QGraphicsDropShadowEffect;
class QPainterPath;
class QHBoxLayout;
class QPropertyAnimation;

// Where the tail sits on the bubble; the bubble lies on the opposite side of its target.
enum class TeachingTipTailPosition {
    TOP, BOTTOM, LEFT, RIGHT, TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT,
    LEFT_TOP, LEFT_BOTTOM, RIGHT_TOP, RIGHT_BOTTOM, NONE
};

// A flyout view drawn as a bubble with a tail.
class TeachingTipView : public FlyoutView
{
    Q_OBJECT

public:
    TeachingTipView(const QString &title, const QString &content, const KitIconRef &icon = {},
                    const FlyoutImage &image = {}, bool isClosable = true,
                    TeachingTipTailPosition tailPosition = TeachingTipTailPosition::BOTTOM,
                    QWidget *parent = nullptr);

    TeachingTipTailPosition tailPosition;
    // The tip of the tail in view coordinates.
    QPointF tailApex() const;
    // The bubble with its tail, as painted, in view coordinates.
    QPainterPath bubblePath() const;

protected:
    void _adjustImage() override;
    void _addImageToLayout() override;
    void paintEvent(QPaintEvent *e) override;
};

// A bubble pointing at a target widget; closes by itself after `duration` ms (never when < 0).
class TeachingTip : public QWidget
{
    Q_OBJECT

public:
    TeachingTip(FlyoutViewBase *view, QWidget *target, int duration = 1000,
                TeachingTipTailPosition tailPosition = TeachingTipTailPosition::BOTTOM, QWidget *parent = nullptr,
                bool isDeleteOnClose = true);

    static TeachingTip *make(FlyoutViewBase *view, QWidget *target, int duration = 1000,
                             TeachingTipTailPosition tailPosition = TeachingTipTailPosition::BOTTOM,
                             QWidget *parent = nullptr, bool isDeleteOnClose = true);
    static TeachingTip *create(QWidget *target, const QString &title, const QString &content,
                               const KitIconRef &icon = {}, const FlyoutImage &image = {}, bool isClosable = true,
                               int duration = 1000,
                               TeachingTipTailPosition tailPosition = TeachingTipTailPosition::BOTTOM,
                               QWidget *parent = nullptr, bool isDeleteOnClose = true);

    void setShadowEffect(qreal blurRadius = 35, const QPointF &offset = QPointF(0, 8));
    void fadeOut();
    // The global top-left point that puts the tail on the target.
    QPoint position() const;

    bool eventFilter(QObject *obj, QEvent *e) override;
    // Where the compositor places windows (Wayland), a tip asked to show while the window beneath
    // is hidden shows once that window has shown: shown first, it would have no parent there and
    // become a window of its own.
    void setVisible(bool visible) override;

    FlyoutViewBase *view;
    QPointer<QWidget> target;
    int duration;
    TeachingTipTailPosition tailPosition;
    bool isDeleteOnClose;
    QHBoxLayout *hBoxLayout;
    QPropertyAnimation *opacityAni;
    QGraphicsDropShadowEffect *shadowEffect = nullptr;

signals:
    void closed();

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    // The window the tip stands over: the target's, else the parent's.
    QWidget *windowBeneath() const;
    // Without a compositor the window is cut to its view, without a shadow: the margin around
    // it (the shadow's room) is then the live screen and takes no clicks. The part of the window beneath that
    // the view covers, as that window draws itself now, goes into the picture behind the view's
    // rounded corners (soon: once per turn of the loop).
    void cutToView();
    void cutAgain();
    QRect viewArea() const; // global
    // Moves the window to position() and keeps where it was put.
    void place();

    Backdrop m_backdrop;
    WindowBeneath m_beneath{this, m_backdrop, [this] { return windowBeneath(); }, [this] { return viewArea(); }};
    // Where the window was put. A window manager that puts a newly mapped window into a frame of
    // its own can leave Qt's record of the window's place at the screen's top-left (which of the
    // two ends its work first decides), and the tip's mapping to the screen with it: the picture
    // beneath came from the wrong place, black beside the bubble. Once shown, the window is put
    // there again, which the window manager confirms.
    QPoint m_placed;
    bool m_showWithWindow = false;
};
