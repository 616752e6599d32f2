/*
 * Replaces the native spin box arrows with two child tool buttons wired to stepUp() and
 * stepDown(). The base class keeps the value and the range, and stepEnabled() decides which button
 * is usable. Each resize places the buttons from the right edge and then shortens the text field
 * to fit.
 */
#include "kit/components/widgets/spin_box.h"

#include "kit/common/font.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/line_edit.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

SpinBox::SpinBox(QWidget *parent) : QSpinBox(parent)
{
    KitStyleSheet::LINE_EDIT.apply(this);
    ::setFont(this);
    setAttribute(Qt::WA_Hover);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setMinimumSize(QSize(140, 33));
    m_up = new TransparentToolButton(KitIcon::UP, this);
    m_down = new TransparentToolButton(KitIcon::DOWN, this);
    for (TransparentToolButton *b : {m_up, m_down}) {
        b->setFixedSize(31, 23);
        b->setIconSize(QSize(10, 10));
        b->setAutoRepeat(true);
        // Clicking a button must not take the focus from the number being edited.
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::ArrowCursor);
    }
    connect(m_up, &QToolButton::clicked, this, &QSpinBox::stepUp);
    connect(m_down, &QToolButton::clicked, this, &QSpinBox::stepDown);
    connect(this, &QSpinBox::valueChanged, this, &SpinBox::updateButtons);
    lineEdit()->setTextMargins(0, 0, 0, 0);
    applyInputPalette(this);
    connect(kitConfig(), &KitConfig::themeChanged, this, [this] { applyInputPalette(this); });
    // No valueChanged has arrived yet, so the first state is set here: at the default 0 in 0 to
    // 99, down starts disabled.
    updateButtons();
}

void SpinBox::updateButtons()
{
    const QAbstractSpinBox::StepEnabled steps = stepEnabled();
    m_up->setEnabled(steps & QAbstractSpinBox::StepUpEnabled);
    m_down->setEnabled(steps & QAbstractSpinBox::StepDownEnabled);
}

void SpinBox::resizeEvent(QResizeEvent *event)
{
    // The base class lays out the line edit here, so it must run before the geometry is narrowed
    // below.
    QSpinBox::resizeEvent(event);
    const int y = (height() - m_up->height()) / 2;
    // At a width of 140 the down button lands at 140 - 31 - 5 = 104, the up button at 104 - 31 - 2
    // = 71, and the text ends at 67.
    m_down->move(width() - m_down->width() - 5, y);
    m_up->move(m_down->x() - m_up->width() - 2, y);
    // Keep the text clear of the buttons.
    QRect r = lineEdit()->geometry();
    r.setRight(m_up->x() - 4);
    lineEdit()->setGeometry(r);
    updateButtons();
}

void SpinBox::paintEvent(QPaintEvent *event)
{
    QSpinBox::paintEvent(event);
    if (!hasFocus() && !lineEdit()->hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width(), h = height();
    QPainterPath clip;
    // Subtracting the upper 8 units from a rounded 10-unit box leaves a 2-unit focus line whose
    // ends follow the rounded corners.
    clip.addRoundedRect(QRectF(0, h - 10, w, 10), 5, 5);
    QPainterPath bar;
    bar.addRect(QRectF(0, h - 10, w, 8));
    painter.fillPath(clip.subtracted(bar), themeColor());
}
