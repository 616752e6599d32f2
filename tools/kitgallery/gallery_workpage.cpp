// Gallery section of the work-page blocks: the import drop zone, the video header card and the
// task action bar in each of its looks. The zone works: a dropped or chosen video is probed and
// shown on the card, whose play button opens the player.

#include "gallery.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/components/widgets/label.h"
#include "kit/config/config.h"
#include "media/VideoProbe.h"
#include "media/videoInfoThread.h"
#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"
#include "widgets/videoviewWidget.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A 16:9 cover picture for the sample record, in a folder that goes when the program ends.
QString sampleCover()
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cover.jpg"));
    QImage img(533, 300, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, img.width(), img.height());
    g.setColorAt(0, QColor("#1e3a8a"));
    g.setColorAt(1, QColor("#10b981"));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 120), 6));
    p.drawEllipse(QPointF(380, 110), 60, 60);
    p.end();
    img.save(path, "JPG", 90);
    return path;
}

VideoInfo sampleRecord()
{
    VideoInfo info;
    info.path = QDir::tempPath() + QStringLiteral("/演示 视频.mp4");
    info.title = QStringLiteral("演示 视频.mp4");
    info.name = QStringLiteral("演示 视频");
    info.picurl = sampleCover();
    info.duration = 3725.9;
    info.timed = QStringLiteral("01:02:05");
    info.width = 1920;
    info.height = 1080;
    info.frame_rate = 30000.0 / 1001;
    info.file_size = QStringLiteral("1.25 GB");
    return info;
}

QWidget *caption(const QString &text)
{
    auto *label = new CaptionLabel(text);
    label->setTextColor(QColor(96, 96, 96), QColor(170, 170, 170));
    return label;
}

} // namespace

QWidget *workPageSection()
{
    if (appglobal.APPDATA.isEmpty())
        appglobal.APPDATA = QDir::tempPath() + QStringLiteral("/kitgallery");
    appglobal.serviceisdown = true;
    appglobal.theme = isDarkTheme() ? QStringLiteral("DARK") : QStringLiteral("LIGHT");

    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);

    v->addWidget(caption(QStringLiteral("导入区 updataWidget")));
    auto *zone = new updataWidget;
    zone->_set_file_types(appglobal.video_formats);
    zone->set_title(QStringLiteral("点击添加/拖拽视频文件到此处"));
    zone->set_desc(QStringLiteral("要求：视频时长不超过2小时，文件名不含特殊字符\n支持 mp4、mov、mkv 等常见格式"));
    zone->setFixedHeight(330);
    v->addWidget(zone);

    v->addWidget(caption(QStringLiteral("视频卡片 videoviewWidget")));
    auto *card = new videoviewWidget;
    card->up_data(sampleRecord());
    v->addWidget(card);

    v->addWidget(caption(QStringLiteral("任务栏 barnavWidget：开始、处理中、已完成、失败")));
    auto *starting = new barnavWidget;
    auto *running = new barnavWidget;
    running->start_show();
    running->BodyLabel->setText(QStringLiteral("处理进度：42%"));
    running->PrimaryPushButton->setText(QStringLiteral("正在创作"));
    running->PrimaryPushButton->setEnabled(false);
    auto *done = new barnavWidget;
    done->outputs = QDir::tempPath();
    done->show_success(QStringLiteral("已完成：") + QDir::tempPath());
    auto *failed = new barnavWidget;
    failed->show_error();
    for (barnavWidget *bar : {starting, running, done, failed})
        v->addWidget(bar);

    // The card follows the kit's theme switch as it follows the main window's in the program.
    QObject::connect(kitConfig(), &KitConfig::themeChanged, card, [] {
        appglobal.theme = isDarkTheme() ? QStringLiteral("DARK") : QStringLiteral("LIGHT");
        emit signalBus.themeBus(isDarkTheme());
    });

    // The zone's import as a page does it: probe, then the card.
    auto *probe = new videoInfoThread(w);
    QObject::connect(zone, &updataWidget::Filefinished, probe, [probe](const QStringList &paths) {
        probe->set_info(paths.first(), newCoverPath());
        probe->start();
    });
    QObject::connect(probe, &videoInfoThread::video_done, card, [zone, card](const VideoInfo &info) {
        card->up_data(info);
        zone->hideLoading();
    });
    QObject::connect(probe, &videoInfoThread::video_error, zone, [zone](const QString &message) {
        zone->hideLoading();
        InfoBar::error(QString(), message, Qt::Horizontal, true, 2000, InfoBarPosition::TOP, zone->window());
    });
    // Boxes and dialogs cover the gallery window as they cover the main window.
    QTimer::singleShot(0, zone, [zone] {
        if (!appglobal.app_self)
            appglobal.app_self = zone->window();
    });
    return w;
}
