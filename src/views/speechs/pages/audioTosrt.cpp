/*
 * Turns a media file into a subtitle file through startFileJob, then reads that file back to show
 * its text. readSubtitle does the reading and tells failure from an empty file by returning a null
 * string for the first and an empty one for the second.
 */
#include "views/speechs/pages/audioTosrt.h"

#include "gui/Message.h"
#include "widgets/barnavWidget.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

audioTosrtView::audioTosrtView(QWidget *parent, const QString &) : speechsBaseView(parent)
{
    title = QStringLiteral("AI音视频转字幕");
    init_text_result({QStringLiteral("- 支持视频、音频文件转字幕文件"), QStringLiteral("- AI一键精准识别到字幕文件，不限长度。"),
                      QStringLiteral("- 支持常见的视频、音频格式"), QStringLiteral("- 数据不上传，完全本地离线推理")});
    PlainTextEdit->setPlaceholderText(QStringLiteral("自动将音视频语音转换为字幕文件。AI驱动的高精度结果。文件长度不限，数据不上传。"));
    connect(_barnav->HyperlinkLabel, &QAbstractButton::clicked, this, &audioTosrtView::on_barnav_PushButton);
    connect(PushButton_6, &QAbstractButton::clicked, this, &audioTosrtView::on_barnav_PushButton);
    setObjectName(QStringLiteral("audioTosrtView"));
}

void audioTosrtView::onClickNext()
{
    startFileJob(QStringLiteral("wav_to_srt"), QStringLiteral("in_wav"), QStringLiteral("out_srt_path"), QStringLiteral(".srt"));
}

void audioTosrtView::showResult(const JsonValue &)
{
    // The page shows the file it asked for, whatever path the answer names.
    QString why;
    const QString text = readSubtitle(out_path_file, &why);
    // The link is set before the text is looked at, so the user can reach the file even when it
    // cannot be shown.
    _barnav->setLinkText(QStringLiteral("处理已完成：") + out_path_file);
    _barnav->HyperlinkLabel->show();
    if (text.isNull())
        return ErrorToast(why);
    PlainTextEdit->setPlainText(text);
    Toast(QStringLiteral("处理已完成"));
}

void audioTosrtView::on_barnav_PushButton()
{
    revealOutput();
}

QString audioTosrtView::readSubtitle(const QString &path, QString *why)
{
    const QFileInfo info(path);
    const QString file = info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        *why = QStringLiteral("字幕文件不存在");
        return {};
    }
    // The closing slash keeps a neighbour from matching: "/out/speechs" is also the start of
    // "/out/speechs2/a.srt". A root folder ends in a slash already.
    const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (folder.isEmpty() || !file.startsWith(inside)) {
        *why = QStringLiteral("字幕文件不在输出目录中，未读取");
        return {};
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("字幕文件无法读取");
        return {};
    }
    // One byte more than the limit is asked for: 20971521 bytes read prove the file too large
    // without loading the rest of it.
    const QByteArray bytes = f.read(kMaxSubtitleBytes + 1);
    if (bytes.size() > kMaxSubtitleBytes) {
        *why = QStringLiteral("字幕文件超过 20 MB，请打开文件夹查看");
        return {};
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        *why = QStringLiteral("字幕文件不是 UTF-8 文本，请打开文件夹查看");
        return {};
    }
    // The pairs go first; replacing single CRs first would turn each CRLF into two line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A null text would read as a failure in showResult, so an empty file is returned as an empty
    // string that is not null.
    return text.isNull() ? QString(QLatin1String("")) : text;
}
