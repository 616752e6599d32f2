/*
 * Provides a window's title bar: it moves the window, toggles its maximised state and lays out
 * window buttons, caption buttons, icon and title. The constructors connect to window() as it is
 * at that moment and install the event filter there, so the parent must already belong to the
 * final window. Clicks and double clicks act on the window, and its events come back through
 * eventFilter() to maxBtn. The derived bars build their row in hBoxLayout, each adding to what its
 * base put there.
 */
#include "kit/titlebar/title_bar.h"

#include "kit/window/window_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

// ---------------------------------------------------------------- TitleBarBase

TitleBarBase::TitleBarBase(QWidget *parent)
    : QWidget(parent)
{
    minBtn = new MinimizeButton(this);
    closeBtn = new CloseButton(this);
    maxBtn = new MaximizeButton(this);
    _isDoubleClickEnabled = true;

    resize(200, 32);
    setFixedHeight(32);

    QWidget *win = window();
    connect(minBtn, &QAbstractButton::clicked, win, &QWidget::showMinimized);
    connect(maxBtn, &QAbstractButton::clicked, this, &TitleBarBase::__toggleMaxState);
    connect(closeBtn, &QAbstractButton::clicked, win, &QWidget::close);

    win->installEventFilter(this);
}

void TitleBarBase::setDoubleClickEnabled(bool isEnabled)
{
    _isDoubleClickEnabled = isEnabled;
}

bool TitleBarBase::canDrag(const QPoint &pos) const
{
    return _isDragRegion(pos) && !_hasButtonPressed();
}

// Only x counts, and the visible buttons are taken to stand at the right end: in a bar 300 wide
// with three visible buttons of 40, x from 1 to 179 is free. findChildren() also searches nested
// widgets.
bool TitleBarBase::_isDragRegion(const QPoint &pos) const
{
    int width = 0;
    for (TitleBarButton *button : findChildren<TitleBarButton *>()) {
        if (button->isVisible())
            width += button->width();
    }
    return 0 < pos.x() && pos.x() < this->width() - width;
}

bool TitleBarBase::_hasButtonPressed() const
{
    const auto buttons = findChildren<TitleBarButton *>();
    return std::any_of(buttons.begin(), buttons.end(),
                       [](TitleBarButton *b) { return b->isPressed(); });
}

bool TitleBarBase::eventFilter(QObject *obj, QEvent *e)
{
    // Qt ends a window's maximised state without a state-change event when the window is given a
    // new size or place: a resize or a move is read as a change of state too.
    const QEvent::Type type = e->type();
    if (obj == window() && (type == QEvent::WindowStateChange || type == QEvent::Resize || type == QEvent::Move)) {
        maxBtn->setMaxState(window()->isMaximized());
        return false;
    }
    return QWidget::eventFilter(obj, e);
}

void TitleBarBase::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_isDoubleClickEnabled)
        return;
    __toggleMaxState();
}

void TitleBarBase::mouseMoveEvent(QMouseEvent *e)
{
    if (!canDrag(e->pos()))
        return;
    startSystemMove(window(), e->globalPosition().toPoint());
}

// The inherited handler would ignore the press and so pass it on to the parent widget; with this
// empty body it stays accepted and ends at the bar.
void TitleBarBase::mousePressEvent(QMouseEvent *)
{
}

// Serves both maxBtn and the double click. maxBtn is not updated here; eventFilter() does that
// from the window's own events, so changes made elsewhere show as well.
void TitleBarBase::__toggleMaxState()
{
    // Where no window manager maximises, the window fills the work area itself.
    toggleMaximized(window());
    releaseMouseLeftButton(window()->winId());
}

// ---------------------------------------------------------------- TitleBar

TitleBar::TitleBar(QWidget *parent)
    : TitleBarBase(parent)
{
    hBoxLayout = new QHBoxLayout(this);
    hBoxLayout->setSpacing(0);
    hBoxLayout->setContentsMargins(0, 0, 0, 0);
    hBoxLayout->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    hBoxLayout->addStretch(1);
    hBoxLayout->addWidget(minBtn, 0, Qt::AlignRight);
    hBoxLayout->addWidget(maxBtn, 0, Qt::AlignRight);
    hBoxLayout->addWidget(closeBtn, 0, Qt::AlignRight);
}

void TitleBar::addCaptionButton(TitleBarButton *button, int index)
{
    // Deleted buttons are dropped first, since index counts live buttons and the lookup below
    // needs a live one at that place.
    _captionButtons.removeAll(nullptr);
    if (index < 0 || index > _captionButtons.size())
        index = int(_captionButtons.size());
    // Turns the index among caption buttons into a place in the row. In a plain TitleBar the
    // stretch is at 0 and minBtn at 1, so the first caption button goes to 1 and pushes minBtn to
    // 2, where the next appended one goes.
    const int at = index < _captionButtons.size() ? hBoxLayout->indexOf(_captionButtons.at(index))
                                                  : windowButtonsIndex();
    button->setParent(this);
    hBoxLayout->insertWidget(at, button, 0, Qt::AlignRight | Qt::AlignTop);
    _captionButtons.insert(index, button);
}

QList<TitleBarButton *> TitleBar::captionButtons() const
{
    QList<TitleBarButton *> buttons;
    for (const QPointer<TitleBarButton> &b : _captionButtons)
        if (b)
            buttons << b;
    return buttons;
}

// Where the window buttons start in the row: minimise itself, or the nested box that a derived
// bar keeps it in; the end of the row when neither is there.
int TitleBar::windowButtonsIndex() const
{
    for (int i = 0; i < hBoxLayout->count(); ++i) {
        QLayoutItem *item = hBoxLayout->itemAt(i);
        // A spacer or stretch has neither widget nor layout, so it is passed over.
        if (item->widget() == minBtn || (item->layout() && item->layout()->indexOf(minBtn) >= 0))
            return i;
    }
    return hBoxLayout->count();
}

// ---------------------------------------------------------------- StandardTitleBar

StandardTitleBar::StandardTitleBar(QWidget *parent)
    : TitleBar(parent)
{
    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(20, 20);
    // The inserts at 0, 1 and 2 land in front of the stretch added by TitleBar, which keeps them
    // at the left end. Both labels start empty and are filled when the window signals a change or
    // a setter is called.
    hBoxLayout->insertSpacing(0, 10);
    hBoxLayout->insertWidget(1, iconLabel, 0, Qt::AlignLeft);
    connect(window(), &QWidget::windowIconChanged, this,
            qOverload<const QIcon &>(&StandardTitleBar::setIcon));

    titleLabel = new QLabel(this);
    hBoxLayout->insertWidget(2, titleLabel, 0, Qt::AlignLeft);
    titleLabel->setStyleSheet(QStringLiteral(
        "QLabel{ background: transparent; font: 13px 'Segoe UI'; padding: 0 4px }"));
    connect(window(), &QWidget::windowTitleChanged, this, &StandardTitleBar::setTitle);
}

void StandardTitleBar::setTitle(const QString &title)
{
    titleLabel->setText(title);
    titleLabel->adjustSize();
}

// The other two overloads wrap their argument in a QIcon and end here.
void StandardTitleBar::setIcon(const QIcon &icon)
{
    iconLabel->setPixmap(icon.pixmap(20, 20));
}

void StandardTitleBar::setIcon(const QPixmap &pixmap)
{
    setIcon(QIcon(pixmap));
}

void StandardTitleBar::setIcon(const QString &path)
{
    setIcon(QIcon(path));
}
