/*
 * Gathers the helpers the program shares: path and text formatting, error logs, ending processes,
 * reading the graphics card, deleting trees and choosing the service folder. Most functions stand
 * alone; the state they share is appglobal and the stored settings. up_service_path() fills the
 * service paths in appglobal, choosing a volume through get_largest_drive() when no root is
 * stored, and kill_by_name() later uses them to find the service's processes. Failures are mostly
 * traced and returned as an empty value, nullopt or false, so callers must test the result.
 */
#include "utils/Utool.h"

#include "config/AppGlobal.h"
#include "platform/Platform.h"
#include "utils/RegSettings.h"
#include "utils/Trace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>

// Adds a "/" only where one is needed: an empty left side gives the right side alone, and a left
// side ending in "/" or "\" is kept as it is.
QString joinPath(const QString &left, const QString &right)
{
    if (left.isEmpty())
        return right;
    if (left.endsWith(QLatin1Char('/')) || left.endsWith(QLatin1Char('\\')))
        return left + right;
    return left + QLatin1Char('/') + right;
}

// ---- digests and the error log ----

QString get_md5(const QString &value)
{
    return QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray encodeLogText(const QByteArray &message)
{
    // Base64 turns arbitrary bytes into ASCII before the percent-encoding, so a reader must undo
    // the percent-encoding first and the base64 second.
    return wire::percentEncodeKeepSlash(message.toBase64());
}

QPair<QString, QString> write_log(const QString &value)
{
    return write_log(value.toUtf8());
}

// Returns the error id, which is also the log's file name without ".log", and the encoded text as
// written. Both are empty when the folder or the file cannot be written.
QPair<QString, QString> write_log(const QByteArray &value)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Seconds with their fraction, so that errors within the same second get different ids: 5 s
    // and 500000000 ns give 5.5.
    const double seconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    const QString errorId = get_md5(QStringLiteral("homeerror:") + wire::floatText(seconds));
    const QString logPath = joinPath(joinPath(appglobal.APPDATA, QStringLiteral("logs")),
                                     errorId + QStringLiteral(".log"));
    const QString folder = QFileInfo(logPath).path();
    if (!QDir().mkpath(folder)) {
        trace(QStringLiteral("写入日志失败"), QStringLiteral("cannot create %1").arg(folder));
        return {};
    }
    const QByteArray text = encodeLogText(value);
    QFile f(logPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) {
        trace(QStringLiteral("写入日志失败"), f.errorString());
        return {};
    }
    f.close();
    return {errorId, QString::fromLatin1(text)};
}

// ---- process and system utilities ----

bool is_zelvaro_env()
{
    return qgetenv("ZELVARO_ENV") == "dev";
}

// Finds the service folder even before up_service_path() has run. The order is the path in use,
// then the stored root, then the data folder, so that it names the same folder up_service_path()
// would derive from a stored root.
static QString serviceFolderForKill()
{
    if (!appglobal.servicedir.isEmpty())
        return appglobal.servicedir;
    QString root = RegWindowSettings.getValue(QStringLiteral("servicepath")).toString();
    if (root.isEmpty())
        root = appglobal.APPDATA.isEmpty() ? joinPath(platform::appDataDir(), QStringLiteral("ZelvaroAI"))
                                           : appglobal.APPDATA;
    return joinPath(root, QStringLiteral("service"));
}

void kill_by_name(const QString &name)
{
    // The comparisons below use the name as platform::programFileName returns it, which is why
    // they carry no ".exe" although callers pass one.
    const QString file = platform::programFileName(name);
    if (file == QLatin1String("ZelvaroAI")) {
        // The launcher holds nothing we wait for: the main window need not wait for its end.
        const qint64 pid = appglobal.launcherPID;
        // The system may have given the launcher's id to another process since it was noted, so
        // the executable's name must match before it is killed.
        if (pid > 0 && QFileInfo(platform::processExecutable(pid)).fileName() == file)
            platform::killPid(pid);
        return;
    }
    // These two are looked up together with the service folder, because a program called ffmpeg
    // may also be running for something else on the machine.
    const QList<qint64> pids = file == QLatin1String("ZelvaroService") || file == QLatin1String("ffmpeg")
                                   ? platform::findProcessesByName(file, serviceFolderForKill())
                                   : platform::findProcessesByName(file);
    // All are told to end before the first wait, so that they shut down side by side and the waits
    // overlap.
    for (qint64 pid : pids)
        platform::killPid(pid);
    for (qint64 pid : pids)
        platform::waitForPidExit(pid, 3000);
}

