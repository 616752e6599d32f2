#pragma once

#include "kit/common/backdrop.h"
#include "kit/common/icon.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <stdexcept>
#include <variant>

class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QVBoxLayout;
class ImageLabel;
class TransparentToolButton;

enum class FlyoutAnimationType { PULL_UP = 0, DROP_DOWN = 1, SLIDE_LEFT = 2, SLIDE_RIGHT = 3, FADE_IN = 4, NONE = 5 };

// Raised by abstract operations.
class NotImplementedError : public std::logic_error
{
public:
    NotImplementedError() : std::logic_error("") {}
};

// An image for a flyout view: absent, a file path, a pixmap or an image.
using FlyoutImage = std::variant<std::monostate, QString, QPixmap, QImage>;

namespace flyout {

// The 36 x 54 slot that paints the view's 20 x 20 icon.
class IconWidget : public QWidget
{
    Q_OBJECT

public:
    explicit IconWidget(const KitIconRef &icon, QWidget *parent = nullptr);

    KitIconRef icon;

protected:
    void paintEvent(QPaintEvent *e) override;
};

} // namespace flyout

// The bare panel: a rounded rectangle in the theme's colours, no layout.
class FlyoutViewBase : public QWidget
{
    Q_OBJECT

public:
    explicit FlyoutViewBase(QWidget *parent = nullptr);

    virtual void addWidget(QWidget *widget, int stretch = 0, Qt::Alignment align = Qt::AlignLeft);
    virtual QColor backgroundColor() const;
    virtual QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// The ready-made panel: optional image on top, then icon, title and content, widgets added
// later, and an optional close button.
class FlyoutView : public FlyoutViewBase
{
    Q_OBJECT

public:
    FlyoutView(const QString &title, const QString &content, const KitIconRef &icon = {},
               const FlyoutImage &image = {}, bool isClosable = false, QWidget *parent = nullptr);

    void addWidget(QWidget *widget, int stretch = 0, Qt::Alignment align = Qt::AlignLeft) override;

    KitIconRef icon;
    QString title;
    FlyoutImage image;
    QString content;
    bool isClosable;
    QVBoxLayout *vBoxLayout = nullptr;
    QHBoxLayout *viewLayout = nullptr;
    QVBoxLayout *widgetLayout = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *contentLabel = nullptr;
    flyout::IconWidget *iconWidget = nullptr;
    ImageLabel *imageLabel = nullptr;
    TransparentToolButton *closeButton = nullptr;

signals:
    void closed();

protected:
    struct DeferSetUp {};
    // For derived views: stores the arguments only; the derived constructor sets up its own
    // state and then calls _setUp(), so that the set-up reaches its overrides.
    FlyoutView(const QString &title, const QString &content, const KitIconRef &icon,
               const FlyoutImage &image, bool isClosable, QWidget *parent, DeferSetUp);
    void _setUp();

    virtual void _addImageToLayout();
    virtual void _adjustText();
    virtual void _adjustImage();

    void showEvent(QShowEvent *e) override;

private:
    void __initWidgets();
    void __initLayout();
};

// Places a flyout beside its target and brings it on screen for one entrance kind.
class FlyoutAnimationManager : public QObject
{
    Q_OBJECT

public:
    using Factory = FlyoutAnimationManager *(*)(QWidget *flyout);

    explicit FlyoutAnimationManager(QWidget *flyout);

    // Stores `factory` under `type` unless the type is taken; returns `factory` either way.
    static Factory registerManager(FlyoutAnimationType type, Factory factory);
    // A new manager of the kind registered for `aniType`; the caller owns it.
    static FlyoutAnimationManager *make(FlyoutAnimationType aniType, QWidget *flyout);

    virtual void exec(const QPoint &pos);
    virtual QPoint position(QWidget *target);

