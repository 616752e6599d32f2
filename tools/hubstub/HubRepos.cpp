/*
 * Holds the model and dataset repositories of a hub in memory and describes their files.
 * Repositories are filled from a folder tree, a command-line text or a JSON config; these all
 * create entries through repo() and append to the same file lists, so sources can be combined. A
 * file's bytes are inline, on disk or generated from a seed, and its hash is worked out only when
 * first needed. Lookups return pointers into the stored maps and lists, so they must not be kept
 * across later additions.
 */
#include "HubRepos.h"

#include "standin/Generated.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSet>

// Computes the digest on the first call and keeps it. The lock is held during the whole
// calculation, so a second caller waits for the result instead of hashing a large file again.
QString HubFile::sha256() const
{
    QMutexLocker lock(m_hashLock.get());
    if (!m_hash->isEmpty())
        return *m_hash;
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (kind == Inline) {
        h.addData(data);
    } else if (kind == Disk) {
        QFile f(source);
        if (f.open(QIODevice::ReadOnly))
            h.addData(&f);
    } else {
        // Generated content is hashed in blocks of 4 MiB, so memory use does not grow with the
        // file. A 10 MiB file takes blocks of 4, 4 and 2 MiB, the last one cut by qMin().
        QByteArray block(4 << 20, Qt::Uninitialized);
        for (qint64 off = 0; off < size; off += block.size()) {
            const qint64 n = qMin<qint64>(block.size(), size - off);
            standin::fillGenerated(seed, off, block.data(), n);
            h.addData(QByteArrayView(block.constData(), n));
        }
    }
    *m_hash = QString::fromLatin1(h.result().toHex());
    return *m_hash;
}

// Paths must match exactly. When two entries share a path, the one added first is found.
const HubFile *HubRepo::file(const QString &path) const
{
    for (const HubFile &f : files)
        if (f.path == path)
            return &f;
    return nullptr;
}

bool HubRepo::knowsRevision(const QString &rev) const
{
    // An empty revision stands for the default and is accepted for every repository.
    if (rev.isEmpty() || rev == branch || rev == commit)
        return true;
    for (const QJsonValue &t : tags)
        if (t.toObject().value(QStringLiteral("Revision")).toString() == rev)
            return true;
    return false;
}

// Builds a flat list in the order of `files`, with each folder appearing once, ahead of the first
// file inside it. For a/b/c.txt the entries are a, a/b and a/b/c.txt; a following a/b/d.txt adds
// only itself.
QJsonArray HubRepo::listing() const
{
    QJsonArray out;
    QSet<QString> folders;
    for (const HubFile &f : files) {
        // Folder entries for every parent of the path, before the file.
        const QStringList parts = f.path.split(QLatin1Char('/'));
        QString prefix;
        // Stops before the last part, which is the file's own name.
        for (int i = 0; i + 1 < parts.size(); ++i) {
            prefix = prefix.isEmpty() ? parts.at(i) : prefix + QLatin1Char('/') + parts.at(i);
            // Empty parts come from a leading or doubled slash and get no entry.
            if (parts.at(i).isEmpty() || folders.contains(prefix))
                continue;
            folders.insert(prefix);
            QJsonObject d;
            d.insert(QStringLiteral("Type"), QStringLiteral("tree"));
            d.insert(QStringLiteral("Path"), prefix);
            d.insert(QStringLiteral("Name"), parts.at(i));
            d.insert(QStringLiteral("Size"), 0);
            d.insert(QStringLiteral("Revision"), commit);
            out.append(d);
        }
        QJsonObject e;
        e.insert(QStringLiteral("Type"), QStringLiteral("blob"));
        e.insert(QStringLiteral("Path"), f.path);
        e.insert(QStringLiteral("Name"), parts.last());
        // The listed size may be set apart from the real one, so a listing can disagree with the
        // content on purpose. A double holds whole numbers exactly up to 2^53.
        e.insert(QStringLiteral("Size"), double(f.listedSize.value_or(f.size)));
        // An overridden hash is listed as given, or left out when the override was null; only
        // without an override is the content hashed, which can make the first listing slow.
        if (f.hashOverridden) {
            if (f.listedSha256)
                e.insert(QStringLiteral("Sha256"), *f.listedSha256);
        } else {
            e.insert(QStringLiteral("Sha256"), f.sha256());
        }
        e.insert(QStringLiteral("Revision"), commit);
        out.append(e);
    }
    return out;
}

