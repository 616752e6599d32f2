/*
 * Linux process, path and shared library helpers built straight on system calls and standard
 * strings. The central part starts a program detached through two forks and reports back over two
 * pipes, so the caller learns both the new pid and whether the exec worked. A simpler path spawns
 * a program and waits for its exit code. Functions that can fail in several ways take an optional
 * error string, filled only when it is given. Calls that a signal can interrupt are repeated on
 * EINTR.
 */
#include "platform/Posix.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::posix {

// Drops a trailing ".exe" in either case, so "Tool.EXE" becomes "Tool"; other names come back as
// they are. Setting bit 0x20 turns an ASCII capital into its small letter and leaves the dot
// alone.
std::string programFileName(std::string_view baseName)
{
    constexpr std::string_view ext = ".exe";
    if (baseName.size() >= ext.size()) {
        const std::string_view tail = baseName.substr(baseName.size() - ext.size());
        bool same = true;
        for (size_t i = 0; i < ext.size(); ++i)
            same = same && (tail[i] | 0x20) == ext[i];
        if (same)
            baseName.remove_suffix(ext.size());
    }
    return std::string(baseName);
}

// Adds a slash only where `dir` does not end in one; an empty `dir` therefore gives "/name".
std::string childPath(std::string_view dir, std::string_view name)
{
    std::string path(dir);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string executablePath()
{
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0)
            return {};
        // readlink neither terminates the text nor reports truncation. A result that fills the
        // buffer may be cut short, so only a shorter one is accepted and otherwise the buffer
        // doubles: 256, 512, and so on.
        if (size_t(n) < buf.size()) {
            buf.resize(size_t(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string executableDir()
{
    const std::string path = executablePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // For a program directly under the root the slash is at 0, and cutting there would leave an
    // empty string.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

long long currentPid()
{
    return ::getpid();
}

// On a folder the execute bit means permission to enter it, which chdir needs; being able to list
// it is not required.
bool isEnterableDir(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

// Returns true only when all `size` bytes came. End of file before that gives false, which
// startDetached relies on to recognise a successful exec.
bool readFully(int fd, void *data, size_t size)
{
    auto *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

void writeFully(int fd, const void *data, size_t size)
{
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= size_t(n);
    }
}

void closeBoth(int fds[2])
{
    ::close(fds[0]);
    ::close(fds[1]);
}

// Takes the error number as a value because cleanup before the call, such as closing pipes, may
// overwrite errno. The -1 lets callers return the result directly.
long long failed(std::string *error, const std::string &what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
    return -1;
}

// argv for exec: the program, its arguments, a null; pointers into the strings given.
std::vector<char *> argvOf(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Why the program's process could not exec: the step and its errno.
struct ExecFailure
{
    // Travels through the pipe as raw bytes; writer and reader are forks of one program, so the
    // layout agrees.
    enum Step : int { WorkingDir, Stdin, Exec } step;
    int err;
};

// In the program's own process, before exec: only async-signal-safe calls from here on.
[[noreturn]] void execChild(const char *program, char *const argv[], const char *workingDir, int reportFd)
{
    // Keep the report pipe clear of the standard descriptors about to be set.
    if (reportFd <= STDERR_FILENO) {
        // Takes the lowest free descriptor from 3 up. The copy must be close-on-exec too, or a
        // started program would hold the pipe open and the parent would wait for an end of file
        // that does not come.
        const int moved = ::fcntl(reportFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved >= 0)
            reportFd = moved;
    }
    ExecFailure failure{ExecFailure::WorkingDir, 0};
    if (::chdir(workingDir) != 0) {
        failure.err = errno;
    } else {
        failure.step = ExecFailure::Stdin;
        // Opened without close-on-exec: if descriptor 0 was closed, open returns 0 itself and it
        // has to survive the exec. Otherwise dup2 puts it there and the spare one is closed.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0) {
            failure.err = errno;
        } else if (null != STDIN_FILENO) {
            if (::dup2(null, STDIN_FILENO) < 0)
                failure.err = errno;
            ::close(null);
        }
    }
    if (failure.err == 0) {
        // An ignored SIGPIPE would be inherited across exec, so the default is restored first.
        // execv returns only on failure.
        failure.step = ExecFailure::Exec;
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(program, argv);
        failure.err = errno;
    }
    writeFully(reportFd, &failure, sizeof failure);
    ::_exit(127);
}

} // namespace

// Returns the program's pid, or -1 with a reason. Blocks until the exec has succeeded or failed,
// not until the program ends.
long long startDetached(const std::string &program, const std::vector<std::string> &args,
                        const std::string &workingDir, std::string *error)
{
    // Everything the children need is built before forking.
    std::vector<char *> argv = argvOf(program, args);

    // pidPipe carries the started pid from the middle process; execPipe an errno from the
    // program's process when it could not exec, and EOF (close-on-exec) when it did.
    int pidPipe[2];
    int execPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0)
        return failed(error, "pipe", errno);
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        const int err = errno;
        closeBoth(pidPipe);
        return failed(error, "pipe", err);
    }

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int err = errno;
        closeBoth(pidPipe);
        closeBoth(execPipe);
        return failed(error, "fork", err);
    }
    if (middle == 0) {
        // A new session, one more fork, and gone: the program is adopted by init (or the
        // nearest subreaper), not by us.
        ::close(pidPipe[0]);
        ::close(execPipe[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pidPipe[1]);
            execChild(program.c_str(), argv.data(), workingDir.c_str(), execPipe[1]);
        }
        // One number carries both outcomes: a pid is positive, a failed fork is its negated errno.
        // With EAGAIN (11) the parent reads -11 and turns it back into 11.
        const long long reported = child < 0 ? -(long long)errno : (long long)child;
        writeFully(pidPipe[1], &reported, sizeof reported);
        ::_exit(0);
    }

    ::close(pidPipe[1]);
    ::close(execPipe[1]);
    // The parent's write ends must be closed before reading, since a pipe reports end of file only
    // once every writer has closed it.
    long long pid = 0;
    const bool gotPid = readFully(pidPipe[0], &pid, sizeof pid);
    ::close(pidPipe[0]);
    // Reaps the middle process, which would otherwise remain a zombie.
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    ExecFailure failure{};
    // Waits for the exec's outcome: a full record means it failed, end of file means the program
    // is running.
    const bool execFailed = gotPid && pid > 0 && readFully(execPipe[0], &failure, sizeof failure);
    ::close(execPipe[0]);

    if (!gotPid) {
        if (error)
            *error = "the starting process ended before it reported";
        return -1;
    }
    if (pid <= 0)
        return failed(error, "fork", int(-pid));
    if (execFailed) {
        switch (failure.step) {
        case ExecFailure::WorkingDir:
            return failed(error, "cannot enter " + workingDir, failure.err);
        case ExecFailure::Stdin:
            return failed(error, "cannot open /dev/null", failure.err);
        case ExecFailure::Exec:
            break;
        }
        return failed(error, "cannot execute " + program, failure.err);
    }
    return pid;
}

// Returns the exit code, 0 to 255, or -1 when the program could not be started or waited for, or
// died by a signal.
int runAndWait(const std::string &program, const std::vector<std::string> &args,
               const std::string &workingDir, std::string *error)
{
    std::vector<char *> argv = argvOf(program, args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t pid = -1;
    // posix_spawn returns its error number rather than setting errno. A working folder that cannot
    // be entered also shows up here.
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return int(failed(error, "cannot execute " + program, rc));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return int(failed(error, "waitpid", errno));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (error)
        *error = program + " ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
}

// Works for processes that are not our children, such as those from startDetached, which waitpid
// cannot wait for. The process descriptor becomes readable when the process ends.
void waitForExit(long long pid)
{
    if (pid <= 0)
        return;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(fd);
        return;
    }
    // ESRCH means the process is already gone. In the fallback below, EPERM from kill still proves
    // that the process exists.
    if (errno == ESRCH)
        return;
    // A kernel without process descriptors: look now and then.
    while (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
        sleepMs(20);
}

void sleepMs(int ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. After an interruption nanosleep stores the remainder
    // in `left`, so the repeat sleeps only what is missing.
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void *loadModule(const std::string &path, std::string *error)
{
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the module's symbols from serving modules loaded later.
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module && error)
        *error = ::dlerror();
    return module;
}

void *moduleSymbol(void *module, const char *name, std::string *error)
{
    void *address = ::dlsym(module, name);
    if (!address && error)
        *error = ::dlerror();
    return address;
}

} // namespace platform::posix
