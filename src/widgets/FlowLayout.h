#pragma once

// FlowLayout: places its widgets left to right in rows that wrap at the right edge, each at its
// size hint, with height for width. Optional: a moving animation (placement debounced by 80 ms
// after the last geometry change) and tight mode (hidden widgets take no room). The layout never
// owns its widgets: they stay children of the layout's parent widget.

#include <QEasingCurve>
#include <QLayout>
#include <QList>
#include <QPointer>

class QParallelAnimationGroup;
class QPropertyAnimation;
class QTimer;

class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(QWidget *parent = nullptr, bool needAni = false, bool isTight = false);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    // An index from 0 to count() goes before the item that had it; above count() goes last.
    void insertItem(int index, QLayoutItem *item);
    // Adopts `w` (the layout's parent widget becomes its parent) and appends it.
    void addWidget(QWidget *w);
    void insertWidget(int index, QWidget *w);

    void setAnimation(int duration, QEasingCurve::Type ease = QEasingCurve::Linear);

    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    // Qt's contract: the item, which the caller deletes. Its widget's animation goes with it.
    QLayoutItem *takeAt(int index) override;
    // The widget of the item at `index`, the item discarded; null out of range. The widget keeps
    // its parent, visibility and place.
    QWidget *takeWidgetAt(int index);
    // Takes the item that holds `w`; null when no item does.
    QWidget *removeWidget(QWidget *w);
    void removeAllWidgets();
    // The widgets of type T, in display order.
    template<typename T>
    QList<T *> widgetsOf() const
    {
        QList<T *> out;
        for (QLayoutItem *item : m_items)
            if (auto *w = qobject_cast<T *>(item->widget()))
                out << w;
        return out;
    }
    // Takes every item and deletes its widget once control returns to the event loop.
    void takeAllWidgets();

    void setVerticalSpacing(int spacing) { m_verticalSpacing = spacing; }
    int verticalSpacing() const { return m_verticalSpacing; }
    void setHorizontalSpacing(int spacing) { m_horizontalSpacing = spacing; }
    int horizontalSpacing() const { return m_horizontalSpacing; }

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

    bool eventFilter(QObject *obj, QEvent *event) override;

    // The placement pass: the height the items need in `rect`, margins included; moves them only
    // when `move` is set.
    int doLayout(const QRect &rect, bool move) const;

    bool needAni() const { return m_needAni; }
    bool isTight() const { return m_isTight; }
    int duration() const { return m_duration; }
    QEasingCurve::Type ease() const { return m_ease; }
    const QList<QPropertyAnimation *> &animations() const { return m_anis; }
    QParallelAnimationGroup *animationGroup() const { return m_aniGroup; }
    bool isEventFilterInstalled() const { return m_isInstalledEventFilter; }
    QObject *watchedParent() const { return m_wParent; }

    static constexpr int kDebounceMs = 80;

private:
    void onWidgetAdded(QWidget *w, int index = -1);
    void installFilterOn(QObject *obj);

    QList<QLayoutItem *> m_items;
    QList<QPropertyAnimation *> m_anis;
    QParallelAnimationGroup *m_aniGroup;
    int m_verticalSpacing = 0;
    int m_horizontalSpacing = 0;
    int m_duration = 300;
    QEasingCurve::Type m_ease = QEasingCurve::Linear;
    bool m_needAni;
    bool m_isTight;
    QTimer *m_deBounceTimer;
    QPointer<QObject> m_wParent;
    bool m_isInstalledEventFilter = false;
};
