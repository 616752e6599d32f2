/*
 * Builds popup panels and brings them on screen beside a widget or at a point. Flyout is the
 * translucent window around one view; FlyoutView is a ready-made view with image, icon, texts and
 * close button. For a widget target, _place asks a short-lived animation manager for a position,
 * then exec makes the manager that stays, captures the backdrop, moves and shows the window and
 * starts the entrance. Managers come from a registry keyed by animation type, and they read the
 * flyout's layout margins to line up the visible panel rather than the window edge. Closing, by a
 * press, the close button or fadeOut, ends in closeEvent, which decides on deletion.
 */
#include "kit/components/widgets/flyout.h"

#include "kit/common/screen.h"
#include "kit/common/style_sheet.h"
#include "kit/common/text_wrap.h"
#include "kit/common/window_system.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "kit/config/config.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QtMath>

#include <memory>

// ---------------------------------------------------------------- IconWidget

namespace flyout {

IconWidget::IconWidget(const KitIconRef &icon, QWidget *parent)
    : QWidget(parent)
    , icon(icon)
{
    setFixedSize(36, 54);
}

void IconWidget::paintEvent(QPaintEvent *)
{
    if (icon.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Centred on the current height: y is 17 in the full 54 px slot and 8 when FlyoutView shortens
    // it to 36.
    drawIcon(icon, &painter, QRectF(8, (height() - 20) / 2.0, 20, 20));
}

} // namespace flyout

// ---------------------------------------------------------------- FlyoutViewBase

FlyoutViewBase::FlyoutViewBase(QWidget *parent)
    : QWidget(parent)
{
}

// The bare panel has no layout to put a widget in, so a view that accepts widgets must override
// this.
void FlyoutViewBase::addWidget(QWidget *, int, Qt::Alignment)
{
    throw NotImplementedError();
}

QColor FlyoutViewBase::backgroundColor() const
{
    return isDarkTheme() ? QColor(40, 40, 40) : QColor(248, 248, 248);
}

QColor FlyoutViewBase::borderColor() const
{
    return isDarkTheme() ? QColor(0, 0, 0, 45) : QColor(0, 0, 0, 17);
}

void FlyoutViewBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(backgroundColor());
    painter.setPen(QPen(borderColor(), 1));
    // The inset of 1 px keeps the outline, which is drawn centred on the rectangle's edge, from
    // being cut off at the widget's border.
    painter.drawRoundedRect(QRectF(rect().adjusted(1, 1, -1, -1)), 8, 8);
}

// ---------------------------------------------------------------- FlyoutView

FlyoutView::FlyoutView(const QString &title, const QString &content, const KitIconRef &icon,
                       const FlyoutImage &image, bool isClosable, QWidget *parent)
    : FlyoutView(title, content, icon, image, isClosable, parent, DeferSetUp{})
{
    _setUp();
}

FlyoutView::FlyoutView(const QString &title, const QString &content, const KitIconRef &icon,
                       const FlyoutImage &image, bool isClosable, QWidget *parent, DeferSetUp)
    : FlyoutViewBase(parent)
    , icon(icon)
    , title(title)
    , image(image)
    , content(content)
    , isClosable(isClosable)
{
}

void FlyoutView::_setUp()
{
    // All children are created before the two init steps, which use them without null checks.
    vBoxLayout = new QVBoxLayout(this);
    viewLayout = new QHBoxLayout();
    widgetLayout = new QVBoxLayout();

    titleLabel = new QLabel(title, this);
    contentLabel = new QLabel(content, this);
    iconWidget = new flyout::IconWidget(icon, this);
    imageLabel = new ImageLabel(this);
    closeButton = new TransparentToolButton(KitIcon::CLOSE, this);

    __initWidgets();
    __initLayout();
}