// The service goes first: once it has ended, it cannot start another ffmpeg behind the second
// call.
void kill_service_exe()
{
    kill_by_name(QStringLiteral("ZelvaroService.exe"));
    kill_by_name(QStringLiteral("ffmpeg.exe"));
}

void on_kill_pid(const QVariant &pid)
{
    const QString text = pid.toString();
    // An invalid, null or empty value and "0" mean that there is no process to end, so they return
    // without a trace; other unusable texts such as "12a" or "-5" are traced below.
    if (!pid.isValid() || pid.isNull() || text.isEmpty() || text == QLatin1String("0"))
        return;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Negative ids must not get through: to a POSIX kill they address process groups, not one
    // process.
    if (!ok || n <= 0) {
        trace(QStringLiteral("关闭进程失败 PID "), QStringLiteral("invalid id"));
        return;
    }
    platform::killPid(n);
    platform::waitForPidExit(n, 3000);
    trace(QStringLiteral("Process %1 has been terminated.").arg(n));
    trace(QStringLiteral("成功关闭进程 PID %1").arg(n));
}

// Rounds by way of the decimal text, which gives the double nearest to the two printed digits:
// 5.859375 becomes 5.86.
static double roundTo2(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return std::strtod(buf, nullptr);
}

// Expects lines of name, total and used memory. "G, 24564 MiB, 512 MiB" gives 24564 / 1024 =
// 23.988, so size 23.99. With several cards the last readable line supplies name and size, while
// count is the number of lines.
JsonValue gpuRecordFromOutput(const QString &output)
{
    JsonValue record = JsonValue::object({{QStringLiteral("name"), "无GPU"},
                                          {QStringLiteral("count"), 0},
                                          {QStringLiteral("size"), 0}});
    const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
    const int count = int(lines.size());
    for (const QString &line : lines) {
        const QStringList fields = line.split(QStringLiteral(", "));
        // Empty output still splits into one empty line; it is skipped here, so the no-card record
        // with count 0 is returned.
        if (fields.size() < 3)
            continue;
        bool ok = false;
        const qint64 mib = QString(fields.at(1)).remove(QStringLiteral(" MiB")).trimmed().toLongLong(&ok);
        if (!ok) {
            trace(QStringLiteral("没有获取到GPU相关的信息"));
            break;
        }
        const double size = roundTo2(double(mib) / 1024.0);
        record = JsonValue::object({{QStringLiteral("name"), fields.at(0) + QLatin1Char(' ') + wire::floatText(size) + QStringLiteral("GB")},
                                    {QStringLiteral("count"), count},
                                    {QStringLiteral("size"), size}});
    }
    return record;
}

// Returns the record as base64 of its JSON and stores the size in the settings. It blocks while
// the tool runs, up to about 20 seconds, so it is not a call for a thread that must stay
// responsive.
QByteArray get_gpu_info()
{
    JsonValue record = gpuRecordFromOutput(QString());
    // Only the driver's own tool from the system folders, never one found through PATH.
    const QString tool = QStandardPaths::findExecutable(
        QStringLiteral("nvidia-smi"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                       QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/sbin"),
                                       QStringLiteral("/sbin")});
    if (tool.isEmpty()) {
        trace(QStringLiteral("没有获取到GPU相关的信息"));
    } else {
        QProcess p;
        // The order of the queried fields is what gpuRecordFromOutput reads by position; change
        // both together.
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
    // The setting holds whole gigabytes, cut and not rounded: 23.99 is stored as 23, and a machine
    // without a readable card as 0.
    RegWindowSettings.setValue(QStringLiteral("gpusize"), qint64(record[QStringLiteral("size")].toDouble()));
    return record.dumpUtf8().toBase64();
}

bool openUrl(const QString &url)
{
    // Tolerant mode lets Qt repair small mistakes in the address, such as a bare space.
    return platform::openLink(QUrl(url, QUrl::TolerantMode));
}

bool reveal_in_explorer(const QString &path)
{
    return platform::revealFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

static void removeEntry(const std::filesystem::path &p)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Without an exception and without an error for an entry that is already gone; a folder must
    // be empty by now.
    fs::remove(p, ec);
    if (!ec)
        return;
    // Make it (and its folder) writable and try once more.
    std::error_code ignore;
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ignore);
    // On POSIX systems, removing an entry needs write access to the folder that holds it, not to
    // the entry. Errors here are ignored because the second remove decides the outcome.
    fs::permissions(p.parent_path(), fs::perms::owner_all, fs::perm_options::add, ignore);
    fs::remove(p, ec);
    if (ec)
        trace(QStringLiteral("删除失败：") + QString::fromStdString(p.string()) + QStringLiteral(" (")
              + QString::fromStdString(ec.message()) + QStringLiteral(")"));
}

