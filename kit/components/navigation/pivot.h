#pragma once

#include "kit/components/widgets/button.h"

#include <QWidget>
#include <functional>

class QHBoxLayout;
class QPainter;
class KitAnimation;

class PivotItem : public PushButton
{
    Q_OBJECT

public:
    explicit PivotItem(const QString &text, QWidget *parent = nullptr, const KitIconRef &icon = {});

    void setSelected(bool isSelected);

    bool isSelected = false;

signals:
    void itemClicked(bool checked);

protected:
    PivotItem(DeferredInit, QWidget *parent);
    void _postInit() override;
    void paintEvent(QPaintEvent *e) override;
};

// A row of text items with a short bar under the current one that slides to the next.
class Pivot : public QWidget
{
    Q_OBJECT

public:
    using Slot = std::function<void(bool)>;

    explicit Pivot(QWidget *parent = nullptr);

    PivotItem *addItem(const QString &routeKey, const QString &text, const Slot &onClick = {},
                       const KitIconRef &icon = {});
    void addWidget(const QString &routeKey, PivotItem *widget, const Slot &onClick = {});
    virtual PivotItem *insertItem(int index, const QString &routeKey, const QString &text, const Slot &onClick = {},
                                  const KitIconRef &icon = {});
    void insertWidget(int index, const QString &routeKey, PivotItem *widget, const Slot &onClick = {});
    void removeWidget(const QString &routeKey);
    void clear();
    PivotItem *currentItem() const;
    QString currentRouteKey() const;
    void setCurrentItem(const QString &routeKey);
    void setItemFontSize(int size);
    void setItemText(const QString &routeKey, const QString &text);
    PivotItem *widget(const QString &routeKey) const;
    // Draws the mark of the current item (the bar), in the pivot's coordinates. An item draws it
    // again over its focus frame, which lies along the item's edge where the mark is.
    virtual void drawIndicator(QPainter *painter);

    // Route key to item, in registration order.
    QList<QPair<QString, PivotItem *>> items;
    QHBoxLayout *hBoxLayout;
    KitAnimation *slideAni;
    QColor xiantiaoColor;

signals:
    void currentItemChanged(const QString &routeKey);

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void _adjustIndicatorPos();

    int indexOf(const QString &routeKey) const;

    QString _currentRouteKey;

private slots:
    void _onItemClicked();
};