void FlyoutView::__initWidgets()
{
    std::visit(
        [this](const auto &img) {
            using T = std::decay_t<decltype(img)>;
            // An absent image leaves the label unset; _addImageToLayout then hides it if it is
            // null.
            if constexpr (!std::is_same_v<T, std::monostate>)
                imageLabel->setImage(img);
        },
        image);

    closeButton->setFixedSize(32, 32);
    closeButton->setIconSize(QSize(12, 12));
    closeButton->setVisible(isClosable);
    titleLabel->setVisible(!title.isEmpty());
    contentLabel->setVisible(!content.isEmpty());
    iconWidget->setHidden(icon.isAbsent());

    connect(closeButton, &QAbstractButton::clicked, this, &FlyoutView::closed);

    // The names are in place before the style sheet is applied, so rules that select by object
    // name can match.
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    contentLabel->setObjectName(QStringLiteral("contentLabel"));
    KitStyleSheet::TEACHING_TIP.apply(this);
}

void FlyoutView::__initLayout()
{
    vBoxLayout->setContentsMargins(1, 1, 1, 1);
    widgetLayout->setContentsMargins(0, 8, 0, 8);
    viewLayout->setSpacing(4);
    widgetLayout->setSpacing(0);
    vBoxLayout->setSpacing(0);

    // With just one text, or none, the full slot would make the panel taller than its content
    // needs.
    if (title.isEmpty() || content.isEmpty())
        iconWidget->setFixedHeight(36);

    vBoxLayout->addLayout(viewLayout);
    viewLayout->addWidget(iconWidget, 0, Qt::AlignTop);

    // The texts are wrapped before the image is scaled, because their width feeds the size hint
    // that _adjustImage reads.
    _adjustText();
    widgetLayout->addWidget(titleLabel);
    widgetLayout->addWidget(contentLabel);
    viewLayout->addLayout(widgetLayout);

    closeButton->setVisible(isClosable);
    viewLayout->addWidget(closeButton, 0, Qt::AlignRight | Qt::AlignTop);

    // The left margin is small when there is an icon, as the icon slot already has 8 px of space
    // inside its left edge.
    viewLayout->setContentsMargins(icon.isEmpty() ? 20 : 5, 5, isClosable ? 6 : 20, 5);

    // The image is not in the layout yet, so at this point the width comes from the icon, texts
    // and button alone.
    _adjustImage();
    _addImageToLayout();
}

void FlyoutView::addWidget(QWidget *widget, int stretch, Qt::Alignment align)
{
    // Added widgets go below the content label in the same column, each with 8 px above it.
    widgetLayout->addSpacing(8);
    widgetLayout->addWidget(widget, stretch, align);
}

void FlyoutView::_addImageToLayout()
{
    imageLabel->setBorderRadius(8, 8, 0, 0);
    imageLabel->setHidden(imageLabel->isNull());
    // Index 0 puts the image above the row of icon, texts and button.
    vBoxLayout->insertWidget(0, imageLabel);
}

void FlyoutView::_adjustText()
{
    // A 1920 px wide screen gives w = 900 and wrap limits of 90 for the title and 100 for the
    // content. At 400 px, w is 200 and both limits rise to the floor of 30. Wrapping starts from
    // the stored title and content, not from the labels, so a repeated call does not wrap text
    // that is already wrapped.
    const int w = qMin(900, getCurrentScreenGeometry(false).width() - 200);
    const double titleLimit = qMax(qMin(w / 10.0, 120.0), 30.0);
    const double contentLimit = qMax(qMin(w / 9.0, 120.0), 30.0);
    titleLabel->setText(TextWrap::wrap(title, titleLimit, false).first);
    contentLabel->setText(TextWrap::wrap(content, contentLimit, false).first);
}

void FlyoutView::_adjustImage()
{
    // The 2 px are the layout's left and right margins of 1 each: a hint of 302 gives a 300 px
    // image.
    imageLabel->scaledToWidth(vBoxLayout->sizeHint().width() - 2);
}

void FlyoutView::showEvent(QShowEvent *e)
{
    FlyoutViewBase::showEvent(e);
    // Widgets added since construction may have widened the layout, so the image is fitted again
    // before the panel takes its final size.
    _adjustImage();
    adjustSize();
}

