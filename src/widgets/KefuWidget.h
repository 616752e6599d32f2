#pragma once

// The customer-service flyout that the navigation item "在线客服" opens: the caption of the start-up
// data (`qrtitle`, plain text) over the customer-service QR picture that the start-up stored at
// appglobal.qrurl, scaled to fit 200 x 200. While that picture has not arrived yet the flyout
// shows the caption alone and takes the picture as soon as it is stored.
//
//   KefuWidget(navigationBar)   builds a new panel, view and flyout beside the bar and returns
//                               once it slides in; the flyout is deleted when it closes.

#include "widgets/PanelFlyout.h"
#include "ui/ui_kefu_ui.h"

#include <QWidget>

class QFileSystemWatcher;

class kefuGui : public QWidget, public Ui_KefuForm
{
    Q_OBJECT
public:
    explicit kefuGui(QWidget *parent = nullptr);

private:
    // Shows the stored picture; false while there is none.
    bool takePicture();
    QFileSystemWatcher *m_watcher = nullptr;
};

namespace kefuui {

class CustomMessageBox : public PanelView
{
    Q_OBJECT
public:
    explicit CustomMessageBox(QWidget *parent = nullptr);

    kefuGui *userWidget;
};

} // namespace kefuui

void KefuWidget(QWidget *parent);
