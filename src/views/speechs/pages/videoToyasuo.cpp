/*
 * Starts a compression job for the loaded video at the number of lines in the spin box.
 * onClickNext() takes the name and the lock from startNamed(), makes the folder, picks a free file
 * name and only then posts, so each early return leaves before anything is sent.
 */
#include "views/speechs/pages/videoToyasuo.h"

#include "config/AppAudioTools.h"
#include "service/LocalJob.h"

#include <QDir>

videoToyasuoView::videoToyasuoView(QWidget *parent) : videoToolView(parent)
{
    title = QStringLiteral("视频压缩工具");
    init_video_tool({QStringLiteral("- 一键压缩视频分辨率。"), QStringLiteral("- 支持常见的视频格式"),
                     QStringLiteral("- 数据不上传，完全本地离线推理")});
    BodyLabel_2->setText(QStringLiteral("压缩至(分辨率)"));
    // The range comes before the value, as a spin box clamps setValue() to its maximum.
    SpinBox->setMaximum(8000);
    SpinBox->setValue(720);
    setObjectName(QStringLiteral("videoToyasuoView"));
}

QString videoToyasuoView::folderFor(const QString &) const
{
    return QDir(root).filePath(QStringLiteral("视频压缩"));
}

void videoToyasuoView::onClickNext()
{
    const QString name = startNamed();
    if (name.isNull())
        return;
    const qint64 lines = SpinBox->value();
    const JsonValue &record = AppAudioTools::videoinfo;
    // makeOutputFolder() has already released the lock when it fails, so returning is enough.
    if (!makeOutputFolder(save_path))
        return;
    // For a video named clip at 720 this gives clip-720.mp4, or clip-720_1.mp4 when that exists.
    out_path_file = uniquePath(save_path, name, QLatin1Char('-') + QString::number(lines), QStringLiteral(".mp4"));
    job->post(QStringLiteral("/v1/getaudio"), JsonValue::object({{QStringLiteral("name"), "mp4_to_yasuo"},
                                                                 {QStringLiteral("mp4_path"), record[QStringLiteral("path")]},
                                                                 {QStringLiteral("outpathfile"), out_path_file},
                                                                 {QStringLiteral("videoname"), name},
                                                                 {QStringLiteral("yasuofenbianlv"), lines},
                                                                 {QStringLiteral("duration"), record[QStringLiteral("duration")].toDouble()}}),
              JobOutput::file(out_path_file));
}
