/*
 * Support for the socket tests. Event-loop waits run the Qt loop until a condition holds or a
 * deadline passes. The far end of each test is played by blocking loopback sockets made with plain
 * system calls. TScriptedSys overrides the system-call seam: Socket, Send, Recv and Shutdown first
 * consult per-call scripts and then pass to the real TSysCalls. Name lookups go through a
 * mutex-guarded table of failures and answers, can be held back until released, and record each
 * name asked.
 */
#include "tests/platform/net/NetTestSupport.h"

#include "platform/net/NetAddress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qorm::test {

// done() is checked before each wait, so an already-true condition returns at once. The deadline
// is checked only between waits.
bool RunUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the wait below so the deadline is kept
    tick.start(5);
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is the elapsed time itself. ms+1000 only bounds the loop, and the result is
    // ignored.
    RunUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

// Binding to port 0 lets the system choose a free port. A negative backlog skips listen. On any
// failed step the socket is closed and -1 returned.
int BindLoopback(int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = TSockAddr{0x7F000001, 0}.ToSockaddr();
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        (backlog < 0 || ::listen(fd, backlog) == 0))
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

TPeerListener::TPeerListener() : fd_(BindLoopback(8))
{
    // The chosen port is read back with getsockname. It stays 0 when the socket could not be made.
    port_ = fd_ >= 0 ? LocalPort(fd_) : 0;
}

