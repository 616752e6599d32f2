#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace modelhub {

// Owner and name of a repository id: text before the first "/", text between the first and the
// second "/"; an id without "/" belongs to "damo". Names that could leave the cache folder
// (empty, ".", "..", "\", control characters) throw HubError(InvalidParameter).
std::pair<QString, QString> splitRepoId(const QString &repoId);

// True for a relative "/"-separated path that stays inside its folder: no leading "/" or "\",
// no drive prefix, no empty, "." or ".." segment ("\" counts as a separator too), no control
// characters.
bool isSafeRelativePath(const QString &path);
// root joined with path; HubError(NotExist) when the path is not safe.
QString joinInside(const QString &root, const QString &path);

// The model cache index of one repository folder: which listing entries (Path, Revision) lie there
// complete, plus the saved revision of the last finished snapshot in the file ".mv".
class ModelCacheIndex
{
public:
    explicit ModelCacheIndex(const QString &root);

    QString root_location() const { return m_root; }
    bool has_cached_files() const;
    // Path of an entry recorded under `path` whose file exists; entries whose file is gone are dropped.
    std::optional<QString> get_file_by_path(const QString &path);
    // An entry with the same Path and a Revision of which one is a prefix of the other, file present.
    bool exists(const QJsonObject &entry);
    // The file of the entry found by exists() (exact revision or prefix match).
    std::optional<QString> get_file_by_info(const QJsonObject &entry);
    // Moves a verified file into the repository folder at the entry's Path and records it.
    QString put_file(const QJsonObject &entry, const QString &file);

    std::optional<QString> cached_model_revision() const { return m_savedRevision; }
    // Writes ".mv": "Revision:<r>,CreatedAt:<t>" for a revision record, the text itself otherwise.
    void save_model_version(const QJsonValue &revisionDetail);

    static constexpr const char *kIndexFile = ".hubcache.json";
    static constexpr const char *kRevisionFile = ".mv";

private:
    struct Item
    {
        QString path;
        QString revision;
    };
    int find(const QJsonObject &entry);
    void load();
    void save();

    QString m_root;
    QList<Item> m_items;
    std::optional<QString> m_savedRevision;
};

} // namespace modelhub
