/*
 * Handles the local side of transfers with POSIX calls. An upload source is opened read-only,
 * checked to be a regular file, locked according to its share flags, and then read and positioned
 * directly. A download target goes through Create, which resolves a symbolic link and can seed a
 * uniquely named temporary file with the start of the existing target. It returns an object that
 * owns that temporary file: Write records any failure, Finish closes the file and reports the
 * failure, and Commit renames the file over the target. Destroying the object without Commit
 * deletes the temporary file.
 */
#include "term/ftp/FtpLocalFile.h"

#include "platform/core/Files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorm::ftp {

namespace {

// Share values other than the three handled here, including compatible and deny-none, give 0,
// which Open treats as no lock.
int LockFor(uint16_t shareFlags)
{
    switch (shareFlags) {
    case fmShareExclusive:
    case fmShareDenyRead:
        return LOCK_EX;
    case fmShareDenyWrite:
        return LOCK_SH;
    default:
        return 0;
    }
}

// Copies the first count bytes of from into to (both at offset 0).
bool CopyPrefix(int from, int to, int64_t count)
{
    while (count > 0) {
        // Each copy_file_range call is capped at 1 GiB; since no offsets are passed, both
        // descriptors advance, so each pass continues where the last one ended.
        const size_t chunk = size_t(count > (1 << 30) ? (1 << 30) : count);
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, chunk, 0);
        if (n > 0) {
            count -= n;
            continue;
        }
        if (n == 0)
            return true; // the source is shorter: the rest stays a hole up to the seek
        if (errno == EINTR)
            continue;
        // Not supported across these files: copy through a buffer.
        char buffer[65536];
        // The buffered copy resumes where copy_file_range stopped, since both file positions have
        // already moved past what it copied.
        while (count > 0) {
            const ssize_t r = ::read(from, buffer, size_t(count > 65536 ? 65536 : count));
            if (r < 0 && errno == EINTR)
                continue;
            // A read of 0 means the source ended early, which counts as success as on the fast
            // path; a negative read fails.
            if (r <= 0)
                return r == 0;
            if (!WriteAll(to, std::string_view(buffer, size_t(r))))
                return false;
            count -= r;
        }
        return true;
    }
    return true;
}

std::string TempNameFor(const std::string& target, unsigned attempt)
{
    // With pid 0x1234, the counter reaching 1 and attempt 0, the suffix is ".part-01234001"; the
    // counter only grows, so every call in one process gets a new name.
    static unsigned counter = 0;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".part-%05x%03x", unsigned(::getpid()) & 0xFFFFF,
                  (++counter + attempt) & 0xFFF);
    return target + suffix;
}

} // namespace

std::unique_ptr<TFtpFileReader> TFtpFileReader::Open(const std::string& name, uint16_t shareFlags)
{
    if (name.empty())
        return nullptr;
    // Non-blocking so that a FIFO cannot hang the program; only regular files are sent.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    const int lock = LockFor(shareFlags);
    // The lock is tried with LOCK_NB, so a file already locked against this request fails at once
    // instead of blocking.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (lock && ::flock(fd, lock | LOCK_NB) != 0)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // O_NONBLOCK has been cleared by now, so reads of the regular file block normally.
    return std::unique_ptr<TFtpFileReader>(new TFtpFileReader(fd));
}

TFtpFileReader::~TFtpFileReader()
{
    ::close(Fd);
}

long TFtpFileReader::Read(char* buffer, size_t length)
{
    for (;;) {
        const ssize_t n = ::read(Fd, buffer, length);
        // Interrupted reads are retried; other errors return -1 and the end of file returns 0, as
        // TFtpStream expects.
        if (n < 0 && errno == EINTR)
            continue;
        return long(n);
    }
}

bool TFtpFileReader::Seek(int64_t position)
{
    // lseek returns the new offset, so -1 or any other value means failure.
    return ::lseek(Fd, off_t(position), SEEK_SET) == off_t(position);
}

std::unique_ptr<TFtpDownloadFile> TFtpDownloadFile::Create(const std::string& targetName,
                                                           int64_t resumeAt)
{
    if (targetName.empty())
        return nullptr;
    std::string target = targetName;
    struct stat st {};
    // stat follows links, so a link to a folder or device is refused, while a dangling link counts
    // as absent.
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return nullptr;
    // Through a symbolic link the file it names is replaced, not the link.
    struct stat lst {};
    if (exists && ::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        // The temporary file is then made beside the linked file, so the final rename replaces
        // that file within its own folder.
        if (!::realpath(target.c_str(), resolved))
            return nullptr;
        target = resolved;
    }
    int source = -1;
    // The target is opened before any temporary file exists, so a missing target with resumeAt > 0
    // fails without leaving anything behind.
    if (resumeAt > 0) {
        source = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0)
            return nullptr;
    }
    int fd = -1;
    std::string temp;
    // O_EXCL never reuses an existing file; only a name clash moves on to the next attempt, any
    // other error stops at once, and after 64 clashes Create gives up.
    for (unsigned attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temp = TempNameFor(target, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (source >= 0)
            ::close(source);
        return nullptr;
    }
    // Owned from here on, so every later null return deletes the temporary file through the
    // destructor.
    std::unique_ptr<TFtpDownloadFile> file(new TFtpDownloadFile(fd, target, temp));
    // The new file takes the permission bits of the target it will replace; a new target keeps
    // 0666 less the umask.
    if (exists)
        ::fchmod(fd, st.st_mode & 07777);
    if (resumeAt > 0) {
        const bool copied = CopyPrefix(source, fd, resumeAt);
        ::close(source);
        if (!copied || !file->Seek(resumeAt))
            return nullptr;
    }
    return file;
}

TFtpDownloadFile::~TFtpDownloadFile()
{
    // Fd is -1 once Finish has run, so the file is not closed twice.
    if (Fd >= 0)
        ::close(Fd);
    if (!Committed)
        ::unlink(Temp.c_str());
}

bool TFtpDownloadFile::Write(const char* data, size_t length)
{
    if (Fd < 0 || !WriteAll(Fd, std::string_view(data, length))) {
        // Failed stays set, so Finish and Commit report the loss even if later writes succeed.
        Failed = true;
        return false;
    }
    return true;
}

bool TFtpDownloadFile::Seek(int64_t position)
{
    return Fd >= 0 && ::lseek(Fd, off_t(position), SEEK_SET) == off_t(position);
}

bool TFtpDownloadFile::Finish()
{
    if (Fd >= 0) {
        // A close error counts as a failure, because written data may not have reached the file.
        if (::close(Fd) != 0)
            Failed = true;
        Fd = -1;
    }
    return !Failed;
}

bool TFtpDownloadFile::Commit()
{
    if (Committed)
        return true;
    // When the rename fails, Committed stays false, so the destructor still removes the temporary
    // file.
    if (!Finish() || ::rename(Temp.c_str(), Target.c_str()) != 0)
        return false;
    Committed = true;
    return true;
}

} // namespace qorm::ftp
