#pragma once

// What a job on the local service writes, so that a job that ends without its result leaves none
// of it: one file, or the parts the service writes into a folder.
// LocalJob notes what is there as it posts the job (noteWhatIsThere) and removes what the job
// added (discard) when it fails. Nothing that was there when the job was posted is removed, a
// folder only when it is empty, and nothing is ever removed recursively.
//
//   JobOutput::file(out_path_file)                      // the compression's MP4, a tool's WAV, ...
//   JobOutput::parts(folder, {"trip_1.mp4", ...})       // the splitting's folder of parts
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
    // The files `names` in `folder`, then the folder when the job made it and it is left empty.
    static JobOutput parts(const QString &folder, const QStringList &names);

    bool isEmpty() const { return m_kind == Kind::Nothing; }

    // What is there now, before the job writes anything.
    void noteWhatIsThere();
    // Removes what the job added since noteWhatIsThere(). Any thread.
    void discard() const;

private:
    enum class Kind { Nothing, File, Parts };

    Kind m_kind = Kind::Nothing;
    QString m_path;       // the file, or the folder of parts
    QStringList m_names;  // the parts
    bool m_wasThere = false; // the file, or the folder of parts
    QSet<QString> m_there;   // the parts that were there
};
