#pragma once

// The video player: a dark, resizable modal window of 800 × 450 that starts playing a local video
// file at once; returns when the user closes it (close button or Esc), with playback stopped.
// A missing file shows the notice "视频文件不见了，请检查是否已删除" instead and opens nothing.

#include <QString>

class QWidget;

void play_video_dialog(QWidget *parent, const QString &path, const QString &title = QStringLiteral("视频播放器"));
