// The scripted-server tests over real sockets on 127.0.0.1: the client is the engine on
// platform/net and the Qt event loop; the server side is plain non-blocking POSIX sockets that
// the test drives between rounds of the event loop (one thread, no blocking calls).
#pragma once

#include "tests/term/ftp/TestNet.h"

#include <map>
#include <memory>
#include <vector>

namespace qorm {
class TSysCalls;
}

namespace qorm::ftp::test {

class LoopNet final : public TestNet {
public:
    // sys: the system calls of the client's sockets (default: the real ones).
    explicit LoopNet(std::shared_ptr<TSysCalls> sys = nullptr);
    ~LoopNet() override;

    FtpPlatform& Platform() override;
    std::string ServerHost() override { return "127.0.0.1"; }
    uint16_t Listen() override;
    TestConn* Accepted(uint16_t port, size_t index = 0) override;
    TestConn* ConnectToClient(uint16_t port, uint32_t fromAddress = 0) override;
    bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 5000) override;
    void Settle(int ms = 0) override;
    void SetTerminating(bool on) override;

    // Accepts, reads and writes what the server side can without waiting.
    void PumpServer();

    class Conn;

private:
    class Decorated;
    struct Listener {
        int Fd = -1;
        std::vector<std::unique_ptr<Conn>> Accepted;
    };
    std::unique_ptr<Decorated> Decor;
    std::map<uint16_t, Listener> Listeners;
    std::vector<std::unique_ptr<Conn>> Outgoing;
};

} // namespace qorm::ftp::test
