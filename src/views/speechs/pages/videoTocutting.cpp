#include "views/speechs/pages/videoTocutting.h"

#include "config/AppAudioTools.h"
#include "files/OutputFolders.h"
#include "files/Paths.h"
#include "gui/Message.h"
#include "log/Trace.h"
#include "service/LocalJob.h"

#include <QDir>
#include <QFileInfo>

videoTocuttingView::videoTocuttingView(QWidget *parent) : videoToolView(parent)
{
    title = QStringLiteral("视频分隔工具");
    init_video_tool({QStringLiteral("- 一键将长视频分隔/裁剪成多个。"), QStringLiteral("- 支持常见的视频格式"),
                     QStringLiteral("- 数据不上传，完全本地离线推理")});
    setObjectName(QStringLiteral("videoTocuttingView"));
}

QString videoTocuttingView::folderFor(const QString &name) const
{
    const QString folder = QDir(root).filePath(QStringLiteral("视频分割"));
    return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

void videoTocuttingView::onClickNext()
{
    const QString name = startNamed();
    if (name.isNull())
        return;
    const qint64 count = SpinBox->value();
    const JsonValue &record = AppAudioTools::videoinfo;
    // Parts of an earlier job stay: a folder that exists gets a new name. The service makes it,
    // and the folders above it: no other account may change the way there.
    const QFileInfo folder(save_path);
    if (const QString why = outputPlaceProblem(folder.path()); !why.isEmpty()) {
        trace(QStringLiteral("输出目录不能使用"), why);
        job->abandon();
        http_res_done();
        return pageMessage(why);
    }
    out_path_file = uniquePath(folder.path(), folder.fileName(), QString(), QString());
    // Where this job writes, which is not save_path once an earlier job wrote there.
    LineEdit_3->setText(out_path_file);
    // The service names the parts <videoname>_<k>.mp4, k = 1 .. cutcount, the name cut where
    // that is too long: a failed job takes those away and leaves whatever the user put into the
    // folder meanwhile.
    QStringList parts;
    for (qint64 k = 1; k <= count; ++k)
        parts << fittedFileName(name, QStringLiteral("_%1.mp4").arg(k));
    job->post(QStringLiteral("/v1/getaudio"), JsonValue::object({{QStringLiteral("name"), "mp4_to_cutting"},
                                                                 {QStringLiteral("mp4_path"), record[QStringLiteral("path")]},
                                                                 {QStringLiteral("outpath"), out_path_file},
                                                                 {QStringLiteral("videoname"), name},
                                                                 {QStringLiteral("cutcount"), count}}),
              JobOutput::parts(out_path_file, parts));
}
