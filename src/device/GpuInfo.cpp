/*
 * Asks nvidia-smi for the graphics cards, turns its csv lines into one JSON record, stores the
 * memory size in the settings and returns the record as Base64. When the tool is absent, fails or
 * prints nothing usable, a default record with count 0 takes its place. The calling thread is
 * blocked while the tool runs.
 */
#include "device/GpuInfo.h"

#include "log/Trace.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"

#include <QProcess>

#include <cstdio>
#include <cstdlib>

// Rounds by printing and parsing back: 24564 / 1024 = 23.98828 becomes 23.99.
static double roundTo2(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return std::strtod(buf, nullptr);
}

// One record stands for all cards: name and size come from the last usable line, `count` from the
// number of lines, skipped ones included. Empty output still splits into one empty line, which has
// too few fields and so leaves the count at 0.
JsonValue gpuRecordFromOutput(const QString &output)
{
    JsonValue record = JsonValue::object({{QStringLiteral("name"), "无GPU"},
                                          {QStringLiteral("count"), 0},
                                          {QStringLiteral("size"), 0}});
    const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
    const int count = int(lines.size());
    for (const QString &line : lines) {
        const QStringList fields = line.split(QStringLiteral(", "));
        if (fields.size() < 3)
            continue;
        bool ok = false;
        const qint64 mib = QString(fields.at(1)).remove(QStringLiteral(" MiB")).trimmed().toLongLong(&ok);
        // Memory that is not a number ends the loop but keeps a record made from an earlier line.
        if (!ok) {
            trace(QStringLiteral("没有获取到GPU相关的信息"));
            break;
        }
        const double size = roundTo2(double(mib) / 1024.0);
        record = JsonValue::object({{QStringLiteral("name"), fields.at(0) + QLatin1Char(' ') + json::floatText(size) + QStringLiteral("GB")},
                                    {QStringLiteral("count"), count},
                                    {QStringLiteral("size"), size}});
    }
    return record;
}

QByteArray get_gpu_info()
{
    JsonValue record = gpuRecordFromOutput(QString());
    // Only the driver's own tool from the system folders, never one found through PATH.
    const QString tool = platform::systemProgram(QStringLiteral("nvidia-smi"));
    if (tool.isEmpty()) {
        trace(QStringLiteral("没有获取到GPU相关的信息"));
    } else {
        QProcess p;
        p.start(tool, {QStringLiteral("--query-gpu=name,memory.total,memory.used"),
                       QStringLiteral("--format=csv,noheader")});
        const bool finished = p.waitForStarted(10000) && p.waitForFinished(10000);
        if (!finished) {
            p.kill();
            p.waitForFinished(1000);
            trace(QStringLiteral("没有获取到GPU相关的信息"));
        } else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            trace(QStringLiteral("nvidia-smi 命令执行失败"));
        } else {
            record = gpuRecordFromOutput(QString::fromUtf8(p.readAllStandardOutput()));
        }
    }
    // The fraction is dropped, so 23.99 is stored as 23; a run that finds no card stores 0.
    appsettings::setGpuSize(qint64(record[QStringLiteral("size")].toDouble()));
    return record.dumpUtf8().toBase64();
}
