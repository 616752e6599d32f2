#include "views/speechs/pages/videoToaudio.h"

#include "config/AppGlobal.h"
#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"

videoToaudioView::videoToaudioView(QWidget *parent) : speechsBaseView(parent)
{
    title = QStringLiteral("视频提取音频文件");
    file_lists = appglobal.video_formats;
    init_base();
    PlainTextEdit->hide();
    connect(_barnav->PrimaryPushButton, &QAbstractButton::clicked, this, &videoToaudioView::onClickNext);
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(_barnav->HyperlinkLabel), static_cast<QAbstractButton *>(PushButton_6),
                               static_cast<QAbstractButton *>(PushButton_opendirres)})
        connect(b, &QAbstractButton::clicked, this, &videoToaudioView::on_barnav_PushButton);
    updateWidget->set_desc(QStringList{QStringLiteral("- 一键分离视频中的音频文件，不限长度。"), QStringLiteral("- 支持常见的视频格式"),
                                       QStringLiteral("- 数据不上传，完全本地离线推理")}
                               .join(QLatin1Char('\n')));
    shouci = true;
    setObjectName(QStringLiteral("videoToaudioView"));
}

void videoToaudioView::on_PushButton_5()
{
    save_true_outpath();
}

void videoToaudioView::onClickNext()
{
    startFileJob(QStringLiteral("mp4_to_wav"), QStringLiteral("mp4_path"), QStringLiteral("outpath"), QStringLiteral(".wav"));
}

void videoToaudioView::_on_http_ok(const JsonValue &result)
{
    endAudioJob(result);
}

void videoToaudioView::on_barnav_PushButton()
{
    revealOutput();
}
