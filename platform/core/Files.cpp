/*
 * Wraps raw POSIX calls used when writing files. FollowLinks finds the file a write should really
 * reach, WriteAll pushes every byte to a descriptor, and SyncFolderOf flushes the folder that
 * holds a path. ParentFolder serves both path steps.
 */
#include "platform/core/Files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorm {

void TFd::Reset(int fd)
{
    // Closes the old descriptor only when one is held; -1 means none.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // No byte taken and no error given: the disk had no room for any, as the callers
            // should hear it.
            errno = ENOSPC;
            return false;
        }
        // A short write leaves the rest in view for the next round.
        data.remove_prefix(size_t(n));
    }
    return true;
}

std::string ParentFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // E.g. "/a" gives "/", "a/b/c" gives "a/b".
    return slash == 0 ? "/" : path.substr(0, slash);
}

int FollowLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        // A missing file ends the chain without error, and target then names the file to create.
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (hops == kMaxLinkHops)
            return ELOOP;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf);
        if (n <= 0)
            return n < 0 ? errno : ENOENT;
        // A full buffer may hold a cut name, so it is refused.
        if (size_t(n) == sizeof buf)
            return ENAMETOOLONG;
        const std::string next(buf, size_t(n));
        // A relative target is relative to the folder of the link.
        target = next.front() == '/' ? next : ParentFolder(target) + "/" + next;
    }
}

void SyncFolderOf(const std::string& path)
{
    const int folder = ::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    ::fsync(folder);
    ::close(folder);
}

} // namespace qorm