// ---------------------------------------------------------------- animation managers

namespace {

QMap<int, FlyoutAnimationManager::Factory> &registry()
{
    // Created on first use, so a registration made during static initialisation elsewhere still
    // finds a live map.
    static QMap<int, FlyoutAnimationManager::Factory> managers;
    return managers;
}

// Turns a manager class into a plain function whose address fits the Factory type.
template <class M>
FlyoutAnimationManager *makeManager(QWidget *flyout)
{
    return new M(flyout);
}

void ensureBuiltInManagers()
{
    static bool done = false;
    if (done)
        return;
    // Set before the registrations below, because registerManager calls this function again and
    // would otherwise recurse without end.
    done = true;
    using F = FlyoutAnimationType;
    FlyoutAnimationManager::registerManager(F::PULL_UP, &makeManager<PullUpFlyoutAnimationManager>);
    FlyoutAnimationManager::registerManager(F::DROP_DOWN, &makeManager<DropDownFlyoutAnimationManager>);
    FlyoutAnimationManager::registerManager(F::SLIDE_LEFT, &makeManager<SlideLeftFlyoutAnimationManager>);
    FlyoutAnimationManager::registerManager(F::SLIDE_RIGHT, &makeManager<SlideRightFlyoutAnimationManager>);
    FlyoutAnimationManager::registerManager(F::FADE_IN, &makeManager<FadeInFlyoutAnimationManager>);
    FlyoutAnimationManager::registerManager(F::NONE, &makeManager<DummyFlyoutAnimationManager>);
}

QMargins layoutMargins(QWidget *flyout)
{
    // For a Flyout these margins are the transparent border around the view. The position methods
    // use them to measure from the visible panel.
    return flyout->layout() ? flyout->layout()->contentsMargins() : QMargins();
}

// Slide from `q + offset` to `q` while fading in.
void slideIn(FlyoutAnimationManager *m, const QPoint &q, const QPoint &offset)
{
    // With q at (100, 200) and an offset of (0, 8), the window starts at (100, 208) and rises 8
    // px.
    m->slideAni->setStartValue(q + offset);
    m->slideAni->setEndValue(q);
    m->aniGroup->start();
}

} // namespace

// The manager has no QObject parent, so whoever obtains one must delete it: Flyout does so in exec
// and its destructor, _place through a unique_ptr.
FlyoutAnimationManager::FlyoutAnimationManager(QWidget *flyout)
    : QObject(nullptr)
    , flyout(flyout)
{
    aniGroup = new QParallelAnimationGroup(this);
    slideAni = new QPropertyAnimation(flyout, "pos", this);
    opacityAni = new QPropertyAnimation(flyout, "windowOpacity", this);
    slideAni->setDuration(187);
    opacityAni->setDuration(187);
    opacityAni->setStartValue(0.0);
    opacityAni->setEndValue(1.0);
    slideAni->setEasingCurve(QEasingCurve::OutQuad);
    opacityAni->setEasingCurve(QEasingCurve::OutQuad);
    // The group becomes the parent of both animations, so they are destroyed with it unless they
    // are removed first.
    aniGroup->addAnimation(slideAni);
    aniGroup->addAnimation(opacityAni);
    // The fade's last step reaches the window system now, not at some later exchange with it.
    connect(opacityAni, &QAbstractAnimation::finished, this, &flushWindowSystem);
}

FlyoutAnimationManager::Factory FlyoutAnimationManager::registerManager(FlyoutAnimationType type, Factory factory)
{
    // The built-in kinds go in first, so a caller's factory cannot take one of their types.
    ensureBuiltInManagers();
    if (!registry().contains(int(type)))
        registry().insert(int(type), factory);
    return factory;
}

FlyoutAnimationManager *FlyoutAnimationManager::make(FlyoutAnimationType aniType, QWidget *flyout)
{
    ensureBuiltInManagers();
    const auto it = registry().constFind(int(aniType));
    // An unregistered type throws before any manager is created.
    if (it == registry().constEnd())
        throw std::invalid_argument(
            QStringLiteral("`%1` is an invalid animation type.").arg(int(aniType)).toStdString());
    return (*it)(flyout);
}

