#pragma once

// Free helpers of the client: digests and the error log, process and system utilities, file/size/
// time texts, and the service root folders.

#include "utils/WireJson.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

// Joins two path parts with one "/" unless the left part already ends in a separator.
QString joinPath(const QString &left, const QString &right);

// ---- digests and the error log ----
QString get_md5(const QString &value);
// Writes logs/<id>.log under appglobal.APPDATA. Returns (error id, log text), or two null
// strings when the log could not be written.
QPair<QString, QString> write_log(const QString &value);
QPair<QString, QString> write_log(const QByteArray &value);
// The encoding of a log: Base64, then percent-encoding that keeps "/".
QByteArray encodeLogText(const QByteArray &message);

// ---- process and system utilities ----
bool is_zelvaro_env();
// Ends processes of this user by program name. "ZelvaroAI" ends only the launcher whose pid the
// client got on its command line; "ZelvaroService" and "ffmpeg" only those below the service root.
void kill_by_name(const QString &name);
void kill_service_exe();
void on_kill_pid(const QVariant &pid);
// Runs nvidia-smi (from the system folders, 10 s at most), stores `gpusize` and returns the Base64
// of the GPU record.
QByteArray get_gpu_info();
// The GPU record built from nvidia-smi's csv output (exposed for tests).
JsonValue gpuRecordFromOutput(const QString &output);
bool openUrl(const QString &url);
bool reveal_in_explorer(const QString &path);
void delete_dir(const QString &path);

// ---- file, size and time texts ----
// "Audio", "Video" or a null string.
QString get_file_type(const QString &file_path);
JsonValue get_wav_info(const QString &file_path);
std::optional<QString> convert_file_size(const QString &file_path);
QString sizeText(qint64 bytes);
std::optional<QString> duration_to_time(double duration);
std::optional<QString> get_ymd(const QVariant &t);

// ---- service root folders ----
// Decides the service root, sets the service folders of appglobal, creates them and stores the
// root in `servicepath`. False after a failure that was already shown to the user.
bool up_service_path();
// The volume with the most free space that accepts a test file, or "c" for the home volume.
QString get_largest_drive();
