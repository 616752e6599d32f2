#pragma once

// The operating-system layer without a display: folders, device facts, the instance lock,
// processes, message sockets, the settings store's files, memory. Everything the program needs
// from the system goes through here or through platform/gui/PlatformGui.h (message box,
// compositing, screen, fonts, session bus, desktop links); Qt Core only. The Linux implementation
// lives in platform/linux/.

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

class QObject;

namespace platform {

// ---- program names and folders ------------------------------------------------------------

// File name of one of our programs or helpers on this system ("ZelvaroService" → "ZelvaroService").
QString programFileName(const QString &baseName);

// Sets APPDATA into the process environment when it is unset ($XDG_DATA_HOME, else ~/.local/share),
// so every later reader finds it. Call at the very start of main.
void initEnvironment();

// Lets the program's helper threads share one memory arena instead of one each. Call at the very
// start of main, before any thread starts.
void limitMemoryArenas();

// Hands memory that has been freed back to the system (after the start-up's temporary data).
void releaseFreeMemory();

// The machine's memory in bytes: all of it and what is free for a program now (the kernel's
// estimate, cache it can drop included), each within the limit of the control group the program
// runs in; 0 where it cannot be read.
struct MemorySize
{
    qint64 total = 0;
    qint64 available = 0;
};
MemorySize memorySize();

QString appDataDir();     // APPDATA after initEnvironment()
QString homeDir();        // HOME
QString documentsDir();
QString desktopDir();
QString configDir();      // $XDG_CONFIG_HOME, else ~/.config

// The per-user runtime folder, for the sockets named `socketNames` (and, where the room for their
// paths is all that counts, nothing else): $XDG_RUNTIME_DIR when it is a folder of this user's
// alone (owned by the user, no access for others), else `fallback`, a folder in a place of the
// user's own, made private by makePrivateFolder. A folder where a socket's path would not fit
// (socketPathFits) is passed over. Never a shared folder such as /tmp: empty, with `why`, when
// neither can be had.
QString runtimeDir(const QString &fallback, const QStringList &socketNames, QString *why = nullptr);

QString executablePath(); // absolute path of the running program, from the system, not argv
QString executableDir();

// ---- the program's own folders -------------------------------------------------------------

// What the program keeps in its own folders (the data folder, the service root, caches, the
// settings store) is the user's alone, as a Windows profile is: folders 0700, files 0600.
inline constexpr QFileDevice::Permissions privateFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// `permissions` without group's and others' access.
inline QFileDevice::Permissions ownersPart(QFileDevice::Permissions permissions)
{
    return permissions & ~(QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                           | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// Makes `path` a folder of this user's alone. Folders missing on the way are made with mode 0700.
// When `path` was there it must belong to this user (a link to it too): one of another user is
// refused, never used. One open to others is put right with everything below it: this user's
// folders become 0700, the files lose group's and others' access (0644 → 0600, 0755 → 0700);
// links are not followed, other file systems not entered. An entry of another user below it is
// set aside (neither changed nor entered), as it is in a folder that is private already. False
// with `error` (naming the folder) on a refusal, or when it cannot be made; `systemError` is then
// the system's error number (EACCES, ENOTDIR, ...), 0 for a folder of another user.
bool makePrivateFolder(const QString &path, QString *error = nullptr, int *systemError = nullptr);
// Makes the folders missing on the way to `path` with mode 0700, as makePrivateFolder does, and
// leaves those that are there as they are: for folders below one of the program's own that was
// made private already, and for a folder a caller chose. False, with `error`, when `path` cannot
// be made or is no folder.
bool makeFolders(const QString &path, QString *error = nullptr);

// ---- where a job's results go ------------------------------------------------------------

// Whether no other account can change the way to `folder`, the folder a job writes its results
// into (a tool's sub-folder, a split's or a job's own folder): every folder and link on the way,
// and through each link, is this user's or the system's (root's), and one that others may write
// into is sticky (as /tmp is), so that nobody else can rename or replace what is this user's in
// it; `folder` itself is a folder of this user's that no other account may write into. A link on
// the way is fine as long as it is this user's or root's. Nothing is followed before it is checked.
struct FolderWay
{
    enum class Problem {
        None,
        Missing,      // `at` is not there
        NotFolder,    // `at` is no folder
        Foreign,      // `at` belongs to another account (`owner`)
        ForeignLink,  // `at` is a link of another account (`owner`)
        OpenToOthers, // others may write into `at`, which is not sticky (or is the folder itself)
        Failed,       // `at` could not be looked at or made: `systemError`
    };
    Problem problem = Problem::None;
    QString at;
    qint64 owner = -1;
    int systemError = 0;
    bool ok() const { return problem == Problem::None; }
};
// With `asHolder`, `folder` is checked as one on the way: the user's or root's, sticky when open
// to others (an output root such as /tmp, which receives only folders of the program's own).
FolderWay checkOutputFolder(const QString &folder, bool asHolder = false);
// Makes the folders missing on the way to `folder` (mode 0755, never writable by others), each
// only once the way to it is checked, then checks the whole way as checkOutputFolder does. The
// folders it made, the deepest first, go into `made`; on a failure it removes them again while
// they are empty.
FolderWay makeOutputFolder(const QString &folder, QStringList *made = nullptr);
// Creates the file `path` new and empty: never through a link, never over anything there.
bool createNewFile(const QString &path, QString *error = nullptr);
// Renames `from` onto `to`, which must not be there: nothing is ever replaced.
bool renameNoReplace(const QString &from, const QString &to, QString *error = nullptr);

// The sizes of the files below `folder` added up: a link to a file counts with its target's size,
// a link to a folder is not entered, a dangling link, an entry whose size cannot be read and a
// folder that cannot be listed add nothing. Reads directory entries and sizes only, each relative
// to its open folder. `interrupted`, when given, is asked between entries and ends the walk.
quint64 folderFileBytes(const QString &folder, const std::function<bool()> &interrupted = {});

// A system program (the drivers' tools, such as nvidia-smi) from the system's own program folders
// (/usr/bin, /bin, /usr/local/bin, /usr/sbin, /sbin), never one that PATH or the working folder
// offers; empty when there is none. Tests point the search at folders of their own.
QString systemProgram(const QString &name);
void setSystemProgramFolders(const QStringList &folders); // an empty list restores the system's

// ---- single instance -----------------------------------------------------------------------

// A lock named after `name` in `folder`, a folder of the user's own: one per user and folder
// (the data folder), whichever session or runtime folder a process has. create() takes it or
// reports that another live process holds it (stale locks of dead processes are taken over).
class InstanceLock
{
public:
    enum class Result { Created, AlreadyExists, Failed };
    InstanceLock(const QString &name, const QString &folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;
    Result create();
    QString errorString() const;

private:
    struct Impl;
    Impl *d;
};

// ---- processes -----------------------------------------------------------------------------

qint64 currentPid();

// Starts `program` (a path, not searched for) detached with an argument list, never through a
// shell, as posix::startDetached does. Returns the pid, or -1 with `error` set.
qint64 startDetached(const QString &program, const QStringList &args, const QString &workingDir,
                     QString *error = nullptr);

// Waits until the process `pid` has ended. Returns false when it cannot be watched (no such
// process, or access refused), true once it ended; `timeoutMs` < 0 waits for ever, and a time-out
// also returns false.
bool waitForPidExit(qint64 pid, int timeoutMs = -1);
bool isProcessAlive(qint64 pid);

// Processes of the current user whose executable file has this name. When `underFolder` is given,
// only those whose executable lies below it.
QList<qint64> findProcessesByName(const QString &fileName, const QString &underFolder = {});
void killPid(qint64 pid);                  // SIGKILL; a gone process is no failure
void terminatePid(qint64 pid);             // SIGTERM
// Path of the executable of a live process, or empty.
QString processExecutable(qint64 pid);
// Whether `pid` is `ancestor` or one of its descendants.
bool isDescendantOf(qint64 pid, qint64 ancestor);

// Who holds the TCP sockets that a connection to 127.0.0.1:`port` reaches: the one the kernel
// hands it to (on 127.0.0.1 before one on every address; an IPv6-only one never), or every one
// of those that share the port. The holders are looked for among `root` and the processes below
// it, which reads only their descriptors (every process's when `root` is 0).
struct PortListeners
{
    QList<qint64> pids;  // the processes of this user looked at that hold one, in increasing order
    bool others = false; // one is another user's, or held by none of those processes of this user
    // Where the kernel's socket diagnostics cannot be asked, the sockets on `::` count as reached,
    // but whether they are IPv6-only (never reached) is not known: when they are all there is, a
    // connection may reach none of them, and they are no owner of the port.
    bool unsure = false;
};
PortListeners portListeners(quint16 port, qint64 root = 0);

// Process groups: a child that leads a group of its own takes the processes it starts along into
// it, and they stay in it after the child is gone (re-parented to init), so the whole tree can be
// ended at once.
// For QProcess::setChildProcessModifier: runs in the child between fork and exec (async-signal-
// safe) and makes it the leader of a new group whose id is its pid.
void leadNewProcessGroup();
// The processes of the current user in process group `pgid` (never this process).
QList<qint64> processGroupMembers(qint64 pgid);
// For QProcess::setChildProcessModifier: in the child (async-signal-safe), what it makes is the
// user's alone (umask 077), for helpers that write into the program's own folders.
void makeFilesPrivate();
// SIGKILL to every process of group `pgid`; never to this process's own group.
void killProcessGroup(qint64 pgid);
// When the process `pid` started (clock ticks since boot), which tells it apart from a later
// process with the same id; 0 when there is none.
quint64 processStartTime(qint64 pid);

// Ends this process at once with `code` once standard output and error are flushed: no
// destructors, no exit handlers. For the fatal paths, where the program's state is not trusted.
[[noreturn]] void exitNow(int code);

// ---- terminate signals ----------------------------------------------------------------------

// SIGTERM (a desktop session's log-out), SIGINT and SIGHUP no longer end the process from here
// on: each is kept for the handler that onTerminateSignals installs later, and noted for
// terminateSignalCame and whenTerminateSignal. For the very start, before the application object
// exists (the start's refusals show their boxes then). False when they could not be caught.
bool catchTerminateSignals();
// The first of those signals that came since they were caught, or 0.
int terminateSignalCame();
// Runs `then` once, through the event loop of `context`'s thread, when such a signal has come (at
// once when one came already); the watch goes with `context`. For a modal box, which gives way to
// the signal: it closes, and its caller then leaves as its own end does.
void whenTerminateSignal(QObject *context, std::function<void()> then);
// Each of those signals is handed to `handler`, with its number, on the thread that installs it,
// through that thread's event loop (the signal handler only writes to a pipe); one that came
// before is handed over as soon as that loop runs. Needs a QCoreApplication; installing again
// replaces the handler. Returns false when the signals could not be caught.
bool onTerminateSignals(std::function<void(int signal)> handler);
// Gives those signals their default action again, so that one coming from now on ends the process
// at once, and returns the first one that came but did not reach its handler (the event loop had
// ended), or 0.
int endTerminateSignals();

// ---- console and failure reports -----------------------------------------------------------

// Sends standard output and error to the null device for the rest of the run.
void discardConsoleOutput();
// The calling thread's stack, one line per frame, innermost first, starting `skip` frames above
// the caller of callStack.
QStringList callStack(int skip = 0);
// The readable (demangled) name of a C++ type.
QString typeName(const std::type_info &type);

// ---- device facts --------------------------------------------------------------------------

QString hostName();
// Total bytes of the volume holding "/"; nullopt when it cannot be queried.
std::optional<qint64> systemVolumeTotalBytes();
// Serial number of the disk holding "/", trimmed; empty when unknown.
QString systemDiskSerial();
// Stable operating-system text (distribution name and version, not the kernel build).
QString osText();

// Mounted local volumes the user can write. Tests replace the provider.
struct Volume
{
    QString root;        // mount point
    qint64 freeBytes = 0;
};
using VolumeProvider = std::function<QList<Volume>()>;
QList<Volume> writableVolumes();
void setVolumeProvider(VolumeProvider provider); // empty function restores the system one
// The volume that stands for Windows' drive C: (the one holding the home folder).
QString homeVolumeRoot();

// ---- message sockets (the progress pipe) -------------------------------------------------

// Whether `path` can name a Unix socket: at most 107 bytes. `why` says why not, lengths and path.
bool socketPathFits(const QString &path, QString *why = nullptr);

// A connected Unix SOCK_SEQPACKET socket: one send is one message, read whole by one receive.
// receive() blocks; shutdown() may be called from another thread to wake it.
class MessageSocket
{
public:
    enum class Status { Ok, NotFound, Closed, Truncated, Interrupted, Failed };
    MessageSocket();
    explicit MessageSocket(int fd); // takes over a connected socket
    ~MessageSocket();
    MessageSocket(const MessageSocket &) = delete;
    MessageSocket &operator=(const MessageSocket &) = delete;

    // NotFound: no socket file at `path`, or one that nobody listens on (left by a server that
    // was killed); Failed otherwise with `error`.
    Status connectTo(const QString &path, QString *error = nullptr);
    // One message of at most `maxSize` bytes. A longer one yields Truncated; the peer's close
    // yields Closed; a zero-length message is Ok with an empty `message`.
    Status receive(QByteArray *message, int maxSize, QString *error = nullptr);
    // Sends one message; gives up after `timeoutMs` while the peer does not read (-1: never).
    bool send(const QByteArray &message, int timeoutMs = -1, QString *error = nullptr);
    // The peer's process and user (SO_PEERCRED); -1 when unknown.
    qint64 peerPid() const;
    qint64 peerUid() const;
    bool isOpen() const;
    void shutdown(); // thread-safe: ends a blocked receive/send
    void close();

private:
    std::atomic_int m_fd{-1};
};

// The listening end: a socket file (mode 0600) that replaces a stale one of the same name.
class MessageServer
{
public:
    MessageServer() = default;
    ~MessageServer();
    MessageServer(const MessageServer &) = delete;
    MessageServer &operator=(const MessageServer &) = delete;

    bool listen(const QString &path, QString *error = nullptr);
    // Blocks until a peer connects; null after shutdown() or a failure.
    std::unique_ptr<MessageSocket> accept(QString *error = nullptr);
    void shutdown(); // thread-safe: ends a blocked accept
    void close();    // also removes the socket file
    QString path() const { return m_path; }

private:
    std::atomic_int m_fd{-1};
    QString m_path;
};

// Removes the socket file at `path` when nobody listens on it any more (its server was killed);
// never a socket that a server still accepts on, nor anything but a socket. True when it removed
// one.
bool removeStaleSocket(const QString &path);

qint64 currentUid();

// Qt's own settings file in the configuration folder (QtProject.conf, where Qt's file dialogs
// keep the folders visited) made the user's alone, as the program's files are: made empty with
// mode 0600 where it is missing, so that Qt, which keeps a file's mode when it writes it anew,
// writes it 0600; group's and others' access taken from one that is there. A link, or a file of
// another user, is left alone.
void keepQtSettingsPrivate();

// ---- settings store backend ----------------------------------------------------------------

// Typed values kept apart: 32-bit unsigned numbers, texts and binary values. One folder per store
// under configDir(); one file per value; writes are atomic (temp file + rename); folder 0700,
// files 0600; a store folder of another user, or a link, is never written into. Every call reads
// the disk afresh. A value whose file is not a regular file (a link, a FIFO, a device, a folder),
// is larger than 1 MiB or does not decode reads as absent.
class SettingsBackend
{
public:
    enum class Type { None, Dword, Text, Binary };
    struct Value
    {
        Type type = Type::None;
        quint32 dword = 0;
        QString text;
        QByteArray binary;
    };

    // `relativeKey` such as "ZelvaroAI/WindowSettings".
    explicit SettingsBackend(const QString &relativeKey);

    QString folder() const;
    // Makes the store's folders as a write does: the user's alone, in a configuration folder of
    // the user's, none of them a link. False with `error` naming the folder and why.
    bool prepare(QString *error = nullptr);
    Value read(const QString &name) const;               // Type::None when absent
    bool write(const QString &name, const Value &value, QString *error = nullptr);
    bool remove(const QString &name, QString *error = nullptr); // absent is no failure
    bool removeAll(QString *error = nullptr);
    QList<QPair<QString, Value>> readAll() const;

private:
    QString m_relativeKey;
};

} // namespace platform