static void deleteTree(const std::filesystem::path &dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Reading and emptying a folder needs the owner's rights on it, so they are added before the
    // listing.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    // The names are collected first, so that no entry is deleted while the iterator is still
    // walking the folder.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    for (const fs::path &child : children) {
        std::error_code e;
        // symlink_status looks at the link itself: a link to a folder is removed as an entry, and
        // the folder it points to keeps its contents.
        if (fs::is_directory(fs::symlink_status(child, e)))
            deleteTree(child);
        else
            removeEntry(child);
    }
    removeEntry(dir);
}

// Takes a single file or link as well as a folder. Entries that cannot be removed are traced one
// by one and the rest is still deleted, so nothing is returned to show a partial result.
void delete_dir(const QString &path)
{
    std::error_code ec;
    const std::filesystem::path p(path.toStdString());
    // symlink_status also finds a link whose target is gone, which a plain existence test would
    // report as missing.
    if (path.isEmpty() || !std::filesystem::exists(std::filesystem::symlink_status(p, ec))) {
        trace(QStringLiteral("目录不存在：") + path);
        return;
    }
    trace(QStringLiteral("正在强制删除：") + path);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec)))
        deleteTree(p);
    else
        removeEntry(p);
    trace(QStringLiteral("删除完成。"));
}

// ---- file, size and time texts ----

static QString lastComponent(const QString &path)
{
    // Both separators count, and the later one wins. Without one the result is -1, and mid(0)
    // returns the whole text.
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// The extension with its dot; leading dots of a name never start one.
static QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    // Some character before the last dot must be something other than a dot: "a.tar.gz" gives
    // ".gz", while ".profile" and "..a" give nothing.
    for (qsizetype i = 0; i < dot; ++i)
        if (name.at(i) != QLatin1Char('.'))
            return name.mid(dot);
    return {};
}

// Judges by the extension alone, without opening the file: "Song.MP3" is "Audio". An unknown or
// missing extension gives an empty text.
QString get_file_type(const QString &file_path)
{
    static const QStringList audio{"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "alac",
                                   "aiff", "ape", "opus", "pcm", "ac3", "ra", "amr", "mka"};
    static const QStringList video{"mp4", "avi", "mkv", "mov", "flv", "wmv", "webm", "mpeg",
                                   "mpg", "3gp", "m4v"};
    QString ext = extensionOf(lastComponent(file_path)).toLower();
    while (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    while (ext.endsWith(QLatin1Char('.')))
        ext.chop(1);
    if (audio.contains(ext))
        return QStringLiteral("Audio");
    if (video.contains(ext))
        return QStringLiteral("Video");
    return {};
}

// Splits the path text without reading the file: "/a/take.1.wav" gives the title "take.1.wav" and
// the name "take.1". Without an extension both are the same.
JsonValue get_wav_info(const QString &file_path)
{
    const QString title = lastComponent(file_path);
    const QString ext = extensionOf(title);
    return JsonValue::object({{QStringLiteral("path"), file_path},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("name"), title.left(title.size() - ext.size())}});
}

QString sizeText(qint64 bytes)
{
    char buf[64];
    // Units are powers of 1024, and GB starts at exactly 1073741824 bytes: 1610612736 gives "1.50
    // GB" and 524288 gives "0.50 MB".
    const double gb = double(bytes) / 1073741824.0;
    if (gb >= 1)
        std::snprintf(buf, sizeof buf, "%.2f GB", gb);
    else
        std::snprintf(buf, sizeof buf, "%.2f MB", double(bytes) / 1048576.0);
    return QString::fromLatin1(buf);
}

// A missing path and a folder both give nullopt, which keeps them apart from an empty file, shown
// as "0.00 MB".
std::optional<QString> convert_file_size(const QString &file_path)
{
    const QFileInfo info(file_path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return sizeText(info.size());
}

std::optional<QString> duration_to_time(double duration)
{
    if (!std::isfinite(duration))
        return std::nullopt;
    // The remainder takes the sign of the divisor, unlike fmod, so minutes and seconds stay within
    // 0 to 59 for negative durations too: -1 gives "-1:59:59".
    auto floorMod = [](double a, double b) { return a - b * std::floor(a / b); };
    // Hours are not wrapped into days: 3725.9 gives "01:02:05" and 360000 gives "100:00:00".
    const long long hours = (long long)std::floor(duration / 3600);
    const long long minutes = (long long)std::floor(floorMod(duration, 3600) / 60);
    const long long seconds = (long long)std::floor(floorMod(duration, 60));
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", hours, minutes, seconds);
    return QString::fromLatin1(buf);
}

// Turns seconds since the epoch, as a number or a text, into local month/day and time without the
// year, such as "3/5 09:07". Text that is no number, and values beyond the bound, give nullopt.
std::optional<QString> get_ymd(const QVariant &t)
{
    bool ok = false;
    const double seconds = t.typeId() == QMetaType::QString ? t.toString().trimmed().toDouble(&ok)
                                                            : t.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || std::fabs(seconds) > 253402300799.0)
        return std::nullopt;
    const time_t whole = time_t(std::floor(seconds));
    tm local {};
    if (!::localtime_r(&whole, &local))
        return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min);
    return QString::fromLatin1(buf);
}

