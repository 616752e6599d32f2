#pragma once

// The download list of the first-use install: the web service's answer to
// /api/info/getdownservice, read into typed items. The answer is checked before anything starts:
// its code, its shape and every member the install uses.

#include "wire/WireJson.h"

#include <QList>
#include <QString>

#include <optional>

// One package of the install.
struct DownloadItem
{
    QString downtype;  // "model": a model repository of the hub; any other: one dataset file
    QString id;        // the hub repository, owner/name
    QString filename;  // the dataset file's path (items other than "model")
    QString password;  // the archive's password ("dates" items); kept in memory only
    QString cache_dir; // the folder the item is fetched into, set when it starts
    QString localPath; // what the download returned: the repository folder or the file

    bool isModel() const { return downtype == QLatin1String("model"); }
    bool isArchive() const { return downtype == QLatin1String("dates"); }
};

struct DownloadList
{
    QList<DownloadItem> items;
    qint64 servicecode = 0; // the package code of the whole download, from the second item
};

// The list of an answer envelope {code, msg, data}; nullopt when it cannot be used, with the
// reason in `why` (for the trace: it never holds a password).
std::optional<DownloadList> parseDownloadList(const JsonValue &answer, QString *why = nullptr);
