#include "platform/print/DocumentFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/file.h>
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
        return beside_ ? Replace(st) : WriteInPlace(file.Get(), st);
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

// The document takes the file's name by a rename, with the file's permissions.
bool TDocumentFile::Replace(const struct stat& st)
{
    const int folder = folder_.Get();
    if (::fchmod(part_.Get(), st.st_mode & 07777) != 0 || ::fsync(part_.Get()) != 0 || (partName_.empty() && !NamePart()) ||
        ::renameat(folder, partName_.c_str(), folder, name_.c_str()) != 0)
        return false;
    partName_.clear();
    SyncFolderOf(target_);
    return true;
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
