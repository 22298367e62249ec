// An in-memory network and event loop with a virtual clock (it advances only while a
// synchronous call waits with nothing to do), keeping the contract of
// FtpTransport.h: events are posted in one FIFO order, a readable event is posted again only
// after its handler ran while bytes remain, local Close/Reset report the closing at once, a
// socket reports its closing exactly once, a send-only shutdown is a half-close, a server
// that closes with bytes unread resets the client, and a send to a server that has ended
// fails with a reset that the closing then reports. Deterministic, so every order of events
// can be driven on purpose; Qt-free, so the engine runs under the sanitizers.
#pragma once

#include "tests/term/ftp/TestNet.h"

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace qorm::ftp::test {

class FakeNet final : public FtpPlatform, public TestNet {
public:
    FakeNet();
    ~FakeNet() override;

    // FtpPlatform
    std::unique_ptr<FtpSocket> CreateSocket(FtpSocketEvents& events) override;
    std::unique_ptr<FtpWindow> AllocateWindow(FtpWndProc wndProc) override;
    int64_t TickMs() override { return Now; }
    std::string ErrorText(int error) override;
    void ProcessEvents(int maxWaitMs) override;
    bool Terminating() override { return TerminatingFlag; }

    // TestNet
    FtpPlatform& Platform() override { return *this; }
    std::string ServerHost() override { return "127.0.0.1"; }
    uint16_t Listen() override;
    TestConn* Accepted(uint16_t port, size_t index = 0) override;
    TestConn* ConnectToClient(uint16_t port, uint32_t fromAddress = 0) override;
    bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 5000) override;
    void Settle(int ms = 0) override;
    void SetTerminating(bool on) override { TerminatingFlag = on; }
    // Work on the program's side (a handler, a local file) takes this long.
    void Advance(int64_t ms) { Now += ms; }

    // Every Send of the program is queued and completes on a later event (with SocketSent).
    bool QueueSends = false;
    // Names the lookup knows besides dotted addresses.
    std::map<std::string, uint32_t> Names;
    // Address the server's connections to the client come from.
    uint32_t ServerAddress = 0x7F000001;
    // Posted events handled so far.
    size_t EventsRun = 0;

    struct Link;
    class Socket;
    class Conn;
    class Window;
    void Post(std::function<void()> fn);

private:
    bool RunOne();

    std::deque<std::function<void()>> Queue;
    int64_t Now = 1'000'000;
    bool TerminatingFlag = false;
    uint16_t NextPort = 40000;
    std::map<uint16_t, std::vector<std::unique_ptr<Conn>>> ServerPorts; // accepted per port
    std::map<uint16_t, Socket*> ClientListeners;
    std::vector<std::unique_ptr<Conn>> ServerConnects; // connections the server made
    friend class Socket;
    friend class Conn;
};

} // namespace qorm::ftp::test
