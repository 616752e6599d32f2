#pragma once

// ListWidget: a QListWidget in the kit's look: transparent, rounded rows with hover and
// selection fills and an accent mark beside the selected row.

#include <QListWidget>

class ListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit ListWidget(QWidget *parent = nullptr);
};
