#pragma once

// Translucent top-level windows (popups, tips, frameless dialogs with painted shadows) need a
// compositing desktop to show what lies beneath them. Where there is none, such a window paints a
// picture of the screen taken just before it was shown behind its own drawing, so its rounded
// corners and shadows look the same instead of black.
//
//   showEvent:  ... position the window ...; m_backdrop.capture(this);
//   paintEvent: QPainter p(this); m_backdrop.paint(p, this); ... own drawing ...

#include <QPixmap>
#include <QPoint>
#include <QRect>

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
    void overlay(const QPixmap &picture, const QPoint &origin);
    void paint(QPainter &painter, const QWidget *window) const;
    bool isNull() const { return m_screen.isNull(); }

private:
    QPixmap m_screen;
    QPoint m_origin;
};
