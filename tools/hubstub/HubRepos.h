#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

// The repositories the hub stand-in serves: model and dataset repositories whose files come from
// a folder, from inline text, from a file, or from the seeded generator (no disk needed).
struct HubFile
{
    enum Kind { Inline, Disk, Generated } kind = Inline;
    QString path;      // repository path, "/"-separated, served as listed (also unsafe ones)
    QByteArray data;   // Inline
    QString source;    // Disk
    qint64 size = 0;
    quint64 seed = 0;  // Generated
    // Listing overrides: a given hash (or none at all), a different listed size.
    bool hashOverridden = false;
    std::optional<QString> listedSha256;
    std::optional<qint64> listedSize;

    QString sha256() const; // computed once, on first use
private:
    mutable std::shared_ptr<QMutex> m_hashLock = std::make_shared<QMutex>();
    mutable std::shared_ptr<QString> m_hash = std::make_shared<QString>();
};

struct HubRepo
{
    QString id;          // owner/name
    bool dataset = false;
    QString branch = QStringLiteral("master");
    qint64 createdAt = 1700000000;
    QJsonArray tags;     // [{"Revision": "...", "CreatedAt": n}]
    QString commit;      // the entries' Revision
    int datasetId = 0;
    int treeCode = 200;  // dataset tree answers carry this Code
    QString treeMessage = QStringLiteral("success");
    QList<HubFile> files;

    const HubFile *file(const QString &path) const;
    bool knowsRevision(const QString &rev) const;
    QJsonArray listing() const; // folders and files, with Size, Sha256, Revision
};

class HubRepos
{
public:
    bool loadConfig(const QString &file, QString *error);
    bool loadConfig(const QJsonObject &config, QString *error);
    bool loadFolder(const QString &root, bool datasets, QString *error);
    bool addGenerated(const QString &text, QString *error); // repo:path:size[:seed]

    HubRepo *model(const QString &id);
    const HubRepo *model(const QString &id) const;
    const HubRepo *dataset(const QString &id) const;
    const HubRepo *datasetById(int id) const;
    HubRepo *dataset(const QString &id);
    HubRepo *datasetById(int id);

private:
    HubRepo &repo(const QString &id, bool dataset);
    QHash<QString, HubRepo> m_models;
    QHash<QString, HubRepo> m_datasets;
    int m_nextDatasetId = 1001;
};
