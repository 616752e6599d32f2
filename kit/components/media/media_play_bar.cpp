/*
 * Puts a media player behind a small bar of buttons, time labels and a slider. Control goes one
 * way: clicks and slider releases call the player, and the player's signals update the slider, the
 * labels and the play icon. Playback started or moved from code therefore shows in the bar just as
 * a click does.
 */
#include "kit/components/media/media_play_bar.h"

#include "kit/common/font.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/slider.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QHBoxLayout>
#include <QMediaDevices>
#include <QPainter>

#include <algorithm>

SimpleMediaPlayBar::SimpleMediaPlayBar(QWidget *parent)
    : QWidget(parent), player(new QMediaPlayer(this)), audioOutput(new QAudioOutput(this))
{
    registerKitWidget(this);
    // Qt 6.4's FFmpeg back-end crashes on a sound track when there is no output device: play the
    // picture alone until a device appears.
    auto *devices = new QMediaDevices(this);
    // Run once now and again whenever the list of outputs changes. Only the link to the player is
    // cut when there is no device; audioOutput itself lives on and keeps its volume and mute
    // state.
    auto attachAudio = [this] {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (!device.isNull())
            audioOutput->setDevice(device);
        player->setAudioOutput(device.isNull() ? nullptr : audioOutput);
    };
    attachAudio();
    connect(devices, &QMediaDevices::audioOutputsChanged, this, attachAudio);
    m_playButton = new TransparentToolButton(KitIcon::PLAY_SOLID, this);
    m_volumeButton = new TransparentToolButton(KitIcon::VOLUME, this);
    for (TransparentToolButton *b : {m_playButton, m_volumeButton}) {
        b->setFixedSize(30, 30);
        b->setIconSize(QSize(14, 14));
    }
    m_slider = new Slider(Qt::Horizontal, this);
    m_slider->setRange(0, 0);
    m_current = new CaptionLabel(QStringLiteral("00:00"), this);
    m_total = new CaptionLabel(QStringLiteral("00:00"), this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(8);
    layout->addWidget(m_playButton);
    layout->addWidget(m_current);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_total);
    layout->addWidget(m_volumeButton);
    setFixedHeight(48);

    connect(m_playButton, &QToolButton::clicked, this, &SimpleMediaPlayBar::togglePlayState);
    connect(m_volumeButton, &QToolButton::clicked, this, [this] {
        // Muting is separate from the volume, so unmuting brings back the former level.
        audioOutput->setMuted(!audioOutput->isMuted());
        m_volumeButton->setIcon(audioOutput->isMuted() ? KitIcon::MUTE : KitIcon::VOLUME);
    });
    connect(player, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
        // The slider counts milliseconds in an int, which is enough for about 24 days.
        m_slider->setRange(0, int(d));
        m_total->setText(timeText(d));
    });
    connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 p) {
        // While the handle is held, playback must not pull it away; the time label keeps running.
        // The player seeks on release.
        if (!m_slider->isSliderDown())
            m_slider->setValue(int(p));
        m_current->setText(timeText(p));
    });
    // Seeking hangs on clicks and releases, not on valueChanged, which the setValue() above would
    // trigger at each position update.
    connect(m_slider, &Slider::clicked, this, [this](int v) { player->setPosition(v); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { player->setPosition(m_slider->value()); });
    connect(player, &QMediaPlayer::playbackStateChanged, this, &SimpleMediaPlayBar::updatePlayButton);
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
}

QString SimpleMediaPlayBar::timeText(qint64 ms)
{
    // Part seconds are dropped: 65999 ms gives "01:05". From one hour on, the hours appear
    // unpadded: 3725000 ms gives "1:02:05".
    const qint64 s = ms / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void SimpleMediaPlayBar::updatePlayButton()
{
    m_playButton->setIcon(isPlaying() ? KitIcon::PAUSE_BOLD : KitIcon::PLAY_SOLID);
}

void SimpleMediaPlayBar::setSource(const QUrl &url)
{
    // The player must let go of the old file before it is deleted, as it does not own the device
    // it reads from.
    player->setSource(QUrl());
    delete m_file;
    m_file = nullptr;
    const QString local = url.isLocalFile() ? url.toLocalFile() : QString();
    // True for an empty path too, so a URL that is not a local file goes straight to the player.
    // "é" (233) passes, while "中" (0x4E2D) makes the bar open the file itself.
    const bool latin1 = std::all_of(local.cbegin(), local.cend(), [](QChar c) { return c.unicode() < 256; });
    if (!latin1) {
        m_file = new QFile(local, this);
        if (m_file->open(QIODevice::ReadOnly)) {
            // The file has to stay open while it plays, so it is kept in m_file until the next
            // call. The URL goes along so that source() still reports it. If opening fails, the
            // player is given the plain URL below.
            player->setSourceDevice(m_file, url);
            return;
        }
    }
    player->setSource(url);
}

QUrl SimpleMediaPlayBar::source() const
{
    return player->source();
}

void SimpleMediaPlayBar::play()
{
    player->play();
}

void SimpleMediaPlayBar::pause()
{
    player->pause();
}

void SimpleMediaPlayBar::stop()
{
    player->stop();
}

void SimpleMediaPlayBar::togglePlayState()
{
    if (isPlaying())
        pause();
    else
        play();
}

bool SimpleMediaPlayBar::isPlaying() const
{
    // Paused and stopped both count as not playing, so the toggle starts playback from either.
    return player->playbackState() == QMediaPlayer::PlayingState;
}

void SimpleMediaPlayBar::setVolume(int volume)
{
    // Values outside 0 to 100 are pulled to the nearest end: 150 becomes 1.0.
    audioOutput->setVolume(std::clamp(volume, 0, 100) / 100.0f);
}

int SimpleMediaPlayBar::volume() const
{
    // Rounded because the stored float can come back just under the whole number, which truncation
    // would turn into one less.
    return qRound(audioOutput->volume() * 100);
}

void SimpleMediaPlayBar::setPosition(qint64 ms)
{
    player->setPosition(ms);
}

void SimpleMediaPlayBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkTheme();
    painter.setPen(dark ? QColor(0, 0, 0, 60) : QColor(0, 0, 0, 18));
    painter.setBrush(dark ? QColor(46, 46, 46) : QColor(248, 248, 248));
    // Inset by half a pixel so that the 1 px outline falls on whole pixels and stays inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
