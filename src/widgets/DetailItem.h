#pragma once

// The clip card of a record's result: the cover with the play button and the rating badge over
// it, the topic, the title, up to two tag pills, the duration and the actions "复制信息" (title,
// tags, content and path to the clipboard) and "打开文件" (the file shown in the file manager).

#include "ui/ui_clipcard_ui.h"
#include "json/JsonValue.h"

#include <QWidget>

#include <functional>

// What the play button calls in place of the video player dialog (play_video_dialog); tests set
// it, an empty function restores the player.
using PlayVideoFunction = std::function<void(QWidget *parent, const QString &path, const QString &title)>;
void setPlayVideoFunction(PlayVideoFunction play);

class DetailItem : public QWidget, public Ui_ClipCardForm
{
    Q_OBJECT
public:
    explicit DetailItem(QWidget *parent = nullptr);

    // Fills the card from a clip row (`info` decoded); `index` is its place in the result.
    void init_data(int index, const JsonValue &item);
    void set_picpath(const QString &path);
    void setupOverlayLayout();

    // "评分:" and the rating as text: 87, 8.5, 87.0, or a text as it is.
    static QString ratingText(const JsonValue &rating);
    // The four lines that "复制信息" puts on the clipboard.
    static QString copyText(const JsonValue &item);

    JsonValue videoinfo = JsonValue::object();

    static constexpr QSize kCoverBox{238, 133};
    static constexpr int kCoverRadius = 6;

private:
    void on_PillToolButton();
    void on_PushButton();
    void on_open_short_path();
};
