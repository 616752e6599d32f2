/*
 * Arranges widgets in wrapping rows, either at once or through animations. A geometry change
 * reaches setGeometry, which runs doLayout directly or, with animation on, through a timer that
 * each further change restarts. The same pass, told not to move anything, answers heightForWidth,
 * so measuring and placing agree. m_anis is read by item index, so its order has to follow
 * m_items. An event filter on the parent widget repeats the pass when that parent is shown.
 */
#include "widgets/FlowLayout.h"

#include <QEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent, bool needAni, bool isTight)
    : QLayout(parent), m_aniGroup(new QParallelAnimationGroup(this)), m_needAni(needAni), m_isTight(isTight),
      m_deBounceTimer(new QTimer(this))
{
    // Single shot: a burst of geometry changes ends in one pass, which reads the last rectangle
    // through geometry().
    m_deBounceTimer->setSingleShot(true);
    connect(m_deBounceTimer, &QTimer::timeout, this, [this] { doLayout(geometry(), true); });
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items; deleting a QWidgetItem leaves its widget alive.
    qDeleteAll(m_items);
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

void FlowLayout::insertItem(int index, QLayoutItem *item)
{
    // The index is clamped: with three items, 7 becomes 3 (append) and -2 becomes 0.
    m_items.insert(qBound(0, index, int(m_items.size())), item);
    invalidate();
}

void FlowLayout::addWidget(QWidget *w)
{
    // The base call gives the widget its parent and calls addItem; onWidgetAdded comes after it
    // because it looks at that parent.
    QLayout::addWidget(w);
    onWidgetAdded(w);
}

void FlowLayout::insertWidget(int index, QWidget *w)
{
    insertItem(index, new QWidgetItem(w));
    // Reparents the widget before onWidgetAdded asks for its parent.
    addChildWidget(w);
    onWidgetAdded(w, index);
}

void FlowLayout::installFilterOn(QObject *obj)
{
    obj->installEventFilter(this);
}

void FlowLayout::onWidgetAdded(QWidget *w, int index)
{
    // Until the flag is set, each added widget hooks its parent again; Qt keeps one registration
    // per filter object, so events do not arrive twice. A widget without a parent is watched
    // itself, until ParentChange reveals one.
    if (!m_isInstalledEventFilter) {
        if (QObject *parent = w->parent()) {
            m_wParent = parent;
            installFilterOn(parent);
        } else {
            installFilterOn(w);
        }
    }
    if (!m_needAni)
        return;
    // No start value is set, so each run begins at the geometry the widget has at that moment. The
    // group takes ownership in addAnimation.
    auto *ani = new QPropertyAnimation(w, "geometry");
    ani->setEndValue(QRect(QPoint(0, 0), w->size()));
    ani->setDuration(m_duration);
    ani->setEasingCurve(m_ease);
    // Lets takeAt find the animation that belongs to this widget.
    w->setProperty("flowAni", QVariant::fromValue<QObject *>(ani));
    m_aniGroup->addAnimation(ani);
    if (index == -1)
        m_anis.append(ani);
    else
        m_anis.insert(qBound(0, index, int(m_anis.size())), ani);
}

void FlowLayout::setAnimation(int duration, QEasingCurve::Type ease)
{
    if (!m_needAni)
        return;
    // Kept for widgets added later; the loop updates the animations that exist already.
    m_duration = duration;
    m_ease = ease;
    for (QPropertyAnimation *ani : std::as_const(m_anis)) {
        ani->setDuration(duration);
        ani->setEasingCurve(ease);
    }
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.at(index);
    if (QWidget *w = item->widget()) {
        // Compared by address only: the property may outlive an animation of an earlier layout.
        const QObject *held = w->property("flowAni").value<QObject *>();
        const auto it = std::find_if(m_anis.begin(), m_anis.end(),
                                     [held](QPropertyAnimation *a) { return held && static_cast<QObject *>(a) == held; });
        if (it != m_anis.end()) {
            QPropertyAnimation *ani = *it;
            m_anis.erase(it);
            // Removing an animation from its group hands ownership back, hence the deleteLater.
            // Taking it out of m_anis as well keeps the later indexes in step with the items.
            m_aniGroup->removeAnimation(ani);
            ani->deleteLater();
        }
    }
    m_items.removeAt(index);
    invalidate();
    return item;
}

// Also returns null for an item that holds no widget, such as a spacer; that item is deleted all
// the same.
QWidget *FlowLayout::takeWidgetAt(int index)
{
    QLayoutItem *item = takeAt(index);
    if (!item)
        return nullptr;
    QWidget *w = item->widget();
    delete item;
    return w;
}

QWidget *FlowLayout::removeWidget(QWidget *w)
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i)->widget() == w)
            return takeWidgetAt(i);
    return nullptr;
}

