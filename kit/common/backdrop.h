#pragma once

// Translucent top-level windows (popups, tips, frameless dialogs with painted shadows) need a
// compositing desktop to show what lies beneath them. Where there is none, such a window paints a
// picture of the screen taken just before it was shown behind its own drawing, so its rounded
// corners and shadows look the same instead of black.
//
//   showEvent:  ... position the window ...; m_backdrop.capture(this);
//   paintEvent: QPainter p(this); m_backdrop.paint(p, this); ... own drawing ...
//
// The screen taken beforehand shows the program's own windows as they were then: the item that
// opened a popup lit by the pointer, which the popup takes away. Where a window of the program
// lies beneath, a WindowBeneath puts that window's own drawing into the picture as it draws itself.

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <functional>

class QPainter;
class QWidget;

// The application tells the kit once at start whether the desktop composites (default: yes).
void setTranslucentWindowsSupported(bool supported);
bool translucentWindowsSupported();

class Backdrop
{
public:
    // Takes the screen beneath `area` (global), by default the window's frame with a margin wide
    // enough for its entrance animation. Call before the window is mapped.
    void capture(QWidget *window, const QRect &area = QRect());
    // The screen beneath the window as the caller took it beforehand, its top-left at `origin`.
    void use(const QPixmap &picture, const QPoint &origin);
    // Paints `picture` (its top-left at `origin`, global) over the part of the taken screen it
    // covers: a window beneath that has changed since, e.g. with the theme.
    void overlay(const QPixmap &picture, const QPointF &origin);
    void paint(QPainter &painter, const QWidget *window) const;
    bool isNull() const { return m_screen.isNull(); }

private:
    QPixmap m_screen;
    QPoint m_origin;
};

// Keeps the part of a backdrop over one of the program's windows true to that window's drawing:
// take() paints the window beneath (`beneath()`, none for the bare screen) into the picture over
// `area()` (global), and once started it takes again a turn after that window shows, changes state
// or repaints something under the area. Does nothing while the backdrop is empty (the desktop
// composites). A member of the window, beside its backdrop.
class WindowBeneath : public QObject
{
public:
    WindowBeneath(QWidget *window, Backdrop &backdrop, std::function<QWidget *()> beneath, std::function<QRect()> area);

    // At show, once the backdrop is taken: takes now, then follows. stop() at hide.
    void start();
    void stop();
    void take();
    void takeSoon();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    Backdrop &m_backdrop;
    std::function<QWidget *()> m_beneath;
    std::function<QRect()> m_area;
    bool m_pending = false;
    bool m_taking = false;
};
