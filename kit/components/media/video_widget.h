#pragma once

// VideoWidget: the kit's video view with its own play bar (shown while the pointer is over the
// video). It plays a source given as a URL and pauses whenever it is hidden. Style sheets can
// address it by its class, e.g. "VideoWidget { background-color: #000000; border-radius: 8px; }".
//
//   auto *video = new VideoWidget(dialog);
//   video->setVideo(QUrl::fromLocalFile(path));
//   video->play();

#include <QUrl>
#include <QWidget>

class QGraphicsScene;
class QGraphicsVideoItem;
class QGraphicsView;
class QMediaPlayer;
class SimpleMediaPlayBar;

class VideoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VideoWidget(QWidget *parent = nullptr);

    void setVideo(const QUrl &url);
    QUrl video() const;
    void play();
    void pause();
    void stop();
    void togglePlayState();
    QMediaPlayer *player() const;
    SimpleMediaPlayBar *playBar() const { return m_playBar; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void layoutContent();
    QGraphicsView *m_view;
    QGraphicsScene *m_scene;
    QGraphicsVideoItem *m_item;
    SimpleMediaPlayBar *m_playBar;
};
