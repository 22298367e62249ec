// Helpers of the session tests: a scripted Telnet host on loopback, a small terminal window
// that records what the session posts it, and a system-call seam with scripted faults.
#pragma once

#include "term/session/IpClient.h"
#include "platform/net/NetPlatform.h"
#include "tests/platform/net/NetTestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qorm::session::test {

using qorm::test::RunUntil;
using qorm::test::Settle;

// Builds a byte string from numbers (Telnet codes and text bytes alike).
std::string Bytes(std::initializer_list<int> bytes);

// The host's end of one connection: a blocking socket the test drives byte for byte.
class TScriptHost {
public:
    TScriptHost();
    ~TScriptHost();
    uint16_t Port() const { return Listener.Port(); }
    std::string Url() const { return "127.0.0.1:" + std::to_string(Port()); }
    // Takes the client's connection (bounded wait); false on time-out.
    bool Accept();
    void Send(const std::string& bytes);
    // Everything the client sent so far (reads what has arrived, without waiting).
    const std::string& Received();
    // Runs the event loop until the client has sent at least n bytes in all.
    bool WaitReceived(size_t n, int ms = 5000);
    // Runs the event loop until the client has closed its sending side.
    bool WaitPeerClosed(int ms = 5000);
    void Close();
    int Fd() const { return fd; }

private:
    qorm::test::TPeerListener Listener;
    int fd = -1;
    bool peerClosed = false;
    std::string got;
};

// A terminal window as the session sees it. Like the real one it attaches on the connect
// notice and makes itself master when there is none; it detaches on the disconnect notice.
class TFakeTerminal : public QObject, public IIpTerminalWindow {
public:
    explicit TFakeTerminal(TIpSockControl& sock, bool autoAttach = true);
    ~TFakeTerminal() override;

    QObject* tmWindowObject() override { return this; }
    std::string tmGetTelnetTermSize() const override;
    std::string tmGetTelnetTermType() const override { return TermType; }
    void tmSetRemoteEcho(bool hostEchoes) override { EchoChanges.push_back(hostEchoes); }

    // New rows or columns: tells the session as the real window does.
    void Resize(int cols, int rows);

    std::string Data; // every CM_IPTERMDATA, in order
    size_t DataMessages = 0;
    bool KeepData = true;                         // false: count only (floods)
    std::function<void(std::string_view)> OnData; // also handed each block
    std::vector<intptr_t> Statuses;               // LParam of every CM_IPSOCKETSTATUS
    std::vector<bool> EchoChanges;
    TIpSocketHandle Socket = IpNoSocket;
    std::string TermType = "vt100";
    int Cols = 80, Rows = 24;

protected:
    bool event(QEvent* e) override;

private:
    TIpSockControl& Sock;
    bool AutoAttach;
};

// The real system calls with scripted faults (TScriptedSys), plus refused buffer sizes and a
// record of the sizes of every send and buffer request.
class TSessionSys : public qorm::test::TScriptedSys {
public:
    int refuseBufferErrno = 0;          // SetSockOpt of SO_RCVBUF/SO_SNDBUF fails with it
    std::vector<int> receiveBufferAsks; // sizes asked for SO_RCVBUF
    std::vector<size_t> sendSizes;      // len of every Send call
    bool record = true;

    ssize_t Send(int fd, const void* buf, size_t len, int flags) override;
    int SetSockOpt(int fd, int level, int name, const void* value, socklen_t len) override;
};

// A client whose system calls the test scripts, and a scripted host to connect it to.
class TSessionFixture : public ::testing::Test {
protected:
    // Connects; the terminal has attached (and made itself master) when this returns.
    void Open(TFakeTerminal& t);

    std::shared_ptr<TSessionSys> Sys = std::make_shared<TSessionSys>();
    TNetPlatform Net{Sys};
    TIpClient Client{nullptr, &Net};
    TScriptHost Host;
};

// Current resident memory of this process in bytes.
size_t ResidentBytes();
// Bytes the allocator has handed out and not got back: what the process really holds.
size_t AllocatedBytes();

} // namespace qorm::session::test
