/*
 * Sets the texts of the voice extraction page and starts its wav_to_clear job through startFileJob
 * with a .wav target.
 */
#include "views/speechs/pages/audioTosound.h"

audioTosoundView::audioTosoundView(QWidget *parent, const QString &) : audioResultView(parent)
{
    // Set before init_audio_result, because init_base passes the title to the heading and to the
    // LocalJob.
    title = QStringLiteral("AI音视频提取人声");
    init_audio_result({QStringLiteral("- 支持视频、音频文件转去背景"), QStringLiteral("- AI一键提取音视频的人声，消除背景音。"),
                       QStringLiteral("- 支持常见的视频、音频格式"), QStringLiteral("- 数据不上传，完全本地离线推理")});
    setObjectName(QStringLiteral("audioTosoundView"));
}

void audioTosoundView::onClickNext()
{
    startFileJob(QStringLiteral("wav_to_clear"), QStringLiteral("in_wav"), QStringLiteral("out_wav"), QStringLiteral(".wav"));
}
