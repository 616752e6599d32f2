#pragma once

// The folders that receive a job's results (a tool's sub-folder of the output root, a split's or a
// short-video job's own folder): made only where no other account can change the way to them, and
// refused in words that name the folder and say why.

#include <QString>
#include <QStringList>

// Makes `folder` (and the folders missing on the way) as platform::makeOutputFolder does. Empty
// when it is there and the user's alone; else the words for the user, naming the folder that
// stands in the way and why. `made` takes the folders made, the deepest first.
QString prepareOutputFolder(const QString &folder, QStringList *made = nullptr);
// The same words for a folder that must be there already; empty when it is the user's alone.
QString outputFolderProblem(const QString &folder);
// The fresh name that the service writes the file `final` under until it is whole, beside it:
// ".<16 hex digits of `n`>.<the name of final>", the name cut where the whole would be too long.
QString freshNameFor(const QString &final, quint64 n);
// Whether the file name `name` is one freshNameFor gives for `final`.
bool isFreshNameOf(const QString &name, const QString &final);

// Whether `folder`, which a job is to write into and the service makes, may be used: when it is
// there, as outputFolderProblem says; else the folder it would be made in, as outputRootProblem.
QString outputPlaceProblem(const QString &folder);
// Whether the output root `root` can take the tools' sub-folders: every folder on the way to it is
// the user's or the system's, and one that others may write into is sticky (as /tmp is); for a
// root not made yet, the folder it would be made in. Empty when it can, else the words.
QString outputRootProblem(const QString &root);
