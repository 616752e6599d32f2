#pragma once

// Unpacking of the service's password-protected 7z archives with the 7-Zip program (7zz, found
// on PATH). The password goes to 7zz on its standard input, never into its arguments. The entries
// are listed first; an archive with an absolute path, a ".." part, a link or a special file among
// them is refused before anything is written.

#include <QString>
#include <QStringList>

#include <functional>

namespace archive {

struct Entry
{
    QString path;
    bool folder = false;
};

struct Result
{
    enum class Failure {
        None,
        ToolMissing,   // no 7zz on PATH
        WrongPassword, // 7zz cannot open the archive with the password
        Unsafe,        // an entry would leave the target folder or is no plain file or folder
        Damaged,       // 7zz failed for another reason (missing or damaged archive, write error)
        Cancelled,
    };
    Failure failure = Failure::None;
    QString error; // for the trace; never holds the password
    QList<Entry> entries;

    bool ok() const { return failure == Failure::None; }
};

// Why the entry's listing (the "Key = value" lines 7zz prints for it) is refused; empty when the
// entry is a plain file or folder that stays inside the target folder.
QString entryRefusal(const QList<QPair<QString, QString>> &fields);

// `7zz l -slt` of the archive: its entries, each checked.
Result list(const QString &archive, const QString &password,
            const std::function<bool()> &cancelled = {});
// Lists, checks, then extracts every entry into `target` with its relative path, replacing files
// of the same name. `cancelled` is asked every 50 ms; true ends 7zz.
Result unpack(const QString &archive, const QString &password, const QString &target,
              const std::function<bool()> &cancelled = {});

} // namespace archive