// Finds the repository or creates it. The reference points into a QHash and may dangle after the
// next insertion, so use it before asking for another new repository.
HubRepo &HubRepos::repo(const QString &id, bool dataset)
{
    QHash<QString, HubRepo> &map = dataset ? m_datasets : m_models;
    auto it = map.find(id);
    if (it == map.end()) {
        HubRepo r;
        r.id = id;
        r.dataset = dataset;
        // Derived from the id alone, so a repository has the same 40-digit commit in every run
        // unless a config replaces it.
        r.commit = QString::fromLatin1(QCryptographicHash::hash(id.toUtf8() + ":commit", QCryptographicHash::Sha1).toHex());
        // Numbers are handed out in order of creation, and only to datasets; datasetById() looks
        // them up.
        if (dataset)
            r.datasetId = m_nextDatasetId++;
        it = map.insert(id, r);
    }
    return it.value();
}

HubRepo *HubRepos::model(const QString &id)
{
    auto it = m_models.find(id);
    return it == m_models.end() ? nullptr : &it.value();
}

HubRepo *HubRepos::dataset(const QString &id)
{
    auto it = m_datasets.find(id);
    return it == m_datasets.end() ? nullptr : &it.value();
}

// Walks all datasets, as the map is keyed by name and not by number.
HubRepo *HubRepos::datasetById(int id)
{
    for (auto it = m_datasets.begin(); it != m_datasets.end(); ++it)
        if (it->datasetId == id)
            return &it.value();
    return nullptr;
}

const HubRepo *HubRepos::model(const QString &id) const
{
    auto it = m_models.constFind(id);
    return it == m_models.constEnd() ? nullptr : &it.value();
}

const HubRepo *HubRepos::dataset(const QString &id) const
{
    auto it = m_datasets.constFind(id);
    return it == m_datasets.constEnd() ? nullptr : &it.value();
}

const HubRepo *HubRepos::datasetById(int id) const
{
    for (auto it = m_datasets.constBegin(); it != m_datasets.constEnd(); ++it)
        if (it->datasetId == id)
            return &it.value();
    return nullptr;
}

