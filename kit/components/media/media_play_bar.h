#pragma once

// Media play bars of the kit: SimpleMediaPlayBar (play/pause button, elapsed time, progress
// slider, total time, mute button) driving its `player` (a QMediaPlayer with an audio output,
// attached while the system has an output device).
//
//   auto *bar = new SimpleMediaPlayBar(parent);
//   bar->setSource(QUrl::fromLocalFile(path));
//   bar->play();

#include <QMediaPlayer>
#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QFile;
class QLabel;
class Slider;
class TransparentToolButton;

class SimpleMediaPlayBar : public QWidget
{
    Q_OBJECT
public:
    explicit SimpleMediaPlayBar(QWidget *parent = nullptr);

    QMediaPlayer *const player;
    QAudioOutput *const audioOutput;
    TransparentToolButton *playButton() const { return m_playButton; }
    TransparentToolButton *volumeButton() const { return m_volumeButton; }
    Slider *progressSlider() const { return m_slider; }

    // The player's source; an empty URL stops and clears it. Use this rather than the player's
    // own setSource: Qt 6.4's FFmpeg back-end opens a local file by its path written in Latin-1,
    // so a name in another script is handed to it as a file opened here.
    void setSource(const QUrl &url);
    QUrl source() const;

    void play();
    void pause();
    void stop();
    void togglePlayState();
    void setVolume(int volume); // 0..100
    int volume() const;
    void setPosition(qint64 ms);
    bool isPlaying() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updatePlayButton();
    static QString timeText(qint64 ms);
    TransparentToolButton *m_playButton;
    TransparentToolButton *m_volumeButton;
    Slider *m_slider;
    QLabel *m_current;
    QLabel *m_total;
    QFile *m_file = nullptr; // the open local file the player reads, when it reads one
};
