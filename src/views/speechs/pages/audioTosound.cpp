#include "views/speechs/pages/audioTosound.h"

#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"

audioTosoundView::audioTosoundView(QWidget *parent, const QString &) : speechsBaseView(parent)
{
    title = QStringLiteral("AI音视频提取人声");
    init_base();
    PlainTextEdit->hide();
    connect(_barnav->PrimaryPushButton, &QAbstractButton::clicked, this, &audioTosoundView::onClickNext);
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(_barnav->HyperlinkLabel), static_cast<QAbstractButton *>(PushButton_6),
                               static_cast<QAbstractButton *>(PushButton_opendirres)})
        connect(b, &QAbstractButton::clicked, this, &audioTosoundView::on_barnav_PushButton);
    updateWidget->set_desc(QStringList{QStringLiteral("- 支持视频、音频文件转去背景"), QStringLiteral("- AI一键提取音视频的人声，消除背景音。"),
                                       QStringLiteral("- 支持常见的视频、音频格式"), QStringLiteral("- 数据不上传，完全本地离线推理")}
                               .join(QLatin1Char('\n')));
    shouci = true;
    setObjectName(QStringLiteral("audioTosoundView"));
}

void audioTosoundView::on_PushButton_5()
{
    save_true_outpath();
}

void audioTosoundView::handle_after_filter(const QVariant &progress)
{
    showPercent(progress);
}

void audioTosoundView::onClickNext()
{
    startFileJob(QStringLiteral("wav_to_clear"), QStringLiteral("in_wav"), QStringLiteral("out_wav"), QStringLiteral(".wav"));
}

void audioTosoundView::_on_http_ok(const JsonValue &result)
{
    endAudioJob(result);
}

void audioTosoundView::on_barnav_PushButton()
{
    revealOutput();
}
