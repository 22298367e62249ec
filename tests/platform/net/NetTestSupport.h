// Helpers of the socket tests: run the event loop until something happened, blocking loopback
// peers for the far end, and a scripted system-call seam.
#pragma once

#include "platform/net/SysCalls.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qorm::test {

// Runs the event loop until done() holds or ms pass; false on time-out.
bool RunUntil(const std::function<bool()>& done, int ms = 5000);
// Runs the event loop for ms (to see that nothing more arrives).
void Settle(int ms);

// A blocking socket bound to 127.0.0.1 with a free port, listening with backlog unless that
// is negative; -1 on failure.
int BindLoopback(int backlog);

// A blocking listening socket on 127.0.0.1 with a free port.
class TPeerListener {
public:
    TPeerListener();
    ~TPeerListener();
    uint16_t Port() const { return port_; }
    // Waits (bounded) for one connection; -1 on time-out.
    int Accept(int ms = 5000);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A listening port on 127.0.0.1 whose backlog is full: a further connect stays pending.
class TFullBacklog {
public:
    TFullBacklog();
    ~TFullBacklog();
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
};

// A blocking client connected to 127.0.0.1:port; -1 on failure.
int ConnectTo(uint16_t port);
// Sends everything (blocking); false on failure.
bool SendAll(int fd, const std::string& data);
// Reads until the peer closes or ms pass.
std::string ReadToEnd(int fd, int ms = 10000);
// Closes with an RST instead of a FIN.
void ResetClose(int fd);
// Local port of a socket.
uint16_t LocalPort(int fd);
// n bytes of a pattern that shows reordering, loss and duplication.
std::string Pattern(size_t n, unsigned seed = 1);

// The real system calls, with scripted faults.
class TScriptedSys : public TSysCalls {
public:
    // Send and (non-peeking) Recv scripts: one entry per call, taken from the front; an empty
    // script passes calls through. kWouldBlock refuses with EAGAIN, kPass passes, n > 0 lets
    // at most n bytes through; any other negative value fails with errno = -value.
    static constexpr long kWouldBlock = -1000000;
    static constexpr long kPass = 0;
    std::deque<long> sendScript;
    std::deque<long> recvScript;
    std::vector<int> sendFlags; // flags of every Send call
    int sendCalls = 0;
    // Shutdown script: one entry per call, taken from the front; 0 passes the call through,
    // any other value fails it with that errno. An empty script passes calls through.
    std::deque<int> shutdownScript;

    int socketErrno = 0; // Socket() fails with it when set

    // Name look-up (called on the worker thread).
    void BlockLookups();
    void ReleaseLookups();
    void FailLookup(const std::string& name, int gaiResult);
    void ResolveTo(const std::string& name, uint32_t ip);
    std::vector<std::string> LookedUp();

    int Socket(int domain, int type, int protocol) override;
    ssize_t Send(int fd, const void* buf, size_t len, int flags) override;
    ssize_t Recv(int fd, void* buf, size_t len, int flags) override;
    int Shutdown(int fd, int how) override;
    int GetAddrInfo(const char* node, const char* service, const addrinfo* hints,
                    addrinfo** result) override;
    void FreeAddrInfo(addrinfo* result) override;

private:
    static ssize_t Apply(std::deque<long>& script, size_t& len);
    std::mutex lookupLock_;
    std::condition_variable lookupWake_;
    bool block_ = false;
    std::vector<std::pair<std::string, int>> failures_;
    std::vector<std::pair<std::string, uint32_t>> answers_;
    std::vector<std::string> lookedUp_;
};

} // namespace qorm::test
