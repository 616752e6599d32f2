/*
 * Gives the drop zone the video formats and leaves the whole start to startFileJob(), which sends
 * the loaded file as mp4_path and a timed .wav path as outpath.
 */
#include "views/speechs/pages/videoToaudio.h"

#include "config/AppGlobal.h"

videoToaudioView::videoToaudioView(QWidget *parent) : audioResultView(parent)
{
    title = QStringLiteral("视频提取音频文件");
    file_lists = appglobal.video_formats;
    init_audio_result({QStringLiteral("- 一键分离视频中的音频文件，不限长度。"), QStringLiteral("- 支持常见的视频格式"),
                       QStringLiteral("- 数据不上传，完全本地离线推理")});
    setObjectName(QStringLiteral("videoToaudioView"));
}

void videoToaudioView::onClickNext()
{
    startFileJob(QStringLiteral("mp4_to_wav"), QStringLiteral("mp4_path"), QStringLiteral("outpath"), QStringLiteral(".wav"));
}
