#pragma once

// What a job on the local service writes, so that a job that ends without its result leaves none
// of it: one file, the parts the service writes into a folder, or the clips of a short-video job.
// LocalJob notes what is there as it posts the job (noteWhatIsThere) and removes what the job
// added (discard) when it fails, with the fresh names a killed service was writing them under (see
// freshNameFor). Nothing that was there when the job was posted is removed, a folder only when it
// is empty, and nothing is ever removed recursively.
//
//   JobOutput::file(out_path_file)                      // the compression's MP4, a tool's WAV, ...
//   JobOutput::parts(folder, {"trip_1.mp4", ...})       // the splitting's folder of parts
//   JobOutput::clips(jobId, appglobal.outputs)          // the short-video job's clips
//
// A value; copies may be used on any thread.

#include <QSet>
#include <QString>
#include <QStringList>

class JobOutput
{
public:
    JobOutput() = default; // nothing

    static JobOutput file(const QString &path);
    // The files `names` in `folder`, then the folder (and those above it) when the job made it and
    // it is left empty. A file's folders that were not there go the same way.
    static JobOutput parts(const QString &folder, const QStringList &names);
    // The clips of the creation record `recordId` (its rows in `short_videos`): every regular file
    // or link that a row names (`path`, `vpath`, `picpath`, `vpicpath`) inside `outputs`, the
    // folder the job was told to write into; then the rows; then the folders that held the files,
    // when left empty, up to but never including `outputs`, and none that was there when the job
    // was posted. A record the service finished (status 2) keeps everything.
    static JobOutput clips(const QString &recordId, const QString &outputs);

    bool isEmpty() const { return m_kind == Kind::Nothing; }

    // What of it is not there now, as the text a page shows for the failure; empty when all is:
    // the file; the folder and each of its parts; each clip file the record's rows name, and
    // `answered`, the clips' folder that the answer names, which must be the job's own: made in
    // the outputs folder since the job was posted, no other account able to change the way to
    // it, and holding the clips. An answer that says the job is done while this is not empty is
    // no result.
    QString missing(const QString &answered = QString()) const;

    // What is there now, before the job writes anything.
    void noteWhatIsThere();
    // Removes what the job added since noteWhatIsThere(), from folders no other account can have
    // changed the way to (see files/OutputFolders.h) only. With `interruption` set, the short-video
    // record, while still in progress, is first marked failed with that text (the program ended
    // the job: nobody else will). Any thread; failures are traced, never thrown.
    void discard(const QString &interruption = QString()) const;

private:
    enum class Kind { Nothing, File, Parts, Clips };

    void discardClips(const QString &interruption) const;
    bool mayHaveBeenThere(const QString &folder) const;

    Kind m_kind = Kind::Nothing;
    QString m_path;       // the file, the folder of parts, or the outputs folder of the clips
    QStringList m_names;  // the parts
    QString m_record;     // the clips' creation record
    bool m_wasThere = false; // the file
    QStringList m_madeFolders; // the folders that writing the file or the parts makes, deepest first
    // Noted: the parts that were there; for clips the folders in the outputs folder and in its
    // sub-folders (the level of a short-video job's own folder).
    QSet<QString> m_there;
};
