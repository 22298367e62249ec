// File helpers shared by the programs' pure cores and by the printer (POSIX, no Qt).
#pragma once

#include <string>
#include <string_view>

namespace qorm {

// A file descriptor of ours, closed when it goes.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd = -1);

private:
    int fd_;
};

// Writes all of `data` to `fd`, across short and interrupted writes; false, with errno set, when
// a write fails (ENOSPC when the system takes no byte and names no error).
bool WriteAll(int fd, std::string_view data);

// The folder of `path`: "." for a bare name, "/" for a name in the root folder.
std::string ParentFolder(const std::string& path);

// Links followed from a path to the file it names; Linux follows as many.
constexpr int kMaxLinkHops = 40;

// The file that `path` names once its symbolic links are followed, also when the last of them
// points at a file that does not exist yet: a write goes there and leaves the links as they
// are. Returns 0, or the errno of a loop (ELOOP), of a chain too long, or of a link that
// cannot be read.
int FollowLinks(const std::string& path, std::string& target);

// Puts the folder that holds `path` on its disk, so that a file renamed into it stays there
// after a crash. A folder that cannot be opened is left as it is.
void SyncFolderOf(const std::string& path);

} // namespace qorm