    QWidget *flyout;
    QParallelAnimationGroup *aniGroup;
    QPropertyAnimation *slideAni;
    QPropertyAnimation *opacityAni;

protected:
    QPoint _adjustPosition(const QPoint &pos) const;
    // The flyout places itself at the end point before it is shown.
    friend class Flyout;
};

class PullUpFlyoutAnimationManager : public FlyoutAnimationManager
{
    Q_OBJECT
public:
    using FlyoutAnimationManager::FlyoutAnimationManager;
    void exec(const QPoint &pos) override;
    QPoint position(QWidget *target) override;
};

class DropDownFlyoutAnimationManager : public FlyoutAnimationManager
{
    Q_OBJECT
public:
    using FlyoutAnimationManager::FlyoutAnimationManager;
    void exec(const QPoint &pos) override;
    QPoint position(QWidget *target) override;
};

class SlideLeftFlyoutAnimationManager : public FlyoutAnimationManager
{
    Q_OBJECT
public:
    using FlyoutAnimationManager::FlyoutAnimationManager;
    void exec(const QPoint &pos) override;
    QPoint position(QWidget *target) override;
};

class SlideRightFlyoutAnimationManager : public FlyoutAnimationManager
{
    Q_OBJECT
public:
    using FlyoutAnimationManager::FlyoutAnimationManager;
    void exec(const QPoint &pos) override;
    QPoint position(QWidget *target) override;
};

class FadeInFlyoutAnimationManager : public FlyoutAnimationManager
{
    Q_OBJECT
public:
    using FlyoutAnimationManager::FlyoutAnimationManager;
    void exec(const QPoint &pos) override;
    QPoint position(QWidget *target) override;
};

class DummyFlyoutAnimationManager : public FlyoutAnimationManager
{
    Q_OBJECT
public:
    using FlyoutAnimationManager::FlyoutAnimationManager;
    void exec(const QPoint &pos) override;
    QPoint position(QWidget *target) override;
};

// Where a flyout opens: beside a widget, at a global point, or nowhere yet.
class FlyoutTarget
{
public:
    FlyoutTarget(std::nullptr_t = nullptr) {}
    FlyoutTarget(QWidget *widget) : m_widget(widget), m_kind(widget ? Widget : None) {}
    FlyoutTarget(const QPoint &point) : m_point(point), m_kind(Point) {}

    bool isNull() const { return m_kind == None; }
    bool isWidget() const { return m_kind == Widget; }
    QWidget *widget() const { return m_widget; }
    QPoint point() const { return m_point; }

private:
    QWidget *m_widget = nullptr;
    QPoint m_point;
    enum Kind { None, Widget, Point } m_kind = None;
};

// The frameless popup that holds one view, enters with an animation and closes on a press
// above `posSizeMap`.
class Flyout : public QWidget
{
    Q_OBJECT

public:
    explicit Flyout(FlyoutViewBase *view, QWidget *parent = nullptr, bool isDeleteOnClose = true);
    ~Flyout() override;

    void stop_donghua();
    void delayedDelete();
    void setPosSizeMap(int v);
    bool eventFilter(QObject *obj, QEvent *event) override;
    void setShadowEffect(qreal blurRadius = 35, const QPointF &offset = QPointF(0, 8));
    virtual void exec(const QPoint &pos, FlyoutAnimationType aniType = FlyoutAnimationType::PULL_UP);
    void fadeOut();

    // Builds a flyout of class T (T derives from Flyout and has its constructor) and, with a
    // target, shows it there.
    template <class T = Flyout>
    static T *make(FlyoutViewBase *view, const FlyoutTarget &target = {}, QWidget *parent = nullptr,
                   FlyoutAnimationType aniType = FlyoutAnimationType::PULL_UP, bool isDeleteOnClose = true)
    {
        T *w = new T(view, parent, isDeleteOnClose);
        w->_place(target, aniType);
        return w;
    }

    // Builds a FlyoutView from the texts and shows it in a flyout of class T.
    template <class T = Flyout>
    static T *create(const QString &title, const QString &content, const KitIconRef &icon = {},
                     const FlyoutImage &image = {}, bool isClosable = false, const FlyoutTarget &target = {},
                     QWidget *parent = nullptr, FlyoutAnimationType aniType = FlyoutAnimationType::PULL_UP,
                     bool isDeleteOnClose = true)
    {
        auto *view = new FlyoutView(title, content, icon, image, isClosable);
        T *w = make<T>(view, target, parent, aniType, isDeleteOnClose);
        connect(view, &FlyoutView::closed, w, &QWidget::close);
        return w;
    }

    FlyoutViewBase *view;
    QHBoxLayout *hBoxLayout;
    FlyoutAnimationManager *aniManager;
    bool isDeleteOnClose;
    QGraphicsDropShadowEffect *shadowEffect = nullptr;
    int posSizeMap;
    QPropertyAnimation *fadeOutAni = nullptr;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    // Where the flyout lies on the screen over its entrance, from the slide's start to its end.
    QRect entranceArea() const;

    Backdrop m_backdrop;
    // The parent's window beneath the margin, as it draws itself: the item that opened the flyout
    // no longer lit by the pointer once the popup has it.
    WindowBeneath m_beneath{this, m_backdrop, [this] { return parentWidget() ? parentWidget()->window() : nullptr; },
                            [this] { return entranceArea(); }};
    void _place(const FlyoutTarget &target, FlyoutAnimationType aniType);
    bool _deleteWhenHalted = false;
};
