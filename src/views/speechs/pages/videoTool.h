#pragma once

// The video splitting and compression pages: a video alone, a number row (widget_cutting), an
// output folder under the output root that follows the page's own rule (taken from the stored
// root at every load, from "更改目录" for this page alone, and from the shared root when the
// settings change it), the service's progress text, and the answer's error text in the bar.

#include "views/speechs/pages/speechsbase.h"

class videoToolView : public speechsBaseView
{
    Q_OBJECT
public:
    explicit videoToolView(QWidget *parent = nullptr);

    void on_video_done(const JsonValue &videoinfo) override;
    void on_PushButton_5() override;
    void on_outputsBus() override;
    void handle_after_filter(const QVariant &progress) override;
    void on_barnav_PushButton();

    // The root the page's folder lies under.
    QString root;

protected:
    void showFailure(const QString &error) override;
    // Builds the page after `title` is set: the number row, the wiring, the description.
    void init_video_tool(const QStringList &desc);
    // The page's output folder under `root` for the video named `name`.
    virtual QString folderFor(const QString &name) const = 0;
    void showFolder(const QString &name);
};
