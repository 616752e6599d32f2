#pragma once

// SpinBox: the kit's number box, with inline up and down buttons (hold to repeat).

#include <QSpinBox>

class TransparentToolButton;

class SpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit SpinBox(QWidget *parent = nullptr);
    TransparentToolButton *upButton() const { return m_up; }
    TransparentToolButton *downButton() const { return m_down; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateButtons();
    TransparentToolButton *m_up;
    TransparentToolButton *m_down;
};
