#pragma once

// The video header card of a work page: the cover with rounded corners and a play button over it,
// the title (cut with "…" in its middle when too long, whole in its tool tip) and four values
// (duration, width × height, file size, frame rate). Hidden until the
// first up_data(). The host wires the close button TransparentToolButton_2 and the re-select
// button PrimaryPushButton ("重新选择") itself and hides the card again when it needs to.
//
//   connect(probe, &videoInfoThread::video_done, card, &videoviewWidget::up_data);

#include "media/VideoInfo.h"
#include "ui/ui_videoview_ui.h"

#include <QPixmap>
#include <QWidget>

class videoviewWidget : public QWidget, public Ui_VideoCardForm
{
    Q_OBJECT
public:
    explicit videoviewWidget(QWidget *parent = nullptr);

    // Keeps the record, shows its cover, title and values, and shows the card.
    void up_data(const VideoInfo &videoinfo);
    // Picture-area background of the theme (true = dark); follows signalBus.themeBus.
    void switch_theme(bool isdrak);
    // Plays the record's video in the player dialog; returns when it closes.
    void onShowVideo();

    // A copy of `pixmap` whose corners outside the rounded rectangle are transparent.
    static QPixmap rounded_pixmap(const QPixmap &pixmap, int radius);

    // The record last given to up_data (empty before).
    VideoInfo videoinfo;

private:
    void setupOverlayLayout();
    void set_picpath(const QString &path);
};
