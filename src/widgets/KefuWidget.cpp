/*
 * Fills the customer-service panel and puts it into a flyout. The constructor tries the stored
 * picture first; if it cannot be loaded yet, a watcher on its folder calls takePicture at each
 * change until one load succeeds.
 */
#include "widgets/KefuWidget.h"

#include "config/AppGlobal.h"
#include "kit/common/device_pixels.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

const QSize kPictureBox(200, 200);

} // namespace

kefuGui::kefuGui(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    BodyLabel->setTextFormat(Qt::PlainText);
    BodyLabel->setText(appglobal.app_data.aboutInfo.qrtitle);
    if (appglobal.qrurl.isEmpty()) {
        PixmapLabel->hide();
        return;
    }
    PixmapLabel->setPixmap(QPixmap());
    if (takePicture())
        return;
    // The start-up stores the picture when its download ends (renamed into place).
    const QString folder = QFileInfo(appglobal.qrurl).absolutePath();
    if (!QFileInfo(folder).isDir())
        return;
    // The folder is watched rather than the file, because a file that does not exist yet cannot be
    // watched.
    m_watcher = new QFileSystemWatcher({folder}, this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (takePicture()) {
            // deleteLater, because this runs inside the watcher's own signal.
            m_watcher->deleteLater();
            m_watcher = nullptr;
        }
    });
}

bool kefuGui::takePicture()
{
    const QPixmap picture(appglobal.qrurl);
    if (picture.isNull())
        return false;
    // Fitted into the box in the screen's device pixels: drawn at its logical size, it stays sharp.
    const qreal ratio = PixmapLabel->devicePixelRatioF();
    // At a ratio of 2 the box is 400x400 device pixels, and the ratio set on the pixmap brings it
    // back to 200x200 on screen.
    QPixmap shown = picture.scaled(devicePixels(kPictureBox, ratio), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    shown.setDevicePixelRatio(ratio);
    PixmapLabel->setPixmap(shown);
    return true;
}

namespace kefuui {

CustomMessageBox::CustomMessageBox(QWidget *parent) : PanelView(parent)
{
    userWidget = new kefuGui(this);
    userWidget->setFixedSize(266, 290);
    vBoxLayout->addWidget(userWidget);
}

} // namespace kefuui

void KefuWidget(QWidget *parent)
{
    PanelFlyout::open(new kefuui::CustomMessageBox(), parent);
}
