#pragma once

// Kit tooltips: ToolTip (a rounded bubble with the text) and ToolTipFilter, an event filter that
// shows a widget's toolTip() in it after `showDelay` ms over the widget, at a ToolTipPosition,
// and hides it when the pointer leaves or presses.
//
//   label->setToolTip(QStringLiteral("说明"));
//   label->installEventFilter(new ToolTipFilter(label, 200, ToolTipPosition::TOP_LEFT));

#include "kit/common/backdrop.h"
#include <QFrame>
#include <QPointer>

class QLabel;
class QTimer;

enum class ToolTipPosition { TOP, BOTTOM, LEFT, RIGHT, TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT };

class ToolTip : public QFrame
{
    Q_OBJECT
public:
    explicit ToolTip(const QString &text = QString(), QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);
    int duration() const { return m_duration; }
    void setDuration(int ms) { m_duration = ms; }
    // Shows the tip next to `target` at `position`, kept on the screen.
    void showFor(QWidget *target, ToolTipPosition position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_label;
    QTimer *m_timer;
    int m_duration = -1;
    Backdrop m_backdrop;
};

class ToolTipFilter : public QObject
{
    Q_OBJECT
public:
    ToolTipFilter(QWidget *parent, int showDelay = 300, ToolTipPosition position = ToolTipPosition::TOP);
    ~ToolTipFilter() override;
    void setToolTipDelay(int ms) { m_delay = ms; }
    ToolTip *toolTip() const { return m_tip; }

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    void showTip();
    void hideTip();
    QPointer<QWidget> m_widget;
    int m_delay;
    ToolTipPosition m_position;
    QTimer *m_timer;
    QPointer<ToolTip> m_tip;
};
