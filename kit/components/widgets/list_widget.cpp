/*
 * Sets up a QListWidget with the kit's style sheet and a delegate that paints over the standard
 * row. The delegate lets the base class draw the row first, then adds the keyboard focus frame
 * and, on a selected row, the accent mark; it also keeps rows from getting too low.
 */
#include "kit/components/widgets/list_widget.h"

#include "kit/common/focus_frame.h"
#include "kit/common/font.h"
#include "kit/common/style_sheet.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Draws the accent mark at the left of the selected row.
class ListItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // The current row of a list that has the keyboard's focus, along the row's rounded fill.
        if ((option.state & QStyle::State_HasFocus) && option.widget && showsKeyboardFocus(option.widget))
            drawFocusFrame(painter, QRectF(option.rect).adjusted(2, 1, -2, -1), 6);
        if (!(option.state & QStyle::State_Selected))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(themeColor());
        const int h = std::min(16, option.rect.height() - 8);
        // QRect's integer centre lies half a pixel high for even heights, hence the + 1. In a row
        // at y 0, 38 high, the centre is 18 and the 16 px mark starts at 18 - 8 + 1 = 11, leaving
        // 11 px above and below.
        painter->drawRoundedRect(QRectF(option.rect.left() + 4, option.rect.center().y() - h / 2.0 + 1, 3, h), 1.5, 1.5);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 38));
        return s;
    }
};

} // namespace

ListWidget::ListWidget(QWidget *parent) : QListWidget(parent)
{
    KitStyleSheet::LIST_VIEW.apply(this);
    ::setFont(this);
    setItemDelegate(new ListItemDelegate(this));
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
}
