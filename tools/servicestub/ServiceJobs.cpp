// The jobs of the service stand-in: the short-video job and the media tools.

#include "ServiceStub.h"

#include "Children.h"
#include "ClipPlan.h"
#include "JobFiles.h"
#include "MediaTools.h"
#include "PacketMap.h"

#include "files/Paths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>

using namespace stubmedia;

namespace {

const QStringList kCategories{QStringLiteral("自动识别"), QStringLiteral("直播带货"), QStringLiteral("演讲访谈"), QStringLiteral("知识科普"),
                              QStringLiteral("商业财经"), QStringLiteral("内容解说"), QStringLiteral("影视娱乐")};

} // namespace

// ---- the short-video job ----

JsonValue ServiceStub::shortJob(const JsonValue &f, bool dieAfterRecord)
{
    const QString id = f[QStringLiteral("id")].toString();
    const QString outdir = f[QStringLiteral("outdir")].toString();
    const std::optional<JsonValue> video = JsonValue::parse(f[QStringLiteral("videoinfo")].toString().toUtf8());
    const std::optional<JsonValue> setting = JsonValue::parse(f[QStringLiteral("setting")].toString().toUtf8());
    JobFiles files;      // what this job wrote, removed when it fails
    QStringList clipIds; // and the clips' rows
    auto failed = [&](const QString &why) {
        files.discard();
        for (const QString &clipId : std::as_const(clipIds))
            m_db.deleteShort(clipId);
        m_db.finishLong(id, 3, 0, why);
        m_pipe.send(JsonValue::object({{QStringLiteral("id"), "error"}, {QStringLiteral("message"), QStringLiteral("创作失败：") + why}}));
        return JsonValue::object({{QStringLiteral("state"), false}, {QStringLiteral("data"), JsonValue()}, {QStringLiteral("msg"), why}});
    };
    if (id.isEmpty() || !video || !video->isObject() || !setting || !setting->isObject())
        return JsonValue::object({{QStringLiteral("state"), false}, {QStringLiteral("data"), JsonValue()}, {QStringLiteral("msg"), "clip run error -10002"}});

    const QString path = (*video)[QStringLiteral("path")].toString();
    const QString title = (*video)[QStringLiteral("title")].toString();
    const QString name = (*video)[QStringLiteral("name")].toString().isEmpty() ? QFileInfo(path).completeBaseName()
                                                                               : (*video)[QStringLiteral("name")].toString();
    const qint64 type = (*setting)[QStringLiteral("videoType")].toInt(1);
    const QString category = kCategories.value(int(type) - 1, kCategories.first());
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    m_db.upsertLong(id, title.isEmpty() ? name : title, path, now, 1, (*video)[QStringLiteral("picurl")].toString(), QString(),
                    JsonValue::object({{QStringLiteral("category"), category},
                                       {QStringLiteral("duration"), (*video)[QStringLiteral("duration")]},
                                       {QStringLiteral("setting"), *setting}}));

    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "jiexi"}, {QStringLiteral("message"), "正在解析视频内容…"}}));
    if (has("die-in-job") || dieAfterRecord)
        std::_Exit(5);
    if (has("fail-jobs"))
        return failed(QStringLiteral("模型推理失败"));
    const std::optional<Media> media = probeMedia(path);
    if (!media)
        return failed(QStringLiteral("无法读取视频"));
    if (const QString why = cutOffReason(*media); !why.isEmpty())
        return failed(why);
    const double duration = media->duration();
    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "deepprice"},
                                   {QStringLiteral("message"), QStringLiteral("本次创作预计消耗 DeepSeek 约 %1 元，费用由 DeepSeek 按用量收取。").arg(0.02 + duration / 600.0, 0, 'f', 2)}}));
    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "chuangzuo"}, {QStringLiteral("message"), "开始创作短片"}}));

    const QString dir = clipFolder(outdir, name, id);
    if (const QString why = files.makeFolder(dir); !why.isEmpty())
        return failed(why);
    const QList<ClipSpan> plan = clipPlan(duration);
    const int count = int(plan.size());
    static const QStringList templates{QStringLiteral("%1：这一段最值得看"), QStringLiteral("三分钟看懂%1的核心观点"),
                                       QStringLiteral("%1里被反复提起的一句话"), QStringLiteral("%1：高能片段合集"),
                                       QStringLiteral("关于%1，你可能忽略了这个细节")};
    // The clips are cut a few at once, each once its row is written (in their order, on this
    // thread), so that the rows name every file the job has begun. After a failure no more clips
    // are begun; the job fails with the first failed clip's reason once the others have ended.
    // "正在剪辑第 k/n 条短片": k - 1 clips are done.
    const int atOnce = cutsAtOnce(count);
    QSemaphore openings(atOnce); // one for each cut that may start
    QList<ToolRun> runs(count);
    std::atomic_bool stop{false};
    int done = 0;
    QMutex doneMutex; // the messages in the order of their numbers
    bool slow = false;
    const int slowDelay = qEnvironmentVariableIntValue("ZELVARO_SERVICESTUB_DELAY_MS", &slow);
    QString rowError;
    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "jindu"}, {QStringLiteral("message"), QStringLiteral("正在剪辑第 1/%1 条短片").arg(count)}}));
    {
        QThreadPool pool;
        pool.setMaxThreadCount(atOnce);
        for (int i = 0; i < count; ++i) {
            openings.acquire();
            if (stop) {
                openings.release();
                break;
            }
            const double start = plan.at(i).start, end = plan.at(i).end;
            const QString clip = clipFile(dir, name, i + 1, QStringLiteral(".mp4"));
            const QString cover = clipFile(dir, name, i + 1, QStringLiteral(".jpg"));
            // Until the clip is finished its record is still being created, so nobody shows it.
            const QByteArray seed = QCryptographicHash::hash((id + QString::number(i)).toUtf8(), QCryptographicHash::Md5);
            const double rating = std::round((9.7 - 0.4 * i - (uchar(seed.at(0)) % 4) * 0.1) * 10) / 10;
            const QString clipTitle = templates.at(i % templates.size()).arg(name);
            const JsonValue info = JsonValue::object(
                {{QStringLiteral("topic"), QStringLiteral("%1 第 %2 段：%3 至 %4 的内容").arg(category).arg(i + 1).arg(clockText(start), clockText(end))},
                 {QStringLiteral("timed"), clockText(end - start)},
                 {QStringLiteral("rating"), rating},
                 {QStringLiteral("tags"), JsonValue::array({category, QStringLiteral("精彩片段"), name})}});
            const QString clipId = QString::fromLatin1(seed.toHex());
            if (!m_db.upsertShort(clipId, id, clipTitle, QString::number(QDateTime::currentSecsSinceEpoch()), clip, clip, cover, cover, info)) {
                rowError = m_db.lastError();
                stop = true;
                openings.release();
                break;
            }
            clipIds << clipId;
            const double from = cutPoint(*media, start), to = cutPoint(*media, end);
            pool.start([&, i, from, to, clip, cover] {
                // Each under a fresh name until both are whole.
                QString error;
                const QString newClip = files.fresh(clip, &error);
                const QString newCover = newClip.isEmpty() ? QString() : files.fresh(cover, &error);
                if (newCover.isEmpty()) {
                    runs[i].error = error;
                } else {
                    runs[i] = cutPart(path, *media, from, to, newClip);
                    if (runs[i].ok)
                        runs[i] = runFfmpeg(coverArguments(newClip, newCover));
                    if (runs[i].ok && !(files.publish(newClip, clip, &error) && files.publish(newCover, cover, &error))) {
                        runs[i].ok = false;
                        runs[i].error = error;
                    }
                    runs[i].error = JobFiles::named(JobFiles::named(runs[i].error, newClip, clip), newCover, cover);
                }
                if (!runs[i].ok) {
                    stop = true;
                } else {
                    QMutexLocker lock(&doneMutex);
                    if (++done < count && !stop)
                        m_pipe.send(JsonValue::object({{QStringLiteral("id"), "jindu"},
                                                       {QStringLiteral("message"), QStringLiteral("正在剪辑第 %1/%2 条短片").arg(done + 1).arg(count)}}));
                }
                openings.release();
            });
            if (has("slow-clips"))
                QThread::msleep(ulong(slow ? slowDelay : 5000));
        }
        pool.waitForDone();
    }
    if (!rowError.isEmpty())
        return failed(rowError);
    const auto firstFailed = std::find_if(runs.cbegin(), runs.cend(), [](const ToolRun &r) { return !r.error.isEmpty(); });
    if (firstFailed != runs.cend())
        return failed(firstFailed->error);
    files.keep();
    m_db.finishLong(id, 2, count, QString());
    m_pipe.send(JsonValue::object({{QStringLiteral("id"), "done"}, {QStringLiteral("message"), QStringLiteral("创作完成，共 %1 条短片").arg(count)}}));
    return JsonValue::object({{QStringLiteral("state"), "done"}, {QStringLiteral("data"), dir}, {QStringLiteral("msg"), "ok"}});
}

