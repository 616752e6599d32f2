#include "platform/Platform.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

quint64 folderFileBytes(const QString &folder, const std::function<bool()> &interrupted)
{
    quint64 total = 0;
    if (folder.isEmpty())
        return total;
    // The open folders from the top down to the one being listed: a folder is listed as soon as it
    // is met, so only as many stay open as the tree is deep.
    std::vector<DIR *> open;
    const auto enter = [&](int fd) {
        if (fd < 0)
            return;
        if (DIR *d = fdopendir(fd))
            open.push_back(d);
        else
            ::close(fd);
    };
    enter(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (!open.empty()) {
        DIR *d = open.back();
        dirent *e = readdir(d);
        if (!e) {
            closedir(d);
            open.pop_back();
            continue;
        }
        if (interrupted && interrupted())
            break;
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const int dfd = dirfd(d);
        unsigned char type = e->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            enter(openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            continue;
        }
        // A file, or a link: its target's size, unless the target is a folder or missing.
        if (fstatat(dfd, name, &st, 0) == 0 && !S_ISDIR(st.st_mode))
            total += quint64(st.st_size);
    }
    for (DIR *d : open)
        closedir(d);
    return total;
}

} // namespace platform