// ---- service root folders ----

QString get_largest_drive()
{
    QList<platform::Volume> volumes = platform::writableVolumes();
    if (volumes.isEmpty())
        return QStringLiteral("c");
    // Largest free space first; volumes with equal space keep the order in which the platform
    // listed them.
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const platform::Volume &a, const platform::Volume &b) { return a.freeBytes > b.freeBytes; });
    const QString home = platform::homeVolumeRoot();
    for (const platform::Volume &v : volumes) {
        // The home volume stands for drive C: its files go to the per-user data folder.
        const QString folder = v.root == home ? appglobal.APPDATA : v.root;
        if (folder.isEmpty())
            continue;
        const QString test = joinPath(folder, QStringLiteral("write_test_%1.tmp").arg(platform::currentPid()));
        QFile f(test);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) && f.write("test") == 4) {
            f.close();
            // A volume counts as usable only if the test file can also be deleted again; otherwise
            // the next one is tried.
            if (f.remove())
                return v.root == home ? QStringLiteral("c") : v.root;
        }
        trace(QStringLiteral("写入失败"), f.errorString());
    }
    return QStringLiteral("c");
}

// Sets the service paths in appglobal, creates the folders and stores the root. The paths are set
// before the folders are tried, so they are filled in on failure too, and callers must go by the
// returned value.
bool up_service_path()
{
    namespace fs = std::filesystem;
    QString root = RegWindowSettings.getValue(QStringLiteral("servicepath")).toString();
    if (root.isEmpty()) {
        const QString drive = get_largest_drive();
        // A root of "/mnt/data" leads to "/mnt/data/ZelvaroAI/service", whereas the marker "c"
        // puts the service folder directly under APPDATA.
        root = drive.toLower() == QLatin1String("c") ? appglobal.APPDATA
                                                     : joinPath(drive, QStringLiteral("ZelvaroAI"));
    }
    appglobal.servicedir = joinPath(root, QStringLiteral("service"));
    appglobal.servicemodel = joinPath(appglobal.servicedir, QStringLiteral("models"));
    appglobal.servicecore = joinPath(appglobal.servicedir, QStringLiteral("core"));
    appglobal.servicedone = joinPath(appglobal.servicecore, QStringLiteral("zelvaroversion.ini"));
    // Static files stay under APPDATA, whichever volume holds the service.
    appglobal.staticdir = joinPath(appglobal.APPDATA, QStringLiteral("static"));

    std::error_code ec;
    for (const QString &dir : {appglobal.staticdir, appglobal.servicecore, appglobal.servicemodel}) {
        // Parents are created as well, so servicedir itself comes into being with its core folder.
        fs::create_directories(fs::path(dir.toStdString()), ec);
        if (!ec && !fs::is_directory(fs::path(dir.toStdString())))
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec)
            break;
    }
    QString storeError;
    // Stored only once the folders exist; later calls then keep this root, even if another volume
    // has more free space by that time.
    if (!ec && !RegWindowSettings.setValue(QStringLiteral("servicepath"), root, &storeError))
        ec = std::make_error_code(std::errc::io_error);
    if (!ec)
        return true;

    // Missing rights and a read-only volume get a message of their own, since choosing a different
    // volume helps there; other errors, a failed store among them, ask for another folder.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted
        || ec == std::errc::read_only_file_system) {
        trace(QStringLiteral("无法写入"));
        platform::systemMessageBox(QStringLiteral("盘符无法写入，请不要选择网盘挂载盘或NAS盘"));
    } else {
        trace(QStringLiteral("其他错误"), QString::fromStdString(ec.message()));
        platform::systemMessageBox(QStringLiteral("选择的目录无法写入，请重新选择目录"));
    }
    // Forgetting the root makes the next call choose a volume again instead of failing on the same
    // one.
    RegWindowSettings.removeValue(QStringLiteral("servicepath"));
    return false;
}
