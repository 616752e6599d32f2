#pragma once

// Slider: a QSlider in the kit's look (thin rounded groove filled in the theme colour, round
// handle); a click on the groove moves the value there and emits clicked(value).

#include <QSlider>

class Slider : public QSlider
{
    Q_OBJECT
public:
    explicit Slider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

signals:
    void clicked(int value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int valueAt(const QPointF &pos) const;
    bool m_dragging = false;
    bool m_hover = false;
};
