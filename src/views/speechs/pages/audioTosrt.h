#pragma once

// "AI音视频转字幕": the speech of a video or audio file as a subtitle file in the output folder,
// whose text the page shows, with a link that reveals the file.

#include "views/speechs/pages/speechsbase.h"

class audioTosrtView : public speechsBaseView
{
    Q_OBJECT
public:
    explicit audioTosrtView(QWidget *parent = nullptr, const QString &tabName = QString());

    void onClickNext() override;
    void on_barnav_PushButton();

    // The largest subtitle file the page shows.
    static constexpr qint64 kMaxSubtitleBytes = 20 * 1024 * 1024;
    // The text of the subtitle file `path`, line ends made LF: a regular file inside its folder
    // (after links are followed), at most kMaxSubtitleBytes, valid UTF-8. Otherwise null, with
    // `why` saying what to tell the user.
    static QString readSubtitle(const QString &path, QString *why);

protected:
    void showResult(const JsonValue &data) override;
};