// Adds every file below `dir`, hidden ones included, under its path relative to that folder.
// Contents stay on disk; only path and size are taken now.
static void addFolderFiles(HubRepo &r, const QString &dir)
{
    const QDir base(QFileInfo(dir).absoluteFilePath());
    QStringList found;
    QDirIterator it(base.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // QDirIterator promises no order, so sorting keeps listings the same between runs and
    // machines.
    found.sort();
    for (const QString &abs : found) {
        HubFile f;
        f.kind = HubFile::Disk;
        // With the base /m/acme/tiny, the file /m/acme/tiny/sub/a.bin becomes sub/a.bin.
        f.path = base.relativeFilePath(abs);
        f.source = abs;
        f.size = QFileInfo(abs).size();
        r.files.append(f);
    }
}

// Expects two folder levels, owner then name: root/acme/tiny becomes the repository acme/tiny.
// Files lying directly in the root or an owner folder are ignored, and an empty name folder still
// creates a repository.
bool HubRepos::loadFolder(const QString &root, bool datasets, QString *error)
{
    const QDir dir(root);
    if (!dir.exists()) {
        *error = QStringLiteral("no such folder: %1").arg(root);
        return false;
    }
    for (const QString &owner : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir od(dir.filePath(owner));
        for (const QString &name : od.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            addFolderFiles(repo(owner + QLatin1Char('/') + name, datasets), od.filePath(name));
    }
    return true;
}

// Parses repo:path:size[:seed], so acme/tiny:w.bin:1048576:7 adds a 1 MiB file w.bin with seed 7
// to the model acme/tiny. Only models can be filled this way.
bool HubRepos::addGenerated(const QString &text, QString *error)
{
    const QStringList p = text.split(QLatin1Char(':'));
    bool ok = p.size() >= 3 && p.size() <= 4;
    HubFile f;
    f.kind = HubFile::Generated;
    if (ok) {
        f.path = p.at(1);
        f.size = p.at(2).toLongLong(&ok);
    }
    // Without a fourth part the seed keeps the default of HubFile.
    if (ok && p.size() == 4)
        f.seed = p.at(3).toULongLong(&ok);
    if (!ok || f.size < 0) {
        *error = QStringLiteral("bad --generate value %1 (repo:path:size[:seed])").arg(text);
        return false;
    }
    // Reached only after all parts are checked, so a bad value leaves no empty repository behind.
    repo(p.at(0), false).files.append(f);
    return true;
}

// Each entry needs one source of bytes; if several are given, content wins over source, and source
// over generate. Entries before a bad one stay added when this returns false.
static bool readFiles(HubRepo &r, const QJsonArray &files, QString *error)
{
    for (const QJsonValue &v : files) {
        const QJsonObject o = v.toObject();
        HubFile f;
        f.path = o.value(QStringLiteral("Path")).toString();
        if (o.contains(QStringLiteral("content"))) {
            f.kind = HubFile::Inline;
            f.data = o.value(QStringLiteral("content")).toString().toUtf8();
            // Counted in UTF-8 bytes, not characters: a single "é" has size 2.
            f.size = f.data.size();
        } else if (o.contains(QStringLiteral("source"))) {
            f.kind = HubFile::Disk;
            f.source = o.value(QStringLiteral("source")).toString();
            f.size = QFileInfo(f.source).size();
        } else if (o.contains(QStringLiteral("generate"))) {
            const QJsonObject g = o.value(QStringLiteral("generate")).toObject();
            f.kind = HubFile::Generated;
            f.size = qint64(g.value(QStringLiteral("size")).toDouble());
            f.seed = quint64(g.value(QStringLiteral("seed")).toDouble());
        } else {
            *error = QStringLiteral("file %1 of %2 has no content, source or generate").arg(f.path, r.id);
            return false;
        }
        // Three cases: no key means the real hash is listed, a text is listed as it stands, and
        // null sets the override without a value, so the listing leaves the hash out.
        if (o.contains(QStringLiteral("Sha256"))) {
            f.hashOverridden = true;
            const QJsonValue h = o.value(QStringLiteral("Sha256"));
            if (!h.isNull())
                f.listedSha256 = h.toString();
        }
        if (o.contains(QStringLiteral("Size")))
            f.listedSize = qint64(o.value(QStringLiteral("Size")).toDouble());
        r.files.append(f);
    }
    return true;
}

bool HubRepos::loadConfig(const QString &file, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(file);
        return false;
    }
    return loadConfig(QJsonDocument::fromJson(f.readAll()).object(), error);
}

// Merges the config into what is already loaded: only keys that are present replace a repository's
// values, and files are appended. Repositories handled before an error remain.
bool HubRepos::loadConfig(const QJsonObject &root, QString *error)
{
    for (const bool ds : {false, true}) {
        const QJsonObject repos = root.value(ds ? QStringLiteral("datasets") : QStringLiteral("models")).toObject();
        // QJsonObject iterates in key order, so new datasets get their numbers by sorted id, not
        // by their position in the text.
        for (auto it = repos.begin(); it != repos.end(); ++it) {
            // The reference stays good for this round, as nothing below inserts another
            // repository.
            HubRepo &r = repo(it.key(), ds);
            const QJsonObject o = it.value().toObject();
            if (o.contains(QStringLiteral("revision")))
                r.branch = o.value(QStringLiteral("revision")).toString();
            if (o.contains(QStringLiteral("createdAt")))
                r.createdAt = qint64(o.value(QStringLiteral("createdAt")).toDouble());
            if (o.contains(QStringLiteral("tags")))
                r.tags = o.value(QStringLiteral("tags")).toArray();
            if (o.contains(QStringLiteral("commit")))
                r.commit = o.value(QStringLiteral("commit")).toString();
            if (o.contains(QStringLiteral("code")))
                r.treeCode = o.value(QStringLiteral("code")).toInt();
            if (o.contains(QStringLiteral("message")))
                r.treeMessage = o.value(QStringLiteral("message")).toString();
            // Folder files go in before the listed ones, so for a path in both, file() returns the
            // folder's copy.
            if (o.contains(QStringLiteral("dir")))
                addFolderFiles(r, o.value(QStringLiteral("dir")).toString());
            if (!readFiles(r, o.value(QStringLiteral("files")).toArray(), error))
                return false;
        }
    }
    return true;
}