void FlyoutAnimationManager::exec(const QPoint &)
{
    throw NotImplementedError();
}

QPoint FlyoutAnimationManager::position(QWidget *)
{
    throw NotImplementedError();
}

// Moves the wanted position up 4 px and clamps it to the screen, using the size hint because the
// window may not have its final size yet. With right() at 1919 and a 300 px wide hint, x is at
// most 1614. The left and top limits are applied last, so a flyout too big for the screen keeps
// its top left corner visible.
QPoint FlyoutAnimationManager::_adjustPosition(const QPoint &pos) const
{
    const QRect r = getCurrentScreenGeometry();
    const QSize hint = flyout->sizeHint();
    const int w = hint.width() + 5;
    const int h = hint.height();
    const int x = qMax(r.left(), qMin(pos.x(), r.right() - w));
    const int y = qMax(r.top(), qMin(pos.y() - 4, r.bottom() - h + 5));
    return QPoint(x, y);
}

QPoint PullUpFlyoutAnimationManager::position(QWidget *target)
{
    const QPoint p = target->mapToGlobal(QPoint(0, 0));
    const QSize f = flyout->sizeHint();
    // Centres the flyout above the target. For a target at (500, 600), 100 px wide, and a 300 x
    // 200 hint with a bottom margin of 20, this gives (400, 420). _adjustPosition makes that y
    // 416, so the panel ends at 596, 4 px above the target.
    return QPoint(p.x() + target->width() / 2 - f.width() / 2, p.y() - f.height() + layoutMargins(flyout).bottom());
}

void PullUpFlyoutAnimationManager::exec(const QPoint &pos)
{
    slideIn(this, _adjustPosition(pos), QPoint(0, 8));
}

QPoint DropDownFlyoutAnimationManager::position(QWidget *target)
{
    const QPoint b = target->mapToGlobal(QPoint(0, target->height()));
    const QSize f = flyout->sizeHint();
    // Taking off the top margin and adding 8 puts the panel 8 px below the target; the later shift
    // of 4 px up leaves a gap of 4.
    return QPoint(b.x() + target->width() / 2 - f.width() / 2, b.y() - layoutMargins(flyout).top() + 8);
}

void DropDownFlyoutAnimationManager::exec(const QPoint &pos)
{
    slideIn(this, _adjustPosition(pos), QPoint(0, -8));
}

QPoint SlideLeftFlyoutAnimationManager::position(QWidget *target)
{
    const QPoint p = target->mapToGlobal(QPoint(0, 0));
    const QSize f = flyout->sizeHint();
    // The window overlaps the target by 8 px, but with Flyout's right margin of 15 the panel
    // itself stops 7 px short. Adding the top margin offsets the uneven top and bottom margins,
    // which keeps the panel within 2 px of the target's middle.
    return QPoint(p.x() - f.width() + 8,
                  p.y() - f.height() / 2 + target->height() / 2 + layoutMargins(flyout).top());
}

void SlideLeftFlyoutAnimationManager::exec(const QPoint &pos)
{
    slideIn(this, _adjustPosition(pos), QPoint(8, 0));
}

QPoint SlideRightFlyoutAnimationManager::position(QWidget *target)
{
    const QPoint p = target->mapToGlobal(QPoint(0, 0));
    const QSize f = flyout->sizeHint();
    // Mirror of the left case: the window starts 8 px inside the target's right edge, and the left
    // margin of 15 leaves the panel 7 px clear of it.
    return QPoint(p.x() + target->width() - 8,
                  p.y() - f.height() / 2 + target->height() / 2 + layoutMargins(flyout).top());
}

void SlideRightFlyoutAnimationManager::exec(const QPoint &pos)
{
    slideIn(this, _adjustPosition(pos), QPoint(-8, 0));
}

