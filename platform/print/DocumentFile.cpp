#include "platform/print/DocumentFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace qorm {

namespace {

// What names a part of ours in a folder: ".<file>.qorm-part-<random>".
constexpr std::string_view kPartMark = ".qorm-part-";
constexpr std::string_view kPartDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kNameAttempts = 100;
// Of the file's name, as much as leaves room for the mark and the number in a name.
constexpr size_t kMaxPartStem = 200;
// Landings begun again when another process takes or changes the file's name meanwhile.
constexpr int kLandAttempts = 3;

std::string PartName(const std::string& stem)
{
    static thread_local std::mt19937 random{std::random_device{}()};
    std::string number;
    for (unsigned n = unsigned(random()); n > 0 || number.empty(); n /= unsigned(kPartDigits.size()))
        number += kPartDigits[n % kPartDigits.size()];
    return '.' + stem.substr(0, kMaxPartStem) + std::string(kPartMark) + number;
}

bool IsPartName(std::string_view name)
{
    const size_t mark = name.rfind(kPartMark);
    if (name.empty() || name.front() != '.' || mark == std::string_view::npos || mark == 0)
        return false;
    const size_t number = mark + kPartMark.size();
    return number < name.size() && name.find_first_not_of(kPartDigits, number) == std::string_view::npos;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `name` in `folder` still names the file open as `fd`.
bool Names(int folder, const std::string& name, int fd)
{
    struct stat named {};
    struct stat open {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 && SameFile(named, open);
}

// The extended attributes of an open file (access lists, security labels, users' own), by name;
// false when they cannot be read whole.
bool Attributes(int fd, std::map<std::string, std::string>& attributes)
{
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0)
        return size == 0 || errno == ENOTSUP; // none, or a file system without them
    std::string names(size_t(size), '\0');
    const ssize_t listed = ::flistxattr(fd, names.data(), names.size());
    if (listed < 0)
        return false;
    names.resize(size_t(listed));
    for (size_t at = 0; at < names.size();) {
        const size_t end = names.find('\0', at);
        if (end == std::string::npos)
            return false;
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        const ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (length < 0)
            return false;
        std::string& value = attributes[name];
        value.resize(size_t(length));
        if (length > 0 && ::fgetxattr(fd, name.c_str(), value.data(), value.size()) != length)
            return false;
    }
    return true;
}

// Parts that prints which died left with a name: only our own, only while no print holds them
// (a print keeps its part locked), never through a link, never a file with other names.
void RemoveLeftovers(int folder)
{
    const int list = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = list >= 0 ? ::fdopendir(list) : nullptr;
    if (!dir) {
        if (list >= 0)
            ::close(list);
        return;
    }
    std::vector<std::string> parts;
    while (const dirent* entry = ::readdir(dir))
        if (IsPartName(entry->d_name))
            parts.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : parts) {
        const TFd part(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (part.Get() < 0 || ::fstat(part.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        if (::flock(part.Get(), LOCK_EX | LOCK_NB) == 0 && Names(folder, name, part.Get()))
            ::unlinkat(folder, name.c_str(), 0);
    }
}

} // namespace

TDocumentFile::TDocumentFile(std::string chosen) : chosen_(std::move(chosen)) {}

TDocumentFile::~TDocumentFile()
{
    ForgetPartName();
    // A file that writing in place began to change and did not finish is not a print.
    struct stat now {};
    if (changed_ && ::fstatat(folder_.Get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, changedFile_))
        ::unlinkat(folder_.Get(), name_.c_str(), 0);
}

bool TDocumentFile::Start()
{
    struct stat st {};
    if (::stat(chosen_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe can neither be replaced nor read back: the whole document is
        // copied into it.
        device_ = true;
        target_ = chosen_;
        return MakeTempPart();
    }
    if (FollowLinks(chosen_, target_) != 0)
        return false;
    const std::string folder = ParentFolder(target_);
    name_ = target_.substr(target_.find_last_of('/') + 1);
    folder_.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (name_.empty() || folder_.Get() < 0)
        return false;
    const bool exists = ::fstatat(folder_.Get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // A file the user may not write is left alone, as writing it in place would.
    if (exists && ::faccessat(folder_.Get(), name_.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    // Beside the file, on its file system, so that it can take the file's name in one step; made
    // as a new file there is (its group, its permissions), private while it may replace a file.
    beside_ = MakePart(folder_.Get(), folder, name_, exists ? 0600 : 0666);
    if (beside_)
        return true;
    // A folder that takes no new file, yet the file may be written: it is written in place, once
    // the document is whole.
    return exists && MakeTempPart();
}

bool TDocumentFile::MakeTempPart()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    temp_.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return temp_.Get() >= 0 && MakePart(temp_.Get(), folder, "qorm-print", 0600);
}

// Without a name where the file system allows, so that nothing of it outlives this process; else
// under a hidden name that a later print removes if this one dies.
bool TDocumentFile::MakePart(int folder, const std::string& folderPath, const std::string& stem, mode_t mode)
{
    RemoveLeftovers(folder);
    partFolder_ = folder;
    part_.Reset(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (part_.Get() >= 0) {
        // The engine opens it through the process's own link to it.
        partPath_ = "/proc/self/fd/" + std::to_string(part_.Get());
        if (::flock(part_.Get(), LOCK_EX) == 0 && ::access(partPath_.c_str(), W_OK) == 0)
            return true;
    } else if (errno != EOPNOTSUPP && errno != EISDIR) {
        return false; // the folder takes no new file
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = PartName(stem);
        part_.Reset(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (part_.Get() < 0 && errno == EEXIST)
            continue;
        if (part_.Get() < 0)
            return false;
        // A print removing leftovers may have taken it before it was locked.
        if (::flock(part_.Get(), LOCK_EX) == 0 && Names(folder, name, part_.Get())) {
            partName_ = name;
            partPath_ = folderPath + '/' + name;
            return true;
        }
    }
    part_.Reset();
    return false;
}

bool TDocumentFile::NamePart()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = PartName(name_);
        if (::linkat(AT_FDCWD, partPath_.c_str(), partFolder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            partName_ = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void TDocumentFile::ForgetPartName()
{
    if (!partName_.empty() && Names(partFolder_, partName_, part_.Get()))
        ::unlinkat(partFolder_, partName_.c_str(), 0);
    partName_.clear();
}

bool TDocumentFile::ReadPart(std::string& bytes) const
{
    struct stat st {};
    if (::fstat(part_.Get(), &st) != 0)
        return false;
    bytes.resize(size_t(st.st_size));
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pread(part_.Get(), bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool TDocumentFile::Land()
{
    if (device_)
        return CopyToDevice();
    for (int attempt = 0; attempt < kLandAttempts; ++attempt) {
        // What is replaced is decided from the file as it is now, open: the file that is then
        // written in place, or that the rename must find at its name.
        const TFd file(::openat(folder_.Get(), name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (file.Get() < 0) {
            if (errno != ENOENT || !beside_)
                return false;
            if (LinkNew())
                return true;
            if (errno != EEXIST)
                return false;
            continue; // the name was taken meanwhile: the document lands on what took it
        }
        struct stat st {};
        if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        const Swap swap = beside_ ? SwapIn(file.Get(), st) : Swap::Refused;
        if (swap == Swap::Done || swap == Swap::Failed)
            return swap == Swap::Done;
        if (swap == Swap::Refused)
            return WriteInPlace(file.Get(), st);
    }
    return false;
}

// A new file: the whole document takes the free name in one step, on the disk before the folder
// names it, and never takes the place of a file that got the name meanwhile.
bool TDocumentFile::LinkNew()
{
    if (::fsync(part_.Get()) != 0)
        return false;
    const int folder = folder_.Get();
    bool linked = false;
    if (partName_.empty()) {
        linked = ::linkat(AT_FDCWD, partPath_.c_str(), folder, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
    } else if (::renameat2(folder, partName_.c_str(), folder, name_.c_str(), RENAME_NOREPLACE) == 0) {
        linked = true;
        partName_.clear();
    } else if (errno == EINVAL) {
        // A file system that renames only over a name (its hidden name goes with the part).
        linked = ::linkat(folder, partName_.c_str(), folder, name_.c_str(), 0) == 0;
    }
    if (linked)
        SyncFolderOf(target_);
    return linked;
}

// The document takes the file's name by a rename only where it then is what the file was: the
// same owner and group (where this process may give it them), the same permissions and extended
// attributes (access lists, labels), the file's only name; and where the folder lets this
// process replace the file (a sticky folder: its owner's or the file's).
TDocumentFile::Swap TDocumentFile::SwapIn(int file, const struct stat& st)
{
    struct stat own {};
    if (st.st_nlink != 1 || ::fstat(part_.Get(), &own) != 0)
        return Swap::Refused;
    if ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) && ::fchown(part_.Get(), st.st_uid, st.st_gid) != 0)
        return Swap::Refused;
    // After the owner: a change of owner clears the set-id bits.
    std::map<std::string, std::string> kept, made;
    if (::fchmod(part_.Get(), st.st_mode & 07777) != 0 || !Attributes(file, kept) || !Attributes(part_.Get(), made) || kept != made)
        return Swap::Refused;
    if (::fsync(part_.Get()) != 0 || (partName_.empty() && !NamePart()))
        return Swap::Refused;
    const int folder = folder_.Get();
    // The names are exchanged, so that the file can be checked and given its name back.
    if (::renameat2(folder, partName_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) != 0) {
        // A file system that exchanges no names replaces the file that has the name now.
        if (errno == EINVAL && ::renameat(folder, partName_.c_str(), folder, name_.c_str()) == 0) {
            partName_.clear();
            SyncFolderOf(target_);
            return Swap::Done;
        }
        ForgetPartName();
        return Swap::Refused;
    }
    struct stat replaced {};
    if (::fstatat(folder, partName_.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(replaced, st)) {
        ::unlinkat(folder, partName_.c_str(), 0);
        partName_.clear();
        SyncFolderOf(target_);
        return Swap::Done;
    }
    // Another file took the name between the check and the rename: it gets its name back.
    if (::renameat2(folder, partName_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) != 0) {
        partName_.clear(); // that name is the other file's now
        return Swap::Failed;
    }
    return Swap::Changed;
}

// Every byte of the document into the file itself, which so keeps all it is. The space for all
// of it is taken first, so that a full disk refuses the document before a byte of the file
// changes; only a failing disk can stop the writing once it began.
bool TDocumentFile::WriteInPlace(int file, const struct stat& st)
{
    std::string bytes;
    if (!ReadPart(bytes))
        return false;
    if (::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 && errno != EOPNOTSUPP)
        return false;
    changed_ = true;
    changedFile_ = st;
    if (!WriteAll(file, bytes) || ::ftruncate(file, off_t(bytes.size())) != 0 || ::fsync(file) != 0)
        return false;
    changed_ = false;
    return true;
}

bool TDocumentFile::CopyToDevice()
{
    std::string bytes;
    if (!ReadPart(bytes))
        return false;
    const TFd device(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    return device.Get() >= 0 && WriteAll(device.Get(), bytes);
}

} // namespace qorm
