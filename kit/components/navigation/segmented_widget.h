#pragma once

#include "kit/components/navigation/pivot.h"

class SegmentedItem : public PivotItem
{
    Q_OBJECT

public:
    explicit SegmentedItem(const QString &text, QWidget *parent = nullptr, const KitIconRef &icon = {});

protected:
    void _postInit() override;
};

// Segmented control: the items share one rounded frame and the current one is raised, with a
// short bar in the theme colour.
class SegmentedWidget : public Pivot
{
    Q_OBJECT

public:
    explicit SegmentedWidget(QWidget *parent = nullptr);

    PivotItem *insertItem(int index, const QString &routeKey, const QString &text, const Slot &onClick = {},
                          const KitIconRef &icon = {}) override;
    void drawIndicator(QPainter *painter) override;

protected:
    void paintEvent(QPaintEvent *e) override;
};
