/*
 * Checks that the file is there, then builds a dialog on the stack around a video widget, starts
 * playback and blocks until the dialog closes.
 */
#include "widgets/playVideoDialog.h"

#include "gui/Message.h"
#include "kit/components/media/video_widget.h"
#include "log/Trace.h"

#include <QDialog>
#include <QFileInfo>
#include <QUrl>
#include <QVBoxLayout>

void play_video_dialog(QWidget *parent, const QString &path, const QString &title)
{
    if (!QFileInfo::exists(path)) {
        Toast(QStringLiteral("视频文件不见了，请检查是否已删除"));
        return;
    }
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("playVideoDialog"));
    dialog.setWindowTitle(title);
    dialog.resize(800, 450);
    trace(QStringLiteral("播放"), path);
    dialog.setStyleSheet(QStringLiteral("QDialog { background-color: #1e1e1e; border-radius: 10px; }"));
    dialog.setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);

    auto *video = new VideoWidget(&dialog);
    video->setStyleSheet(QStringLiteral("VideoWidget { background-color: #000000; border-radius: 8px; }"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    layout->addWidget(video);
    video->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    video->setMinimumSize(100, 100);
    video->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    // play() comes before exec() because exec() does not return until the window closes; its
    // nested event loop keeps the interface running meanwhile. stop() follows while the video
    // widget still exists: as a child of the dialog it is destroyed with it at the end of the
    // function.
    video->setVideo(QUrl::fromLocalFile(path));
    video->play();
    dialog.exec();
    video->stop();
}
