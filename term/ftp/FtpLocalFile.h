// Local files of transfers. An upload reads its file in place; a download writes into a
// temporary file beside the target, which replaces the target only when the transfer has
// succeeded, so a failed or refused download never damages what was there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qorm::ftp {

// What a transfer reads from or writes to. A caller may supply its own (LocalStream).
class TFtpStream {
public:
    virtual ~TFtpStream() = default;
    // Bytes read, 0 at the end, -1 on an error.
    virtual long Read(char* buffer, size_t length) = 0;
    // False when not every byte could be written.
    virtual bool Write(const char* data, size_t length) = 0;
    // Positions the stream (from the beginning); false on failure.
    virtual bool Seek(int64_t position) = 0;
};

// The share flags of the engine's files, mapped onto advisory locks: exclusive and deny-read
// take an exclusive lock, deny-write a shared one, compatible and deny-none none.
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// A file opened for reading (upload source). Open() returns null when it cannot be opened or
// locked.
class TFtpFileReader final : public TFtpStream {
public:
    static std::unique_ptr<TFtpFileReader> Open(const std::string& name, uint16_t shareFlags);
    ~TFtpFileReader() override;
    long Read(char* buffer, size_t length) override;
    bool Write(const char*, size_t) override { return false; }
    bool Seek(int64_t position) override;

private:
    explicit TFtpFileReader(int fd) : Fd(fd) {}
    int Fd;
};

// A download target. Bytes go to a temporary file in the target's folder; Commit() renames it
// over the target. Destroyed uncommitted, it removes the temporary file and the target stays
// as it was.
class TFtpDownloadFile final : public TFtpStream {
public:
    // resumeAt > 0: the temporary file starts with the first resumeAt bytes of the existing
    // target (which must exist) and is positioned there. Null when it cannot be made.
    static std::unique_ptr<TFtpDownloadFile> Create(const std::string& target, int64_t resumeAt);
    ~TFtpDownloadFile() override;
    long Read(char*, size_t) override { return -1; }
    bool Write(const char* data, size_t length) override;
    bool Seek(int64_t position) override;

    // Closes the temporary file; false when the system reports that data was lost.
    bool Finish();
    // Finishes when needed and replaces the target; false when that fails (the temporary file
    // is then removed).
    bool Commit();
    const std::string& TempName() const { return Temp; }

private:
    TFtpDownloadFile(int fd, std::string target, std::string temp)
        : Fd(fd), Target(std::move(target)), Temp(std::move(temp))
    {
    }
    int Fd;
    bool Failed = false;
    bool Committed = false;
    std::string Target;
    std::string Temp;
};

} // namespace qorm::ftp
