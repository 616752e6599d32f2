/*
 * Builds a window from a tall title bar, a navigation bar and a stack of pages, and keeps the last
 * two in step. A page's object name is the key between them: the navigation item's function
 * switches the stack, and the stack's currentChanged signal selects the item with that name. A
 * page change made directly on the stack therefore reaches the navigation bar too. The window
 * paints its own background and frame line, choosing the colours by the theme at the time of the
 * paint.
 */
#include "kit/window/store_style_window.h"

#include "kit/common/device_pixels.h"
#include "kit/common/style_sheet.h"
#include "kit/components/navigation/navigation_bar.h"
#include "kit/config/config.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>

#include <stdexcept>

// ---------------------------------------------------------------- StoreStyleTitleBar

StoreStyleTitleBar::StoreStyleTitleBar(QWidget *parent)
    : TitleBar(parent)
{
    // The window's layout leaves a top margin of the same 48, so the two numbers have to change
    // together.
    setFixedHeight(48);
    // The row fills the full height, so that the buttons can keep to the top edge.
    hBoxLayout->setAlignment(Qt::AlignLeft);
    // Leaving the layout doesn't change the parent: the buttons stay children of the bar and are
    // placed again in buttonLayout below.
    hBoxLayout->removeWidget(minBtn);
    hBoxLayout->removeWidget(maxBtn);
    hBoxLayout->removeWidget(closeBtn);

    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(18, 18);
    // The indexes count on this order of insertion: space at 0, icon at 1, space at 2, title at 3,
    // ahead of what the row already holds.
    hBoxLayout->insertSpacing(0, 20);
    hBoxLayout->insertWidget(1, iconLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    hBoxLayout->insertSpacing(2, 2);
    // window() is looked up once, here, so the bar must be created inside the window whose icon
    // and title it shows.
    connect(window(), &QWidget::windowIconChanged, this, &StoreStyleTitleBar::setIcon);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    hBoxLayout->insertWidget(3, titleLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    connect(window(), &QWidget::windowTitleChanged, this, &StoreStyleTitleBar::setTitle);

    buttonLayout = new QHBoxLayout();
    buttonLayout->setSpacing(0);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setAlignment(Qt::AlignTop);
    buttonLayout->addWidget(minBtn, 0, Qt::AlignTop);
    buttonLayout->addWidget(maxBtn, 0, Qt::AlignTop);
    buttonLayout->addWidget(closeBtn, 0, Qt::AlignTop);
    hBoxLayout->addLayout(buttonLayout);
    hBoxLayout->setAlignment(buttonLayout, Qt::AlignTop);

    // The signals report later changes only, so the present icon and title are copied once, after
    // both labels exist.
    setIcon(window()->windowIcon());
    setTitle(window()->windowTitle());
}

void StoreStyleTitleBar::setTitle(const QString &title)
{
    titleLabel->setText(title);
    titleLabel->adjustSize();
}

void StoreStyleTitleBar::setIcon(const QIcon &icon)
{
    iconLabel->setPixmap(icon.pixmap(18, 18));
}

// ---------------------------------------------------------------- StoreStyleWindow

StoreStyleWindow::StoreStyleWindow(QWidget *parent)
    : FramelessWindow(parent)
    , _lightBackgroundColor(243, 243, 243)
    , _darkBackgroundColor(32, 32, 32)
{
    // Takes the place of the bar that the FramelessWindow constructor has already made.
    setTitleBar(new StoreStyleTitleBar(this));

    navigationInterface = new NavigationBar(this);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    hBoxLayout = new QHBoxLayout(this);
    hBoxLayout->setSpacing(0);
    // The title bar isn't part of this layout; the top margin keeps the pages from lying under it.
    hBoxLayout->setContentsMargins(0, 48, 0, 0);
    hBoxLayout->addWidget(navigationInterface);
    hBoxLayout->addWidget(stackedWidget, 1);

    KitStyleSheet::WINDOW.apply(this);
    // The navigation bar and the stack were created after the title bar and so lie above it until
    // it is raised.
    titleBar->raise();

    connect(stackedWidget, &QStackedWidget::currentChanged, this, &StoreStyleWindow::_onCurrentInterfaceChanged);
    connect(kitConfig(), &KitConfig::themeChangedFinished, this, &StoreStyleWindow::_onThemeChangedFinished);

    resize(1000, 700);
}

NavigationBarPushButton *StoreStyleWindow::addSubInterface(QWidget *interface, const KitIconRef &icon,
                                                           const QString &text, const KitIconRef &selectedIcon,
                                                           NavigationItemPosition position)
{
    // Checked before anything is added, so the exception leaves the stack and the navigation bar
    // unchanged.
    if (interface->objectName().isEmpty())
        throw std::invalid_argument("The object name of `interface` can't be empty string.");

    stackedWidget->addWidget(interface);

    const QString routeKey = interface->objectName();
    // The function keeps a bare pointer to the page, so the page has to live as long as its item
    // can call it.
    NavigationBarPushButton *item = navigationInterface->addItem(
        routeKey, icon, text, [this, interface] { switchTo(interface); }, true, selectedIcon, position);

    // The stack makes its first page current inside addWidget(), so currentChanged fires before
    // the item exists. The selection is therefore made here, once the item has been added.
    if (stackedWidget->count() == 1)
        navigationInterface->setCurrentItem(routeKey);
    return item;
}

void StoreStyleWindow::switchTo(QWidget *interface)
{
    // Doesn't touch the navigation bar itself; that follows through currentChanged. The page must
    // already be in the stack.
    stackedWidget->setCurrentWidget(interface);
}

void StoreStyleWindow::_onCurrentInterfaceChanged(int index)
{
    // The index is -1 once the last page has been removed, and widget() then returns null.
    QWidget *w = stackedWidget->widget(index);
    if (!w)
        return;
    navigationInterface->setCurrentItem(w->objectName());
}

void StoreStyleWindow::setCustomBackgroundColor(const QColor &light, const QColor &dark)
{
    _lightBackgroundColor = light;
    _darkBackgroundColor = dark;
    update();
}

QColor StoreStyleWindow::backgroundColor() const
{
    return isDarkTheme() ? _darkBackgroundColor : _lightBackgroundColor;
}

void StoreStyleWindow::_onThemeChangedFinished()
{
    // Nothing is stored per theme change, as backgroundColor() asks for the theme at each paint.
    update();
}

void StoreStyleWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    if (!isMaximized() && !isFullScreen()) {
        // The frame line a window manager would draw around a framed window, one logical pixel on
        // the window's outermost device pixels.
        const QColor color = isDarkTheme() ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 30);
        const QRectF outer = wholeDevicePixels(painter, rect());
        // The line thickness is worked out separately for the horizontal and the vertical lines.
        const qreal h = devicePixelLine(painter, QRectF(0, 0, width(), 1)).height();
        const qreal w = devicePixelLine(painter, QRectF(0, 0, 1, height()), Qt::Vertical).width();
        painter.fillRect(QRectF(outer.left(), outer.top(), outer.width(), h), color);
        painter.fillRect(QRectF(outer.left(), outer.bottom() - h, outer.width(), h), color);
        // The side lines leave out the rows of the top and bottom lines. The colour is
        // translucent, so corners painted twice would stand out. With an outer rectangle of 1000 x
        // 700 and h = 1, the sides run from y = 1 for 698.
        painter.fillRect(QRectF(outer.left(), outer.top() + h, w, outer.height() - 2 * h), color);
        painter.fillRect(QRectF(outer.right() - w, outer.top() + h, w, outer.height() - 2 * h), color);
    }
}