QPoint FadeInFlyoutAnimationManager::position(QWidget *target)
{
    const QPoint p = target->mapToGlobal(QPoint(0, 0));
    const QSize f = flyout->sizeHint();
    return QPoint(p.x() + target->width() / 2 - f.width() / 2, p.y() - f.height() + layoutMargins(flyout).bottom());
}

void FadeInFlyoutAnimationManager::exec(const QPoint &pos)
{
    flyout->move(_adjustPosition(pos));
    // The window is already in place, so only the opacity runs. Removal leaves the animation
    // without a parent, hence the setParent that keeps it owned by the manager. Its start value
    // stays unset, which entranceArea checks for.
    aniGroup->removeAnimation(slideAni);
    slideAni->setParent(this);
    aniGroup->start();
}

QPoint DummyFlyoutAnimationManager::position(QWidget *target)
{
    const QMargins m = layoutMargins(flyout);
    // Lines up the panel's left edge with the target's, rather than centring it. The 8 px here and
    // the 4 from _adjustPosition put the panel 12 px above the target.
    return target->mapToGlobal(QPoint(-m.left(), -flyout->sizeHint().height() + m.bottom() - 8));
}

void DummyFlyoutAnimationManager::exec(const QPoint &pos)
{
    // No animation is started, so the flyout appears at once at its place.
    flyout->move(_adjustPosition(pos));
}

// ---------------------------------------------------------------- Flyout

Flyout::Flyout(FlyoutViewBase *view, QWidget *parent, bool isDeleteOnClose)
    : QWidget(parent)
    , view(view)
    , hBoxLayout(new QHBoxLayout(this))
    , aniManager(nullptr)
    , isDeleteOnClose(isDeleteOnClose)
{
    // The margins leave room for the view's shadow, with more below because the shadow is offset
    // downwards. The managers' positions depend on them, so a change here shifts where panels
    // land.
    hBoxLayout->setContentsMargins(15, 8, 15, 20);
    hBoxLayout->addWidget(view);
    setShadowEffect();

    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // The flyout filters its own events, which is how eventFilter gets to see the presses on it.
    installEventFilter(this);
    posSizeMap = 100;
}

Flyout::~Flyout()
{
    // The manager is not a child of the flyout, so Qt would not delete it along with the window.
    delete aniManager;
}

void Flyout::stop_donghua()
{
    if (!aniManager)
        return;
    for (QPropertyAnimation *ani : {aniManager->slideAni, aniManager->opacityAni}) {
        // The fade-in manager has already taken its slide out of the group, so membership is
        // checked first. A removed animation loses its parent and is handed back to the manager to
        // keep it owned.
        if (aniManager->aniGroup->indexOfAnimation(ani) >= 0) {
            aniManager->aniGroup->removeAnimation(ani);
            ani->setParent(aniManager);
        }
    }
    connect(aniManager->aniGroup, &QAbstractAnimation::finished, this, &Flyout::delayedDelete);
    aniManager->aniGroup->stop();
    // Once outside the group the animations no longer follow it, so each one is stopped by itself.
    aniManager->slideAni->stop();
    aniManager->opacityAni->stop();
    // A stopped group never finishes, so the deletion it was meant to trigger happens on close.
    _deleteWhenHalted = true;
}

void Flyout::delayedDelete()
{
    qDebug().noquote() << QStringLiteral("动画停止了:");
    // Deferred because this can run from a signal of the group, which the destructor deletes
    // through the manager.
    deleteLater();
}

void Flyout::setPosSizeMap(int v)
{
    posSizeMap = v;
}

bool Flyout::eventFilter(QObject *obj, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // The position is relative to the widget that got the press. With the default limit of
        // 100, a press at y = 99.6 closes the flyout and is consumed, while one at 100.2 passes
        // on. Points above the top edge have a negative y and close it too.
        const int y = qFloor(static_cast<QMouseEvent *>(event)->position().y());
        qDebug().noquote() << QStringLiteral("小于%1关闭 鼠标点击位置：%2").arg(posSizeMap).arg(y);
        if (y < posSizeMap) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(obj, event);
}

