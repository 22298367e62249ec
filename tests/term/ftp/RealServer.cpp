/*
 * Runs a real FTP server process, either pyftpdlib or vsftpd, on loopback for the tests, inside a
 * fresh temporary directory that is removed afterwards. The constructor creates the base, root and
 * empty directories, then calls Start up to five times. Each Start picks a free port, builds the
 * command line (and, for vsftpd, a config file), and spawns the server in its own process group
 * with output sent to a log. It then polls until the server greets or exits. Pid links Start and
 * Stop: -1 means no process, and Stop signals the whole group, then reaps the leader.
 */
#include "tests/term/ftp/RealServer.h"

#include "term/ftp/FtpText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// posix_spawn receives this so the server inherits the test's environment.
extern char** environ;

namespace qorm::ftp::test {

namespace {

// A port nobody listens on right now (another test may still take it first: Start retries).
uint16_t FreePort()
{
    // Binding to port 0 and reading the port back finds one that is free now. Zero is returned on
    // any failure, and Start treats that as a failed attempt.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(Loopback);
    socklen_t len = sizeof sa;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// The server is up when it greets on its port.
bool Greets(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(Loopback);
    sa.sin_port = htons(port);
    // The two-second receive limit keeps a server that accepts but stays silent from blocking the
    // poll loop.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        char buf[4] = {};
        // MSG_WAITALL waits for all three bytes, and success requires exactly "220".
        ok = ::recv(fd, buf, 3, MSG_WAITALL) == 3 && std::string(buf, 3) == "220";
    }
    ::close(fd);
    return ok;
}

void WriteText(const std::string& path, const std::string& text)
{
    // The temporary stream truncates the file. Write errors are not reported.
    std::ofstream(path) << text;
}

} // namespace

const char* RealServer::Name(TKind kind)
{
    return kind == TKind::Pyftpdlib ? "pyftpdlib" : "vsftpd";
}

RealServer::RealServer(TKind kind, std::string vsftpdSettings, std::string pyftpdlibBanner)
    : VsftpdSettings(std::move(vsftpdSettings)), PyftpdlibBanner(std::move(pyftpdlibBanner))
{
    std::string templ = (std::filesystem::temp_directory_path() / "qormftpd-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so templ then holds the created directory's path.
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    BaseDir = templ;
    RootDir = BaseDir + "/root";
    std::filesystem::create_directories(RootDir);
    std::filesystem::create_directories(BaseDir + "/empty");
    for (int attempt = 0; attempt < 5; ++attempt)
        if (Start(kind))
            return;
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(BaseDir, ec);
    throw std::runtime_error(std::string(Name(kind)) + " did not start");
}

RealServer::~RealServer()
{
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(BaseDir, ec);
}

bool RealServer::Start(TKind kind)
{
    // Each attempt draws a new port, in case the previous one was taken between FreePort and the
    // server's bind.
    ServerPort = FreePort();
    if (ServerPort == 0)
        return false;
    const std::string port = std::to_string(ServerPort);
    std::vector<std::string> args;
    if (kind == TKind::Pyftpdlib) {
        args = {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port, "-w", "-d", RootDir};
        if (!PyftpdlibBanner.empty()) {
            // The same server, its handler given the banner first (taken from the arguments).
            args.erase(args.begin() + 1, args.begin() + 3);
            args.insert(args.begin() + 1, {"-c",
                                           "import sys\n"
                                           "from pyftpdlib.handlers import FTPHandler\n"
                                           "FTPHandler.banner = sys.argv.pop(1)\n"
                                           "from pyftpdlib.__main__ import main\n"
                                           "main()\n",
                                           PyftpdlibBanner});
        }
    } else {
        const std::string conf = BaseDir + "/vsftpd.conf";
        WriteText(conf, "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + port +
                            "\nbackground=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
                            "isolate=NO\nisolate_network=NO\n"
                            "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
                            "anon_root=" + RootDir + "\nallow_writeable_chroot=YES\n"
                            "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                            "anon_other_write_enable=YES\nanon_umask=022\n"
                            "pasv_enable=YES\npasv_address=127.0.0.1\nport_enable=YES\n"
                            "connect_from_port_20=NO\nsecure_chroot_dir=" + BaseDir + "/empty\n"
                            "xferlog_enable=NO\n");
        // The caller's settings are appended after the defaults, so each attempt rewrites the
        // defaults and then adds them again.
        std::ofstream(conf, std::ios::app) << VsftpdSettings;
        args = {"/usr/sbin/vsftpd", conf};
    }
    // The pointers point into args, which must stay alive until posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = BaseDir + "/server.log";
    // stdin is /dev/null, stdout is appended to server.log, and stderr is duplicated from stdout.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that stopping it also stops the sessions it forked.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child its own group leader, so its pid is the group id that kill(-Pid)
    // uses in Stop.
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawn(&Pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        Pid = -1;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // An exit before the greeting counts as a failed attempt. The child is reaped here, so
        // Stop is not needed.
        if (::waitpid(Pid, &status, WNOHANG) == Pid) {
            Pid = -1; // gone: most likely the port was taken meanwhile
            return false;
        }
        if (Greets(ServerPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After 20 seconds without a greeting, the process is stopped and the attempt fails.
    Stop();
    return false;
}

void RealServer::Stop()
{
    if (Pid <= 0)
        return;
    // The group leader is not reaped before the whole group has been killed, so the group id
    // still names only processes this server started.
    ::kill(-Pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    siginfo_t info{};
    while (std::chrono::steady_clock::now() < deadline) {
        // The field is reset on every round: a WNOHANG waitid that finds no exited child returns 0
        // and leaves si_pid at zero.
        info.si_pid = 0;
        // WNOWAIT notices the leader's exit but leaves it unreaped, so its group id stays unused
        // until the SIGKILL below.
        if (::waitid(P_PID, id_t(Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == Pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-Pid, SIGKILL); // sessions it forked and left behind, or a server that hangs
    int status = 0;
    ::waitpid(Pid, &status, 0);
    Pid = -1;
}

} // namespace qorm::ftp::test
