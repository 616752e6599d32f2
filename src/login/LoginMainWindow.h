#pragma once

// The frameless QR login dialog: paints its own dark rounded panel inside a soft shadow band,
// hosts the login page and can be dragged. exec() returns Accepted only after the page has
// stored a token; the close button, Esc and the system's close command reject it.

#include "kit/common/backdrop.h"
#include "platform/gui/PlatformGui.h"

#include <QDialog>
#include <QPoint>

#include <memory>
#include <optional>

class LoginWidget;

class LoginMainWindow : public QDialog
{
    Q_OBJECT
public:
    LoginMainWindow();

    int shadow_width = 10;
    std::optional<QPoint> old_pos;
    int _radius = 10;
    LoginWidget *loginWidget = nullptr;

    void set_resize_windows(int width, int height);
    void on_show();
    void show_main_app();
    void on_pushButton_close();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Backdrop m_backdrop;
    std::unique_ptr<platform::PendingScreenArea> m_backdropRequest;
};