void Flyout::setShadowEffect(qreal blurRadius, const QPointF &offset)
{
    const QColor color(0, 0, 0, isDarkTheme() ? 80 : 30);
    shadowEffect = new QGraphicsDropShadowEffect(view);
    shadowEffect->setBlurRadius(blurRadius);
    shadowEffect->setOffset(offset);
    shadowEffect->setColor(color);
    // A view holds one effect and deletes the old one when it is replaced, so a repeated call does
    // not stack shadows.
    view->setGraphicsEffect(nullptr);
    view->setGraphicsEffect(shadowEffect);
}

void Flyout::closeEvent(QCloseEvent *e)
{
    // deleteLater waits for the event loop, so the base handler and the closed signal below still
    // run on a live object.
    if (isDeleteOnClose || _deleteWhenHalted)
        deleteLater();
    QWidget::closeEvent(e);
    emit closed();
}

void Flyout::showEvent(QShowEvent *e)
{
    activateWindow();
    QWidget::showEvent(e);
}

void Flyout::hideEvent(QHideEvent *e)
{
    // Pairs with the start at the end of exec, so the tracking does not outlast the visible popup.
    m_beneath.stop();
    QWidget::hideEvent(e);
}

QRect Flyout::entranceArea() const
{
    QRect area = frameGeometry();
    // Without a slide the start value is invalid and the frame alone counts. For a 300 x 200
    // flyout resting at y = 416 after a slide from 424, the area is 208 px tall.
    if (aniManager && aniManager->slideAni->startValue().isValid())
        area |= QRect(aniManager->slideAni->startValue().toPoint(), area.size());
    return area;
}

void Flyout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_backdrop.paint(painter, this);
}

void Flyout::exec(const QPoint &pos, FlyoutAnimationType aniType)
{
    ensurePolished(); // its style's fonts in its size
    // The new manager is made before the old one is deleted: if the type is unknown, the exception
    // leaves aniManager pointing at a live object.
    FlyoutAnimationManager *manager = FlyoutAnimationManager::make(aniType, this);
    delete aniManager;
    aniManager = manager;
    // The flyout ends up on some side of `pos` and slides a little: take the area around it.
    const QSize size = sizeHint().expandedTo(this->size()) + QSize(48, 48);
    // A 300 x 200 size is padded to 348 x 248, and the captured area reaches that far from pos in
    // each direction, 696 x 496 in all.
    m_backdrop.capture(this, QRect(pos - QPoint(size.width(), size.height()), size * 2));
    // Placed where the entrance ends before it is shown: a Wayland compositor takes a window's
    // place only then (relative to its parent) and leaves it there, whatever the slide asks later.
    move(aniManager->_adjustPosition(pos));
    show();
    aniManager->exec(pos);
    // Started last, when the slide already has the start value that entranceArea reads.
    m_beneath.start();
}

void Flyout::fadeOut()
{
    fadeOutAni = new QPropertyAnimation(this, "windowOpacity", this);
    // Ending in close rather than hide sends the flyout through closeEvent, so the deletion rules
    // and the closed signal apply here as well.
    connect(fadeOutAni, &QAbstractAnimation::finished, this, &QWidget::close);
    fadeOutAni->setStartValue(1.0);
    fadeOutAni->setEndValue(0.0);
    fadeOutAni->setDuration(120);
    fadeOutAni->start();
}

void Flyout::_place(const FlyoutTarget &target, FlyoutAnimationType aniType)
{
    // Without a target the flyout is built but stays hidden until exec is called.
    if (target.isNull())
        return;
    // The place is worked out before the flyout is shown (exec shows it there).
    ensurePolished();
    QPoint pos = target.point();
    if (target.isWidget()) {
        // This manager serves just to work out the position and is deleted at the end of the
        // block; exec makes its own. A point target skips this step and is used as the wanted
        // window position.
        std::unique_ptr<FlyoutAnimationManager> m(FlyoutAnimationManager::make(aniType, this));
        pos = m->position(target.widget());
    }
    exec(pos, aniType);
}
