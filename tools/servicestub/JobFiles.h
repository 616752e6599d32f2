#pragma once

// What one job of the stand-in writes, made safely: its folder made only where no other account
// can change the way to it (see files/OutputFolders.h); each file written under a fresh name of
// its own in the folder of its final name, created new, and renamed onto that name, which must
// not be taken, once it is whole. Until the job keeps them, its files (finished or not) and the
// folders it made are unfinished: an end of the program in order removes them (see Children.h),
// a kill leaves only the fresh names, never an unfinished file under a final name.
//
// Any thread.

#include <QMutex>
#include <QString>
#include <QStringList>

namespace stubmedia {

class JobFiles
{
public:
    JobFiles() = default;
    ~JobFiles(); // what is not kept goes, as with discard()
    JobFiles(const JobFiles &) = delete;
    JobFiles &operator=(const JobFiles &) = delete;

    // Makes `folder` for the job's files; the words of a refusal, empty when it is there.
    QString makeFolder(const QString &folder);
    // A new, empty file beside `final` under a fresh name, hidden, ending with the name of `final`
    // (ffmpeg picks the format by its suffix); empty with `error` when it cannot be made.
    QString fresh(const QString &final, QString *error);
    // `temp` renamed onto `final`; fails, with `error`, where `final` is taken or the program ends.
    bool publish(const QString &temp, const QString &final, QString *error);
    // `text` (an error of a run that wrote `temp`) with the name of `final` in its place.
    static QString named(const QString &text, const QString &temp, const QString &final);
    // The job is done: what it wrote stays.
    void keep();
    // Removes the files it wrote, then the folders it made while they are empty.
    void discard();

private:
    QMutex m_mutex;
    QStringList m_folders; // made, the deepest first
    QStringList m_files;   // fresh names and published ones
    bool m_kept = false;
};

} // namespace stubmedia