// ---- the media tools ----

JsonValue ServiceStub::audioJob(const JsonValue &f)
{
    const QString name = f[QStringLiteral("name")].toString();
    auto answer = [](const JsonValue &error, const JsonValue &data) {
        return JsonValue::object({{QStringLiteral("error"), error}, {QStringLiteral("data"), data}});
    };
    auto progress = [this](const QString &id, const QString &text) {
        m_pipe.send(JsonValue::object({{QStringLiteral("id"), id}, {QStringLiteral("message"), text}}));
    };
    if (has("die-in-job")) {
        progress(QStringLiteral("start"), QStringLiteral("任务开始"));
        std::_Exit(5);
    }
    if (has("fail-jobs"))
        return answer(QStringLiteral("模型推理失败"), JsonValue());

    if (name == QLatin1String("pipe_burst")) {
        // `id` and `text` ("{n}" is the message's number) change the messages for benchmarks.
        const qint64 count = f[QStringLiteral("count")].toInt(100);
        const QString id = f.contains(QStringLiteral("id")) ? f[QStringLiteral("id")].toString() : QStringLiteral("burst");
        const QString text = f.contains(QStringLiteral("text")) ? f[QStringLiteral("text")].toString() : QStringLiteral("第 {n} 条");
        for (qint64 i = 0; i < count; ++i)
            m_pipe.send(JsonValue::object({{QStringLiteral("id"), id},
                                           {QStringLiteral("message"), QString(text).replace(QStringLiteral("{n}"), QString::number(i))},
                                           {QStringLiteral("seq"), i}}));
        return answer(JsonValue(), count);
    }

    const QString input = f[name.startsWith(QLatin1String("mp4")) ? QStringLiteral("mp4_path") : QStringLiteral("in_wav")].toString();
    if (!QFileInfo(input).isFile())
        return answer(QStringLiteral("输入文件不存在"), JsonValue());
    // A split lists the file's packets beside the probe, which reads them all too where the file
    // has no index (an hour of a DVD: 3 s and 5 s).
    QString listingError;
    std::future<std::optional<PacketMap>> listing;
    if (name == QLatin1String("mp4_to_cutting"))
        listing = std::async(std::launch::async, [input, &listingError] { return packetMap(input, &listingError); });
    const std::optional<Media> media = probeMedia(input);
    if (!media)
        return answer(QStringLiteral("无法读取输入文件"), JsonValue());
    if (const QString why = cutOffReason(*media); !why.isEmpty())
        return answer(why, JsonValue());
    const double duration = media->duration();
    // The tools that work on the sound say so of a video without one, before anything is written.
    static const QHash<QString, QString> soundWork{{QStringLiteral("mp4_to_wav"), QStringLiteral("提取音频")},
                                                   {QStringLiteral("wav_to_clear"), QStringLiteral("提取人声")},
                                                   {QStringLiteral("wav_to_text"), QStringLiteral("转成文字")},
                                                   {QStringLiteral("wav_to_srt"), QStringLiteral("生成字幕")}};
    if (!media->sound && soundWork.contains(name))
        return answer(QStringLiteral("该视频没有声音，无法") + soundWork.value(name), JsonValue());
    // What the job writes, and the folders it makes for it: removed after a failure.
    JobFiles files;
    // The folder of the output file `out`, and a fresh name there that the file is written under
    // until it is whole; empty with the reason in `why`.
    auto freshFor = [&](const QString &out, QString *why) {
        *why = files.makeFolder(QFileInfo(out).absolutePath());
        return why->isEmpty() ? files.fresh(out, why) : QString();
    };
    // One output file made by ffmpeg under the fresh name `temp`: the path on success; on a failure
    // ffmpeg's reason, and what it wrote of the file is removed.
    auto oneFile = [&](const QString &temp, const QString &out, ToolRun r) {
        QString error;
        if (r.ok && files.publish(temp, out, &error)) {
            files.keep();
            return answer(JsonValue(), out);
        }
        files.discard();
        return answer(r.ok ? error : JobFiles::named(r.error, temp, out), JsonValue());
    };
    // The sound of the picture's span (of the whole input without one), as it is: its rate and
    // its channels, on the picture's time: silence until the sound begins and after it ends, the
    // picture's length in all. `filter` (none when empty) works on the sound first.
    auto soundTool = [&](const QString &out, const QString &filter, const QString &id, const QString &text) {
        QString why;
        const QString temp = freshFor(out, &why);
        if (temp.isEmpty())
            return answer(why, JsonValue());
        const double from = media->span.start, to = media->span.end();
        const QString chain = (filter.isEmpty() ? QString() : filter + QLatin1Char(',')) + onPictureTime(*media, from, to);
        const ToolRun r = ffmpegReading(soundReading(input, from, to, chain) + QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), temp},
                                        *media, 0, to - from, [&](double p) { progress(id, text.arg(p)); });
        return oneFile(temp, out, r);
    };

    if (name == QLatin1String("mp4_to_wav"))
        return soundTool(f[QStringLiteral("outpath")].toString(), QString(), QStringLiteral("audio"), QStringLiteral("提取音频 %1%"));
    if (name == QLatin1String("mp4_to_cutting")) {
        // 平均分隔: `cutcount` parts of equal length that together are the whole picture, each
        // starting with the frame after the previous part's last.
        const QString outdir = f[QStringLiteral("outpath")].toString();
        const QString base = f[QStringLiteral("videoname")].toString().isEmpty() ? QFileInfo(input).completeBaseName()
                                                                                 : f[QStringLiteral("videoname")].toString();
        const int count = int(std::clamp<qint64>(f[QStringLiteral("cutcount")].toInt(3), 1, 99));
        QList<double> cuts;
        for (int i = 0; i <= count; ++i)
            cuts << cutPoint(*media, i * duration / count);
        for (int i = 1; i <= count; ++i)
            if (cuts.at(i) <= cuts.at(i - 1))
                return answer(QStringLiteral("视频太短，无法分隔为 %1 段").arg(count), JsonValue());
        if (const QString why = files.makeFolder(outdir); !why.isEmpty())
            return answer(why, JsonValue());
        // Each part is written under a fresh name, and renamed onto its own when all are whole.
        QStringList parts, written;
        for (int i = 0; i < count; ++i) {
            parts << QDir(outdir).filePath(fittedFileName(base, QStringLiteral("_%1.mp4").arg(i + 1)));
            QString error;
            written << files.fresh(parts.last(), &error);
            if (written.last().isEmpty())
                return answer(error, JsonValue());
        }
        // "正在分隔 k/n": k - 1 parts are done. Where ffmpeg can seek the file by its index, a few
        // parts are cut at once, in their order, each read from the keyframe before it: one
        // ffmpeg keeps only a few cores busy. After a failure the parts not started yet are left
        // out. A file without one is read in readings side by side that decode it about once.
        // Either way the cuts at once share the cores and the split's memory (shareReadings).
        // Until the job has ended the parts are unfinished: an end of the program in order
        // removes them (see JobFiles).
        const int cores = QThread::idealThreadCount();
        const qint64 memory = splitMemory(*media, cores, platform::memorySize());
        QList<ToolRun> runs(count);
        std::atomic_bool failed{false};
        int done = 0;
        QMutex doneMutex; // the messages in the order of their numbers
        progress(QStringLiteral("cutting"), QStringLiteral("正在分隔 1/%1").arg(count));
        if (!media->indexed && media->picture >= 0 && count > 1) {
            const std::optional<PacketMap> map = listing.get();
            if (!map)
                return answer(listingError, JsonValue());
            // The listing's text (17 MB for the DVD hour) and its lines go back to the system.
            platform::releaseFreeMemory();
            runs[0] = splitInReadings(input, *media, *map, cuts, written, shareReadings(*media, count, cores, memory), [&](int cut) {
                if (cut < count)
                    progress(QStringLiteral("cutting"), QStringLiteral("正在分隔 %1/%2").arg(cut + 1).arg(count));
            });
            failed = !runs[0].ok;
        } else {
            const ReadingShare share = shareReadings(*media, count, cores, memory);
            CoreShare places(share.threads);
            QThreadPool pool;
            pool.setMaxThreadCount(int(share.threads.size()));
            for (int i = 0; i < count; ++i)
                pool.start([&, i] {
                    QList<int> taken;
                    const int threads = places.take(1, &taken);
                    const auto release = qScopeGuard([&] { places.give(taken); });
                    if (failed)
                        return;
                    runs[i] = cutPart(input, *media, cuts.at(i), cuts.at(i + 1), written.at(i), threads);
                    if (!runs[i].ok) {
                        failed = true;
                        return;
                    }
                    QMutexLocker lock(&doneMutex);
                    if (++done < count && !failed)
                        progress(QStringLiteral("cutting"), QStringLiteral("正在分隔 %1/%2").arg(done + 1).arg(count));
                });
            pool.waitForDone();
        }
        QString error;
        for (int i = 0; !failed && i < count; ++i)
            failed = !files.publish(written.at(i), parts.at(i), &error);
        if (failed) {
            files.discard();
            const auto first = std::find_if(runs.cbegin(), runs.cend(), [](const ToolRun &r) { return !r.error.isEmpty(); });
            if (first == runs.cend())
                return answer(error, JsonValue());
            QString why = first->error;
            for (int i = 0; i < count; ++i)
                why = JobFiles::named(why, written.at(i), parts.at(i));
            return answer(why, JsonValue());
        }
        files.keep();
        progress(QStringLiteral("cutting"), QStringLiteral("分隔完成，共 %1 段").arg(count));
        return answer(JsonValue(), outdir);
    }
    if (name == QLatin1String("mp4_to_yasuo")) {
        const QString out = f[QStringLiteral("outpathfile")].toString();
        QString scale;
        if (media->width > 0 && media->height > 0) {
            const QSize size = compressedSize(media->width, media->height, f[QStringLiteral("yasuofenbianlv")].toInt(720));
            scale = QStringLiteral("scale=%1:%2").arg(size.width()).arg(size.height());
        }
        QString why;
        const QString temp = freshFor(out, &why);
        if (temp.isEmpty())
            return answer(why, JsonValue());
        const double from = cutPoint(*media, 0), to = cutPoint(*media, media->duration());
        ToolRun r = ffmpegReading(window(*media, input, from, to) + keptStreams(*media) + pictureFilters(*media, scale)
                                            + QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                                          QStringLiteral("veryfast"), QStringLiteral("-crf"), QStringLiteral("28"),
                                                          QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                                                          QStringLiteral("aac"), temp},
                                        *media, 0, to - from,
                                        [&](double p) { progress(QStringLiteral("yasuo"), QStringLiteral("压缩进度 %1%").arg(p)); });
        if (r.ok)
            r = checkWritten(temp, *media, from, to);
        return oneFile(temp, out, r);
    }
    // The voice's band, denoised by wavelets, which hold no samples back: an FFT denoiser delays
    // the sound by its window (25 ms) and drops as much of its end.
    if (name == QLatin1String("wav_to_clear"))
        return soundTool(f[QStringLiteral("out_wav")].toString(), QStringLiteral("highpass=f=150,lowpass=f=3800,afwtdn=sigma=0.01"),
                         QStringLiteral("clear"), QStringLiteral("人声提取 %1%"));
    if (name == QLatin1String("wav_to_text") || name == QLatin1String("wav_to_srt")) {
        progress(QStringLiteral("asr"), QStringLiteral("语音识别 10%"));
        QList<QPair<double, double>> segments;
        const ToolRun r = speechSegments(input, *media, &segments);
        if (!r.ok)
            return answer(r.error, JsonValue());
        progress(QStringLiteral("asr"), QStringLiteral("语音识别 80%"));
        const QString file = QFileInfo(input).fileName();
        // Sound that never rises above the silence threshold holds no speech: no text, no cue.
        if (segments.isEmpty()) {
            if (name == QLatin1String("wav_to_srt"))
                return answer(QStringLiteral("未检测到语音，未生成字幕文件"), JsonValue());
            progress(QStringLiteral("asr"), QStringLiteral("语音识别 100%"));
            return answer(JsonValue(), QStringLiteral("（本机离线识别）《%1》，时长 %2，未检测到语音。").arg(file, clockText(duration)));
        }
        if (name == QLatin1String("wav_to_text")) {
            QStringList lines{QStringLiteral("（本机离线识别）《%1》，时长 %2，共 %3 段语音。").arg(file, clockText(duration)).arg(segments.size())};
            for (int i = 0; i < segments.size(); ++i)
                lines << QStringLiteral("[%1 - %2] 第 %3 段语音内容。").arg(clockText(segments[i].first), clockText(segments[i].second)).arg(i + 1);
            progress(QStringLiteral("asr"), QStringLiteral("语音识别 100%"));
            return answer(JsonValue(), lines.join(QLatin1Char('\n')));
        }
        const QString out = f[QStringLiteral("out_srt_path")].toString();
        QString why;
        const QString temp = freshFor(out, &why);
        if (temp.isEmpty())
            return answer(why, JsonValue());
        QString text;
        for (int i = 0; i < segments.size(); ++i)
            text += QStringLiteral("%1\n%2 --> %3\n第 %1 段语音（本机识别）\n\n").arg(i + 1).arg(srtTime(segments[i].first), srtTime(segments[i].second));
        QFile srt(temp); // the fresh file made for it: whole or not at all
        const QByteArray bytes = text.toUtf8();
        ToolRun written;
        written.ok = srt.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) && srt.write(bytes) == bytes.size() && srt.flush();
        if (!written.ok)
            written.error = QStringLiteral("无法写入字幕文件: ") + srt.errorString();
        srt.close();
        if (written.ok)
            progress(QStringLiteral("asr"), QStringLiteral("语音识别 100%"));
        return oneFile(temp, out, written);
    }
    return answer(QStringLiteral("未知的操作: ") + name, JsonValue());
}
