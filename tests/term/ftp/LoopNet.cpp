/*
 * Serves as the test server's side of real loopback connections, driven by hand from the test's
 * single thread. Listen opens a non-blocking listener on a kernel-chosen port. PumpServer accepts
 * whatever is pending and calls Pump on every connection, both accepted and outgoing. Pump flushes
 * queued output, carries out a requested close, then reads what has arrived. Decorated wraps the
 * client's platform so that each engine wait is bracketed by PumpServer and ServerHook, and
 * RunUntil does the same from the test side until a predicate holds.
 */
#include "tests/term/ftp/LoopNet.h"

#include "term/ftp/FtpNetPlatform.h"
#include "term/ftp/FtpText.h"

#include <QCoreApplication>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qorm::ftp::test {

namespace {

sockaddr_in Address(uint32_t ip, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip);
    sa.sin_port = htons(port);
    return sa;
}

void NonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The server's end of one connection.
class LoopNet::Conn final : public TestConn {
public:
    explicit Conn(int fd) : Fd(fd) { NonBlocking(fd); }
    ~Conn() override
    {
        if (Fd >= 0)
            ::close(Fd);
    }

    void Send(std::string_view bytes) override
    {
        // After Close or Reset, bytes passed in are dropped without error.
        if (Fd < 0 || Closing)
            return;
        Out.append(bytes);
        Pump();
    }
    void Close() override
    {
        Closing = true;
        Pump();
    }
    void Reset() override
    {
        if (Fd < 0)
            return;
        // A linger of on with zero seconds makes close abort the connection with RST instead of
        // FIN. Out is cleared because none of it can be sent any more.
        const linger lg{1, 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        ::close(Fd);
        Fd = -1;
        Out.clear();
    }
    // Limit caps the total kept in In. Further bytes stay in the kernel buffers, so the client's
    // sends eventually stop making progress.
    void ReadAtMost(size_t bytes) override { Limit = bytes; }
    const std::string& Received() override
    {
        Pump();
        return In;
    }
    bool PeerClosed() override
    {
        Pump();
        return Ended;
    }
    bool PeerReset() override
    {
        Pump();
        return WasReset;
    }

    // The steps run in order: send, then close or half-close once Out has drained, then receive. A
    // close therefore never cuts off queued bytes.
    void Pump()
    {
        if (Fd < 0)
            return;
        while (!Out.empty()) {
            const ssize_t n = ::send(Fd, Out.data(), Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                Out.erase(0, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // A zero result or any other error means the bytes cannot go out, and keeping them
            // would make this loop spin.
            Out.clear(); // the peer has gone
        }
        if (Closing && Out.empty() && Limit != std::string::npos) {
            // A server that stopped reading closes for good: the stack resets the client
            // when bytes are left unread.
            ::close(Fd);
            // With Fd at -1, every later Pump returns at once, so Ended and WasReset keep their
            // last values.
            Fd = -1;
            return;
        }
        // WriteShut keeps shutdown to a single call, although Pump runs many times after Close.
        if (Closing && Out.empty() && !WriteShut) {
            ::shutdown(Fd, SHUT_WR); // orderly: FIN after the last byte
            WriteShut = true;
        }
        char buffer[65536];
        while (!Ended && In.size() < Limit) {
            // Reads never pass Limit: with Limit 10 and 4 bytes held, want is 6.
            const size_t want = std::min(sizeof buffer, Limit - In.size());
            const ssize_t n = ::recv(Fd, buffer, want, MSG_DONTWAIT);
            if (n > 0) {
                In.append(buffer, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // A zero from recv is the peer's FIN. Only an ECONNRESET error counts as a reset.
            Ended = true;
            WasReset = n < 0 && errno == ECONNRESET;
        }
    }

private:
    int Fd;
    std::string In;
    std::string Out;
    size_t Limit = std::string::npos;
    bool Closing = false;
    bool WriteShut = false;
    bool Ended = false;
    bool WasReset = false;
};

// The program's platform, with the server side pumped (and its hook run) whenever the engine
// waits, and a terminating switch for the tests.
class LoopNet::Decorated final : public FtpPlatform {
public:
    // Own is declared before Base, so it is built first and Base can refer to it. Without sys,
    // Base is the shared instance and Own stays empty.
    Decorated(LoopNet& net, std::shared_ptr<TSysCalls> sys)
        : Net(net), Own(sys ? std::make_unique<TFtpNetPlatform>(std::move(sys)) : nullptr),
          Base(Own ? *Own : TFtpNetPlatform::Instance())
    {
    }
    std::unique_ptr<FtpSocket> CreateSocket(FtpSocketEvents& e) override { return Base.CreateSocket(e); }
    std::unique_ptr<FtpWindow> AllocateWindow(FtpWndProc p) override { return Base.AllocateWindow(std::move(p)); }
    int64_t TickMs() override { return Base.TickMs(); }
    std::string ErrorText(int error) override { return Base.ErrorText(error); }
    void ProcessEvents(int maxWaitMs) override
    {
        Net.PumpServer();
        if (Net.ServerHook)
            Net.ServerHook();
        // However long the engine asks to wait, the wait is cut to 2 ms, so the server side is
        // pumped at least that often. A request for 1000 ms waits at most 2.
        Base.ProcessEvents(std::min(maxWaitMs, 2));
        Net.PumpServer();
    }
    bool Terminating() override { return TerminatingFlag || Base.Terminating(); }

    bool TerminatingFlag = false;

private:
    LoopNet& Net;
    std::unique_ptr<TFtpNetPlatform> Own;
    TFtpNetPlatform& Base;
};

LoopNet::LoopNet(std::shared_ptr<TSysCalls> sys) : Decor(std::make_unique<Decorated>(*this, std::move(sys))) {}

// Connections close their own descriptors in ~Conn when the vectors are destroyed. Only the
// listeners' raw descriptors need closing here.
LoopNet::~LoopNet()
{
    for (auto& [port, l] : Listeners)
        ::close(l.Fd);
}

FtpPlatform& LoopNet::Platform()
{
    return *Decor;
}

void LoopNet::SetTerminating(bool on)
{
    Decor->TerminatingFlag = on;
}

uint16_t LoopNet::Listen()
{
    // The listener is non-blocking, so the accept4 loop in PumpServer ends with EAGAIN once no
    // connection is pending.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sa = Address(Loopback, 0);
    socklen_t len = sizeof sa;
    // Binding to port 0 lets the kernel pick the port, and getsockname reads it back. Any failed
    // step throws.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw std::runtime_error("test server cannot listen");
    const uint16_t port = ntohs(sa.sin_port);
    Listeners[port].Fd = fd;
    return port;
}

TestConn* LoopNet::Accepted(uint16_t port, size_t index)
{
    // Pumping first lets a connection the client has just made be accepted before the lookup.
    // Index counts connections in order of acceptance; null means the port is unknown or not that
    // many have arrived yet.
    PumpServer();
    auto it = Listeners.find(port);
    if (it == Listeners.end() || index >= it->second.Accepted.size())
        return nullptr;
    return it->second.Accepted[index].get();
}

TestConn* LoopNet::ConnectToClient(uint16_t port, uint32_t fromAddress)
{
    // The socket is blocking, so connect waits for completion; the Conn constructor then makes it
    // non-blocking. A nonzero fromAddress fixes the source address on a kernel-chosen port, and
    // that bind's result is not checked.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (fromAddress) {
        const sockaddr_in from = Address(fromAddress, 0);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
    const sockaddr_in to = Address(Loopback, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return nullptr;
    }
    Outgoing.push_back(std::make_unique<Conn>(fd));
    return Outgoing.back().get();
}

void LoopNet::PumpServer()
{
    for (auto& [port, l] : Listeners) {
        for (;;) {
            const int fd = ::accept4(l.Fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                break;
            l.Accepted.push_back(std::make_unique<Conn>(fd));
        }
        for (auto& c : l.Accepted)
            c->Pump();
    }
    for (auto& c : Outgoing)
        c->Pump();
}

bool LoopNet::RunUntil(const std::function<bool()>& pred, int timeoutMs)
{
    // The deadline is real steady-clock time, not the platform's clock.
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        PumpServer();
        if (ServerHook)
            ServerHook();
        // The predicate is checked after pumping but before the deadline test. A condition that is
        // already true succeeds even with a zero timeout.
        if (pred())
            return true;
        if (NowMs() >= deadline)
            return false;
        // The wait calls the shared instance directly rather than Decor, so ServerHook is not run
        // a second time inside it.
        TFtpNetPlatform::Instance().ProcessEvents(1);
    }
}

void LoopNet::Settle(int ms)
{
    // With ms 0, the loop pumps and runs the hook once, and the deadline has already passed. No
    // client events are processed, so this is exactly one server round.
    RunUntil([] { return false; }, ms);
}

} // namespace qorm::ftp::test
