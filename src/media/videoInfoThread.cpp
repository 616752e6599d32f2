/*
 * Runs one probe off the caller's thread and ends it with one signal, the record or the fixed
 * failure text. set_info() has to come before start(), as run() copies the request once at its
 * beginning.
 */
#include "media/videoInfoThread.h"

#include "media/VideoProbe.h"

#include <QMutexLocker>

videoInfoThread::videoInfoThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<VideoInfo>();
}

videoInfoThread::~videoInfoThread()
{
    // probeVideo() polls this flag through its callback; without it, wait() could last until the
    // helpers end.
    requestInterruption();
    wait();
}

void videoInfoThread::set_info(const QString &video_path, const QString &out_path, const QString &timed)
{
    const QMutexLocker lock(&m_mutex);
    m_videoPath = video_path;
    m_outPath = out_path;
    m_timed = timed;
}

void videoInfoThread::run()
{
    ProbeRequest request;
    {
        const QMutexLocker lock(&m_mutex);
        request = {m_videoPath, m_outPath, m_timed};
    }
    ProbeResult result;
    try {
        result = probeVideo(request, [this] { return isInterruptionRequested(); });
    } catch (...) {
        result = {};
    }
    if (result.info)
        emit video_done(*result.info);
    else
        emit video_error(kVideoProbeFailed);
}
