#include "views/speechs/speechsView.h"

#include "widgets/PagePlaceholder.h"

speechsView::speechsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("audiotools_ui"));
    buildPagePlaceholder(this, QStringLiteral("免费AI工具"),
                         QStringLiteral("语音转文字、生成字幕、提取人声、提取音频、视频分割与压缩。"));
}
