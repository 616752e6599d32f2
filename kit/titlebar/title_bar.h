#pragma once

#include "kit/titlebar/sorvic_buttons.h"
#include "kit/titlebar/title_bar_buttons.h"

#include <QIcon>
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

    SorvicUrlButton *SorvicUrlBtn;
    SorvicQunButton *SorvicQunBtn;
    SorvicThemeButton *SorvicThemeBtn;
    ::SorvicServiceBtn *SorvicServiceBtn;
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

// The seven buttons in one row, right-aligned behind a stretch.
class TitleBar : public TitleBarBase
{
    Q_OBJECT

public:
    explicit TitleBar(QWidget *parent);

    QHBoxLayout *hBoxLayout;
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
