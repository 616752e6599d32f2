#pragma once

// The voice extraction and audio extraction pages: the output folder shown and changeable (the
// choice becomes the program's output root), one WAV file written into it, played in the result
// player and revealed by the bar's link and both "打开文件夹" buttons.

#include "views/speechs/pages/speechsbase.h"

class audioResultView : public speechsBaseView
{
    Q_OBJECT
public:
    explicit audioResultView(QWidget *parent = nullptr);

    void on_PushButton_5() override;
    void on_barnav_PushButton();

protected:
    // Builds the page after `title` and `file_lists` are set.
    void init_audio_result(const QStringList &desc);
    void showResult(const JsonValue &data) override;
};
