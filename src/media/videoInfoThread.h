#pragma once

// The video probe thread of a work page: set_info() then start() for each imported file; the
// outcome arrives on the GUI thread as video_done(record) or video_error(text), always exactly one
// of them per run. A start() while a run is going on does nothing.

#include "media/VideoInfo.h"

#include <QMutex>
#include <QThread>

class videoInfoThread : public QThread
{
    Q_OBJECT
public:
    explicit videoInfoThread(QObject *parent = nullptr);
    // Ends a helper that is still running and waits for the run to finish.
    ~videoInfoThread() override;

    void set_info(const QString &video_path, const QString &out_path,
                  const QString &timed = QStringLiteral("00:00:01"));

signals:
    void video_done(const VideoInfo &videoinfo);
    // Always the one user-facing text kVideoProbeFailed.
    void video_error(const QString &message);

protected:
    void run() override;

private:
    QMutex m_mutex;
    QString m_videoPath, m_outPath, m_timed = QStringLiteral("00:00:01");
};
