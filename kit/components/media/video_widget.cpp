/*
 * Stacks two children in one widget: a graphics view whose scene holds the video item, and above
 * it a play bar that carries the player. Playback calls are forwarded to the play bar, and its
 * player renders into the video item. A resize lays out picture and bar together, while pointer
 * events only show or hide the bar.
 */
#include "kit/components/media/video_widget.h"

#include "kit/common/style_sheet.h"
#include "kit/components/media/media_play_bar.h"

#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QMediaPlayer>
#include <QResizeEvent>

#include <algorithm>

VideoWidget::VideoWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    registerKitWidget(this);
    m_scene = new QGraphicsScene(this);
    m_view = new QGraphicsView(m_scene, this);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setFocusPolicy(Qt::NoFocus); // only the picture: the play bar holds the controls
    m_view->setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none; }"));
    m_view->setBackgroundBrush(Qt::NoBrush);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_item = new QGraphicsVideoItem;
    // The scene takes ownership of the item, so it is not deleted here.
    m_scene->addItem(m_item);
    m_playBar = new SimpleMediaPlayBar(this);
    m_playBar->player->setVideoOutput(m_item);
    m_playBar->hide();
    setMinimumSize(100, 100);
}

void VideoWidget::setVideo(const QUrl &url)
{
    m_playBar->setSource(url);
}

QUrl VideoWidget::video() const
{
    return m_playBar->player->source();
}

void VideoWidget::play()
{
    m_playBar->play();
}

void VideoWidget::pause()
{
    m_playBar->pause();
}

void VideoWidget::stop()
{
    m_playBar->stop();
}

void VideoWidget::togglePlayState()
{
    m_playBar->togglePlayState();
}

QMediaPlayer *VideoWidget::player() const
{
    return m_playBar->player;
}

void VideoWidget::layoutContent()
{
    m_view->setGeometry(rect());
    // Scene, item and view share one size, so a scene unit is a pixel and the picture fills the
    // view.
    m_scene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(size())));
    m_item->setSize(QSizeF(size()));
    // Keeps 10 pixels free at each side until the bar reaches 640: a width of 300 gives a bar of
    // 280 at x = 10, a width of 800 gives 640 at x = 80.
    const int barWidth = std::min(width() - 20, 640);
    m_playBar->setGeometry((width() - barWidth) / 2, height() - m_playBar->height() - 10, barWidth, m_playBar->height());
}

void VideoWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void VideoWidget::hideEvent(QHideEvent *event)
{
    // Nothing here resumes playback on the next show; the caller has to call play() again.
    pause();
    QWidget::hideEvent(event);
}

void VideoWidget::enterEvent(QEnterEvent *event)
{
    m_playBar->show();
    m_playBar->raise();
    QWidget::enterEvent(event);
}

void VideoWidget::leaveEvent(QEvent *event)
{
    m_playBar->hide();
    QWidget::leaveEvent(event);
}
