#pragma once

// What the client knows of its local service: the child process it started, the port the service
// published in the settings store, and whether the socket on that port is really the child's.

#include <QString>

namespace localservice {

// The running ZelvaroService child of this client (0: none). Set by ServiceObject.
void setChildPid(qint64 pid);
void clearChildPid(qint64 pid); // only when `pid` is the registered one
qint64 childPid();

// The process group of each service this client started: the service leads it, and what it
// starts (ffmpeg) stays in it after the service is gone, re-parented to init. Remembered from the
// launch until the group is ended.
void addServiceGroup(qint64 leader);
// Ends every process of this user in the group of the service `leader`, the service included, and
// waits until they are gone (3 s at most); then forgets the group. A group whose leader's id names
// another process by now is gone already and is only forgotten, so nothing else is ever ended.
void endServiceGroup(qint64 leader);
void endServiceGroups();

// The port from the settings value `servicecore`: an integer or its decimal text; 0 when absent,
// empty, 0 or not a port.
quint16 storedPort();

// True when the socket that a connection to 127.0.0.1:`port` reaches (each, when several share
// the port) belongs to our running child (or to one of its descendants). Without a child it is
// refused, except in development mode, where any process of the current user is accepted.
// `why` says what failed.
bool portBelongsToChild(quint16 port, QString *why = nullptr);

// True when a process that connected to us over a local socket is our child (or a descendant);
// without a child: a process of the current user.
bool peerIsOurs(qint64 peerPid, qint64 peerUid);

// The per-user runtime folder: the session's ($XDG_RUNTIME_DIR) when it is the user's alone, else
// `run` in the data folder; empty, with `why`, when there is none (platform::runtimeDir).
QString runtimeFolder(QString *why = nullptr);
// The progress pipe's socket name for the data folder `dataFolder`: "ZelvaroAIPipe-" and 16 hex
// digits of its path's SHA-256, so that clients of two data folders in one session, as they hold
// two locks, never share a pipe.
QString pipeName(const QString &dataFolder);
// The progress pipe of this data folder: the socket pipeName() in the runtime folder; empty
// without one.
QString pipePath(QString *why = nullptr);
// Removes the pipe's socket that a service which was killed left behind; one that a running
// service listens on stays.
void removeStalePipe();

} // namespace localservice
