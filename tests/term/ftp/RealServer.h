// A real FTP server for a test: pyftpdlib (run with the system's /usr/bin/python3) or vsftpd
// (as the user running the test, no privileges needed), serving a fresh folder to anonymous
// users with uploads allowed, on a free port of 127.0.0.1. Started by the constructor and
// stopped (with every process it started) by the destructor. Used by the tests and the
// benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace qorm::ftp::test {

class RealServer {
public:
    enum class TKind { Pyftpdlib, Vsftpd };
    static const char* Name(TKind kind);

    // vsftpdSettings: further lines of vsftpd's configuration (such as a rate limit).
    // pyftpdlibBanner: pyftpdlib's greeting text instead of its own; one of more than 75
    // characters goes out as a multi-line reply that carries the text's lines as they are.
    explicit RealServer(TKind kind, std::string vsftpdSettings = {}, std::string pyftpdlibBanner = {});
    ~RealServer();
    RealServer(const RealServer&) = delete;
    RealServer& operator=(const RealServer&) = delete;

    uint16_t Port() const { return ServerPort; }
    // The folder the server serves; a file written here is a remote file.
    const std::string& Root() const { return RootDir; }
    std::string Path(const std::string& name) const { return RootDir + "/" + name; }

private:
    bool Start(TKind kind);
    void Stop();

    std::string VsftpdSettings;
    std::string PyftpdlibBanner;
    std::string BaseDir;
    std::string RootDir;
    uint16_t ServerPort = 0;
    pid_t Pid = -1;
};

} // namespace qorm::ftp::test