// Empties the layout but leaves the widgets alive, unlike takeAllWidgets.
void FlowLayout::removeAllWidgets()
{
    while (!m_items.isEmpty())
        takeWidgetAt(0);
}

void FlowLayout::takeAllWidgets()
{
    while (!m_items.isEmpty())
        if (QWidget *w = takeWidgetAt(0))
            w->deleteLater();
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    // Stores the rectangle that the timer's pass later reads with geometry().
    QLayout::setGeometry(rect);
    if (m_needAni)
        m_deBounceTimer->start(kDebounceMs);
    else
        doLayout(rect, true);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The largest single item decides, not the sum, since rows can wrap down to one item: minimums
    // of 50x20 and 30x40 give 50x40 plus margins.
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

// Walks the items with a cursor (x, y) and the height of the current row. With a width of 100, no
// margins, a spacing of 10 and items 40 wide, the first two start at 0 and 50; the third would end
// at 140, so it starts a new row at x 0.
int FlowLayout::doLayout(const QRect &rect, bool move) const
{
    bool aniRestart = false;
    const QMargins margin = contentsMargins();
    int x = rect.x() + margin.left();
    int y = rect.y() + margin.top();
    int rowHeight = 0;
    const int spaceX = horizontalSpacing();
    const int spaceY = verticalSpacing();

    for (int i = 0; i < m_items.size(); ++i) {
        QLayoutItem *item = m_items.at(i);
        if (m_isTight && item->widget() && !item->widget()->isVisible())
            continue;
        int nextX = x + item->sizeHint().width() + spaceX;
        // The trailing spacing does not count against the edge. The rowHeight test keeps an item
        // wider than the whole row from wrapping before anything stands in that row.
        if (nextX - spaceX > rect.right() - margin.right() && rowHeight > 0) {
            x = rect.x() + margin.left();
            y = y + rowHeight + spaceY;
            nextX = x + item->sizeHint().width() + spaceX;
            rowHeight = 0;
        }
        if (move) {
            const QRect target(QPoint(x, y), item->sizeHint());
            if (!m_needAni || i >= m_anis.size()) {
                item->setGeometry(target);
            } else {
                QPropertyAnimation *ani = m_anis.at(i);
                const QVariant end = ani->endValue();
                // A target that has not changed leaves its animation alone, so a repeated pass
                // does not restart the movement.
                if (!end.isValid() || end.toRect() != target) {
                    ani->stop();
                    ani->setEndValue(target);
                    aniRestart = true;
                }
            }
        }
        x = nextX;
        rowHeight = qMax(rowHeight, item->sizeHint().height());
    }
    if (m_needAni && aniRestart) {
        m_aniGroup->stop();
        m_aniGroup->start();
    }
    return y + rowHeight + margin.bottom() - rect.y();
}

bool FlowLayout::eventFilter(QObject *obj, QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        for (QLayoutItem *item : std::as_const(m_items)) {
            if (item->widget() == obj) {
                if (QObject *parent = obj->parent()) {
                    m_wParent = parent;
                    installFilterOn(parent);
                }
                m_isInstalledEventFilter = true;
                break;
            }
        }
    }
    // Children are not visible before their parent is shown, so tight mode skips them in an
    // earlier pass; this one places them.
    if (obj == m_wParent && event->type() == QEvent::Show) {
        doLayout(geometry(), true);
        m_isInstalledEventFilter = true;
    }
    return QLayout::eventFilter(obj, event);
}
