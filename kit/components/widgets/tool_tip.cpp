/*
 * Shows a widget's tool tip text in a small frameless window that paints its own bubble. The
 * filter drives it: entering the widget starts a single-shot delay, and when that runs out the
 * bubble is made if needed, given its text and duration, placed and shown. Text and duration must
 * be set before the bubble is placed, because its size decides the position and its show event
 * reads the duration. Leaving, pressing or hiding the widget cancels a pending delay and hides a
 * bubble already on screen.
 */
#include "kit/components/widgets/tool_tip.h"

#include "kit/common/font.h"
#include "kit/common/screen.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

ToolTip::ToolTip(const QString &text, QWidget *parent) : QFrame(parent)
{
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    registerKitWidget(this);
    m_label = new CaptionLabel(text, this);
    m_label->setObjectName(QStringLiteral("contentLabel"));
    m_label->setTextFormat(Qt::PlainText);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(11, 7, 11, 8);
    layout->addWidget(m_label);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    // The colours are chosen inside paintEvent(), so a repaint is enough to follow a theme change.
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
}

QString ToolTip::text() const
{
    return m_label->text();
}

void ToolTip::setText(const QString &text)
{
    m_label->setText(text);
    m_label->adjustSize();
    adjustSize();
}

void ToolTip::showEvent(QShowEvent *event)
{
    // showFor() moves the window before showing it, so the capture runs with the tip at its final
    // place.
    m_backdrop.capture(this);
    QFrame::showEvent(event);
    // With a duration of zero or less no timer starts, and the tip stays until something hides it.
    if (m_duration > 0)
        m_timer->start(m_duration);
}

void ToolTip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_backdrop.paint(painter, this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkTheme();
    painter.setPen(dark ? QColor(0, 0, 0, 90) : QColor(0, 0, 0, 24));
    painter.setBrush(dark ? QColor(44, 44, 44) : QColor(249, 249, 249));
    // The half-pixel inset centres the one-pixel outline on pixel rows and keeps it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

void ToolTip::showFor(QWidget *target, ToolTipPosition position)
{
    adjustSize();
    const QPoint tl = target->mapToGlobal(QPoint(0, 0));
    const int tw = target->width(), th = target->height(), w = width(), h = height();
    const int gap = 4;
    // For TOP, a target at x 100 with width 80 and a tip 120 wide give 100 + (80 - 120) / 2 = 80,
    // centred over the target.
    QPoint p;
    switch (position) {
    case ToolTipPosition::TOP: p = QPoint(tl.x() + (tw - w) / 2, tl.y() - h - gap); break;
    case ToolTipPosition::BOTTOM: p = QPoint(tl.x() + (tw - w) / 2, tl.y() + th + gap); break;
    case ToolTipPosition::LEFT: p = QPoint(tl.x() - w - gap, tl.y() + (th - h) / 2); break;
    case ToolTipPosition::RIGHT: p = QPoint(tl.x() + tw + gap, tl.y() + (th - h) / 2); break;
    case ToolTipPosition::TOP_LEFT: p = QPoint(tl.x(), tl.y() - h - gap); break;
    case ToolTipPosition::TOP_RIGHT: p = QPoint(tl.x() + tw - w, tl.y() - h - gap); break;
    case ToolTipPosition::BOTTOM_LEFT: p = QPoint(tl.x(), tl.y() + th + gap); break;
    case ToolTipPosition::BOTTOM_RIGHT: p = QPoint(tl.x() + tw - w, tl.y() + th + gap); break;
    }
    const QRect screen = getCurrentScreenGeometry();
    // std::clamp needs ordered bounds. The inner std::max keeps them so when the tip is wider than
    // the screen, and the left edge then wins.
    p.setX(std::clamp(p.x(), screen.left(), std::max(screen.left(), screen.right() - w)));
    p.setY(std::clamp(p.y(), screen.top(), std::max(screen.top(), screen.bottom() - h)));
    move(p);
    show();
}

ToolTipFilter::ToolTipFilter(QWidget *parent, int showDelay, ToolTipPosition position)
    : QObject(parent), m_widget(parent), m_delay(showDelay), m_position(position)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ToolTipFilter::showTip);
}

ToolTipFilter::~ToolTipFilter()
{
    // The tip is a child of the widget's window, not of the filter, so it is deleted here; if the
    // window went first, the QPointer is already null.
    delete m_tip;
}

bool ToolTipFilter::eventFilter(QObject *obj, QEvent *event)
{
    if (obj != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // the kit's tip replaces the system's
    case QEvent::Hide:
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
        hideTip();
        break;
    case QEvent::Enter:
        if (m_widget->isEnabled() && !m_widget->toolTip().isEmpty())
            m_timer->start(m_delay);
        break;
    default:
        break;
    }
    return false;
}

void ToolTipFilter::showTip()
{
    // The delay has passed since the pointer entered, so the text and the pointer's place are
    // checked again.
    if (!m_widget || m_widget->toolTip().isEmpty() || !m_widget->underMouse())
        return;
    if (!m_tip)
        m_tip = new ToolTip(QString(), m_widget->window());
    m_tip->setText(m_widget->toolTip());
    m_tip->setDuration(m_widget->toolTipDuration());
    m_tip->showFor(m_widget, m_position);
}

void ToolTipFilter::hideTip()
{
    m_timer->stop();
    if (m_tip)
        m_tip->hide();
}