TPeerListener::~TPeerListener()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int TPeerListener::Accept(int ms)
{
    // poll first so accept cannot block beyond ms. A time-out or poll error gives -1.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1)
        return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

TFullBacklog::TFullBacklog() : fd_(BindLoopback(0))
{
    // If binding failed, Port() stays 0 and no client is made.
    if (fd_ < 0)
        return;
    port_ = LocalPort(fd_);
    client_ = ConnectTo(port_); // takes the only place; the system drops further requests
}

TFullBacklog::~TFullBacklog()
{
    if (client_ >= 0)
        ::close(client_);
    if (fd_ >= 0)
        ::close(fd_);
}

int ConnectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = TSockAddr{0x7F000001, port}.ToSockaddr();
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer fail with
// EPIPE instead of raising SIGPIPE. A return of 0 also counts as failure.
bool SendAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::string ReadToEnd(int fd, int ms)
{
    std::string out;
    char buf[65536];
    // ms bounds each wait, not the whole read. The loop ends on a silent peer, on the peer's close
    // (recv 0) or on an error, and keeps what arrived.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

void ResetClose(int fd)
{
    // Linger on with zero time makes close discard unsent data and send the reset.
    const linger lg{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(fd);
}

uint16_t LocalPort(int fd)
{
    // getsockname's result is not checked; on failure sa stays zeroed and the port reads 0.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    // The seed is mixed into the starting state, and each byte is bits 16 to 23 of the next state.
    // Equal n and seed give equal strings.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    return s;
}

// --- scripted seam -----------------------------------------------------------------------

ssize_t TScriptedSys::Apply(std::deque<long>& script, size_t& len)
{
    // An exhausted script passes the call unchanged.
    if (script.empty())
        return 0;
    const long step = script.front();
    script.pop_front();
    // kWouldBlock is tested before the general negative case, since it is negative too.
    if (step == kWouldBlock) {
        errno = EAGAIN;
        return -1;
    }
    if (step < 0) {
        errno = int(-step);
        return -1;
    }
    // A positive step only shortens len: with step 10 and len 100, ten bytes go through. 0 (kPass)
    // leaves len as it is.
    if (step > 0 && size_t(step) < len)
        len = size_t(step);
    return 0;
}

int TScriptedSys::Socket(int domain, int type, int protocol)
{
    // socketErrno stays set, so every Socket call fails until it is cleared.
    if (socketErrno) {
        errno = socketErrno;
        return -1;
    }
    return TSysCalls::Socket(domain, type, protocol);
}

ssize_t TScriptedSys::Send(int fd, const void* buf, size_t len, int flags)
{
    // Calls and flags are recorded even when the script then fails the call.
    ++sendCalls;
    sendFlags.push_back(flags);
    if (Apply(sendScript, len) < 0)
        return -1;
    return TSysCalls::Send(fd, buf, len, flags);
}

ssize_t TScriptedSys::Recv(int fd, void* buf, size_t len, int flags)
{
    // Peeking reads bypass the script, so they use up no entries.
    if (!(flags & MSG_PEEK) && Apply(recvScript, len) < 0)
        return -1;
    return TSysCalls::Recv(fd, buf, len, flags);
}

int TScriptedSys::Shutdown(int fd, int how)
{
    if (!shutdownScript.empty()) {
        const int err = shutdownScript.front();
        shutdownScript.pop_front();
        if (err != 0) {
            errno = err;
            return -1;
        }
    }
    return TSysCalls::Shutdown(fd, how);
}

void TScriptedSys::BlockLookups()
{
    std::lock_guard<std::mutex> g(lookupLock_);
    // Later lookups wait in GetAddrInfo until ReleaseLookups, each for at most 20 s.
    block_ = true;
}

void TScriptedSys::ReleaseLookups()
{
    std::lock_guard<std::mutex> g(lookupLock_);
    block_ = false;
    // notify_all wakes every lookup waiting at that moment.
    lookupWake_.notify_all();
}

void TScriptedSys::FailLookup(const std::string& name, int gaiResult)
{
    std::lock_guard<std::mutex> g(lookupLock_);
    failures_.emplace_back(name, gaiResult);
}

void TScriptedSys::ResolveTo(const std::string& name, uint32_t ip)
{
    std::lock_guard<std::mutex> g(lookupLock_);
    answers_.emplace_back(name, ip);
}

std::vector<std::string> TScriptedSys::LookedUp()
{
    std::lock_guard<std::mutex> g(lookupLock_);
    return lookedUp_;
}

int TScriptedSys::GetAddrInfo(const char* node, const char* service, const addrinfo* hints,
                              addrinfo** result)
{
    std::unique_lock<std::mutex> g(lookupLock_);
    // The name is recorded before the wait, so a test can see a held lookup has begun. After 20 s
    // the wait ends even if still blocked.
    lookedUp_.emplace_back(node);
    lookupWake_.wait_for(g, std::chrono::seconds(20), [this] { return !block_; });
    // Failures are searched before answers, so a name in both fails. Within each table the first
    // match wins.
    for (const auto& [name, gai] : failures_)
        if (name == node)
            return gai;
    for (const auto& [name, ip] : answers_) {
        if (name == node) {
            auto* ai = new addrinfo{};
            auto* sa = new sockaddr_in(TSockAddr{ip, 0}.ToSockaddr());
            ai->ai_family = AF_INET;
            ai->ai_addr = reinterpret_cast<sockaddr*>(sa);
            ai->ai_addrlen = sizeof *sa;
            // A single-node list with the answer's address and port 0.
            ai->ai_flags = 0x4000000; // ours, for FreeAddrInfo
            *result = ai;
            return 0;
        }
    }
    // Unscripted names continue without the lock held.
    g.unlock();
    // Anything not scripted must not leave the machine: only loopback names are passed on.
    if (std::string(node) != "localhost")
        return EAI_NONAME;
    return TSysCalls::GetAddrInfo(node, service, hints, result);
}

void TScriptedSys::FreeAddrInfo(addrinfo* result)
{
    // Only lists carrying the mark are freed here. Others, and null, go to the real call.
    if (result && result->ai_flags == 0x4000000) {
        delete reinterpret_cast<sockaddr_in*>(result->ai_addr);
        delete result;
        return;
    }
    TSysCalls::FreeAddrInfo(result);
}

} // namespace qorm::test
