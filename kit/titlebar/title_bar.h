#pragma once

#include "kit/titlebar/title_bar_buttons.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

// Behaviour of a title bar: dragging its free area, double-click maximise and
// keeping the maximise button in step with the window. Buttons are not laid out.
class TitleBarBase : public QWidget
{
    Q_OBJECT

public:
    explicit TitleBarBase(QWidget *parent);

    void setDoubleClickEnabled(bool isEnabled);
    bool canDrag(const QPoint &pos) const;

    bool eventFilter(QObject *obj, QEvent *e) override;

    MinimizeButton *minBtn;
    CloseButton *closeBtn;
    MaximizeButton *maxBtn;

protected:
    bool _isDragRegion(const QPoint &pos) const;
    bool _hasButtonPressed() const;

    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private slots:
    void __toggleMaxState();

private:
    bool _isDoubleClickEnabled;
};

// The window buttons in one row, right-aligned behind a stretch, and in front of them the
// program's own caption buttons:
//
//   bar->addCaptionButton(new MyLinkButton);   // before minimise, kept to the top edge
class TitleBar : public TitleBarBase
{
    Q_OBJECT

public:
    explicit TitleBar(QWidget *parent);

    // Puts `button` into the row in front of the window buttons (minimise, maximise, close),
    // aligned right and to the top, and makes the bar its parent. `index` counts among the caption
    // buttons; -1 puts it after the last. Caption buttons are title-bar buttons, so the drag region
    // leaves them out and a pressed one stops dragging, as for the window buttons.
    void addCaptionButton(TitleBarButton *button, int index = -1);
    QList<TitleBarButton *> captionButtons() const;

    QHBoxLayout *hBoxLayout;

private:
    int windowButtonsIndex() const;

    QList<QPointer<TitleBarButton>> _captionButtons; // a deleted one turns null
};

// A title bar with the window's icon and title at its left end.
class StandardTitleBar : public TitleBar
{
    Q_OBJECT

public:
    explicit StandardTitleBar(QWidget *parent);

    QLabel *iconLabel;
    QLabel *titleLabel;

public slots:
    void setTitle(const QString &title);
    void setIcon(const QIcon &icon);
    void setIcon(const QPixmap &pixmap);
    void setIcon(const QString &path);
};
