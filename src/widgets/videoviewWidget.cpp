#include "widgets/videoviewWidget.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "kit/common/device_pixels.h"
#include "kit/common/icon.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/tool_tip.h"
#include "widgets/playVideoDialog.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

videoviewWidget::videoviewWidget(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    // The form's empty picture: the label starts at 0 × 0 and takes each cover's size.
    PixmapLabel->setPixmap(QPixmap());
    // Titles are file names: never read as markup. A long one is cut in its middle (its row gives
    // way rather than pushing past the card) and shown whole in the tool tip.
    yuan_title->setTextFormat(Qt::PlainText);
    yuan_title->setElideMode(Qt::ElideMiddle);
    yuan_title->installEventFilter(new ToolTipFilter(yuan_title, 300, ToolTipPosition::TOP));
    // The style draws a panel frame in the light palette's colours; give it the theme's.
    for (QFrame *box : {frame, frame_2, frame_3, frame_10}) {
        const QString rule = QStringLiteral("#%1 { border: 1px solid %2; border-radius: 4px; }").arg(box->objectName());
        setCustomStyleSheet(box, rule.arg(QStringLiteral("rgba(0, 0, 0, 0.08)")),
                            rule.arg(QStringLiteral("rgba(255, 255, 255, 0.10)")));
    }
    TransparentToolButton_2->setIcon(KitIcon::CLOSE);
    hide();
    videoinfo = VideoInfo();
    connect(&signalBus, &MainSignalBus::themeBus, this, &videoviewWidget::switch_theme);
    switch_theme(appglobal.theme == QLatin1String("DARK"));
    PillToolButton->setIcon(KitIcon::PLAY);
    connect(PillToolButton, &QAbstractButton::clicked, this, &videoviewWidget::onShowVideo);
    setupOverlayLayout();
    setFixedHeight(140);
    setObjectName(QStringLiteral("videoviewWidget"));
}

void videoviewWidget::switch_theme(bool isdrak)
{
    widget_pic->setStyleSheet(isdrak ? QStringLiteral("background-color: #444444;border-radius: 10px")
                                     : QStringLiteral("background-color: #f1f1f1;border-radius: 10px"));
}

void videoviewWidget::setupOverlayLayout()
{
    horizontalLayout->removeWidget(PillToolButton);
    PillToolButton->setParent(widget_pic);
    const QSize area = widget_pic->size();
    const QSize button = PillToolButton->size();
    PillToolButton->move((area.width() - button.width()) / 2, (area.height() - button.height()) / 2 - 4);
    PillToolButton->raise();
    PillToolButton->show();
}

void videoviewWidget::up_data(const VideoInfo &info)
{
    videoinfo = info;
    set_picpath(QFileInfo(info.picurl).absoluteFilePath());
    yuan_title->setText(info.title);
    yuan_title->setToolTip(info.title);
    geshi_desc_1->setText(info.timed);
    shichang_desc_1->setText(QStringLiteral("%1x%2").arg(info.width).arg(info.height));
    fenbianlv_desc_1->setText(QString::number(info.frame_rate, 'f', 2));
    daxiao_desc_1->setText(info.file_size);
    show();
}

void videoviewWidget::set_picpath(const QString &path)
{
    // Made in the screen's device pixels, so that it shows as sharp as the text beside it.
    const qreal ratio = widget_pic->devicePixelRatioF();
    QPixmap picture(path);
    if (!picture.isNull()) {
        picture = picture.scaled(devicePixels(widget_pic->size(), ratio), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
        picture = rounded_pixmap(picture, 6);
    }
    PixmapLabel->setPixmap(picture);
}

QPixmap videoviewWidget::rounded_pixmap(const QPixmap &pixmap, int radius)
{
    QPixmap out(pixmap.size());
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), radius, radius);
    painter.setClipPath(path);
    painter.drawPixmap(0, 0, pixmap);
    painter.end();
    return out;
}

void videoviewWidget::onShowVideo()
{
    play_video_dialog(qobject_cast<QWidget *>(appglobal.app_self.data()), videoinfo.path, videoinfo.title);
}
