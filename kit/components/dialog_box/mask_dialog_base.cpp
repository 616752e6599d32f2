#include "kit/components/dialog_box/mask_dialog_base.h"

#include "kit/config/config.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QResizeEvent>

MaskDialogBase::MaskDialogBase(QWidget *parent)
    : QDialog(parent)
{
    _isClosableOnMaskClicked = false;
    _hBoxLayout = new QHBoxLayout(this);
    windowMask = new QWidget(this);
    escclose = false;
    widget = new QFrame(this);
    widget->setObjectName(QStringLiteral("centerWidget"));

    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(0, 0, parent->width(), parent->height());

    windowMask->resize(size());
    applyThemeMask();
    connect(kitConfig(), &KitConfig::themeChanged, this, [this] {
        if (_themeMask)
            applyThemeMask();
    });
    _hBoxLayout->addWidget(widget);
    setShadowEffect();

    window()->installEventFilter(this);
    windowMask->installEventFilter(this);
    _focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });
}

// The children, deleted after this, move the focus as they go: no longer a dialog's business.
MaskDialogBase::~MaskDialogBase()
{
    disconnect(_focusWatch);
}

void MaskDialogBase::onFocusChanged(QWidget *now)
{
    if (now && (now == this || isAncestorOf(now))) {
        _lastFocus = now;
        return;
    }
    // Looked at once the change has settled: a dialog that opens over this one takes the focus
    // before it shows.
    if (isVisible() && !_fadeOutAni)
        QMetaObject::invokeMethod(this, &MaskDialogBase::keepFocus, Qt::QueuedConnection);
}

void MaskDialogBase::keepFocus()
{
    QWidget *now = QApplication::focusWidget();
    if (!isVisible() || _fadeOutAni || now == this || isAncestorOf(now))
        return;
    if (now ? now->window() != window() : !window()->isActiveWindow())
        return; // another window has the keys: a chooser, a menu, another program
    // A dialog opened over this one keeps them while it is open.
    for (QWidget *w = now; w && w != window(); w = w->parentWidget())
        if (w != this && qobject_cast<QDialog *>(w) && w->isVisible())
            return;
    // Behind the mask (a page shown there took the focus), or nowhere once a dialog over this one
    // closed: back to the dialog.
    QWidget *back = _lastFocus && isAncestorOf(_lastFocus) && _lastFocus->isVisible() && _lastFocus->isEnabled() ? _lastFocus.data() : this;
    back->setFocus(Qt::OtherFocusReason);
}

void MaskDialogBase::keyPressEvent(QKeyEvent *event)
{
    if (escclose && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Tab, and a focused child that is disabled or hidden, move the focus along the window's chain.
// Left to the window, it would land behind the mask, where Esc no longer reaches the dialog. The
// dialog itself, which holds the keys while no child has them, shows no focus: it is no stop.
bool MaskDialogBase::focusNextPrevChild(bool next)
{
    QWidget *start = QApplication::focusWidget();
    if (!start || !(start == this || isAncestorOf(start)))
        start = this;
    for (QWidget *w = next ? start->nextInFocusChain() : start->previousInFocusChain(); w && w != start;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    setFocus(Qt::OtherFocusReason);
    return true;
}

void MaskDialogBase::setShadowEffect(qreal blurRadius, const QPointF &offset, const QColor &color)
{
    auto *shadowEffect = new QGraphicsDropShadowEffect(widget);
    shadowEffect->setBlurRadius(blurRadius);
    shadowEffect->setOffset(offset);
    shadowEffect->setColor(color);
    widget->setGraphicsEffect(nullptr);
    widget->setGraphicsEffect(shadowEffect);
}

void MaskDialogBase::applyThemeMask()
{
    const int c = isDarkTheme() ? 0 : 255;
    windowMask->setStyleSheet(QStringLiteral("background:rgba(%1, %1, %1, 0.6)").arg(c));
}

void MaskDialogBase::setMaskColor(const QColor &color)
{
    _themeMask = false;
    windowMask->setStyleSheet(QStringLiteral("\n            background: rgba(%1, %2, %3, %4)\n        ")
                                  .arg(color.red())
                                  .arg(color.green())
                                  .arg(color.blue())
                                  .arg(color.alpha()));
}

void MaskDialogBase::showEvent(QShowEvent *e)
{
    _fadeOutAni = nullptr;
    auto *opacityEffect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacityEffect);
    auto *opacityAni = new QPropertyAnimation(opacityEffect, "opacity", this);
    opacityAni->setStartValue(0.0);
    opacityAni->setEndValue(1.0);
    opacityAni->setDuration(200);
    opacityAni->setEasingCurve(QEasingCurve::InSine);
    connect(opacityAni, &QAbstractAnimation::finished, this, [this, opacityEffect] {
        // Only the effect this fade-in installed; a fade-out may have replaced it meanwhile.
        if (graphicsEffect() == opacityEffect)
            setGraphicsEffect(nullptr);
    });
    opacityAni->start();
    QDialog::showEvent(e);

    // Keys reach a dialog drawn inside its parent only while the focus is inside it. While its
    // window is not active (the dialog opened from a close the task bar sent) nothing has the
    // focus, and the window's focus child is the one that takes it when the window is activated:
    // the dialog's own choice (a box's 确定) is kept there.
    QWidget *focus = QApplication::focusWidget();
    if (!focus && !window()->isActiveWindow())
        focus = window()->focusWidget();
    if (!isAncestorOf(focus)) {
        setFocusPolicy(Qt::StrongFocus);
        setFocus(Qt::OtherFocusReason);
    }
}

void MaskDialogBase::done(int code)
{
    if (_fadeOutAni)
        return;
    widget->setGraphicsEffect(nullptr);
    auto *opacityEffect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacityEffect);
    _fadeOutAni = new QPropertyAnimation(opacityEffect, "opacity", this);
    _fadeOutAni->setStartValue(1.0);
    _fadeOutAni->setEndValue(0.0);
    _fadeOutAni->setDuration(100);
    connect(_fadeOutAni, &QAbstractAnimation::finished, this, [this, code] { _onDone(code); });
    _fadeOutAni->start();
}

void MaskDialogBase::_onDone(int code)
{
    setGraphicsEffect(nullptr);
    QDialog::done(code);
}

bool MaskDialogBase::isClosableOnMaskClicked() const
{
    return _isClosableOnMaskClicked;
}

void MaskDialogBase::setClosableOnMaskClicked(bool isClosable)
{
    _isClosableOnMaskClicked = isClosable;
}

void MaskDialogBase::resizeEvent(QResizeEvent *)
{
    windowMask->resize(size());
}

bool MaskDialogBase::eventFilter(QObject *obj, QEvent *e)
{
    if (obj == window()) {
        if (e->type() == QEvent::Resize)
            resize(static_cast<QResizeEvent *>(e)->size());
    } else if (obj == windowMask) {
        if (e->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton && isClosableOnMaskClicked())
            reject();
    }
    return QDialog::eventFilter(obj, e);
}
