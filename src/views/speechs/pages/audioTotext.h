#pragma once

// "AI音视频转文字": the speech of a video or audio file as editable text, with a copy button.

#include "views/speechs/pages/speechsbase.h"

class audioTotextView : public speechsBaseView
{
    Q_OBJECT
public:
    // The container's tab name is not used: the page's title is its tab text.
    explicit audioTotextView(QWidget *parent = nullptr, const QString &tabName = QString());

    void onClickNext() override;
    // Copies the result text, the user's edits included.
    void on_barnav_PushButton();

protected:
    void showResult(const JsonValue &data) override;
};
