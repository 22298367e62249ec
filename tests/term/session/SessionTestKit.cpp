/*
 * Implements the session test helpers: a byte-string builder, a scripted host that accepts one
 * loopback connection and drains what the client sent without blocking, and a fake terminal that
 * registers with the session and handles its posted messages by attaching on connect and detaching
 * on disconnect. TSessionSys wraps the scripted system calls to record sends and receive-buffer
 * requests and can refuse buffer sizes. Open connects the fixture's client to its host and waits
 * for the attach.
 */
#include "tests/term/session/SessionTestKit.h"

#include "platform/core/Messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qorm::session::test {

// Each number becomes one byte, so Bytes({255, 240}) is the two bytes IAC SE.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

TScriptHost::TScriptHost() = default;

TScriptHost::~TScriptHost()
{
    Close();
}

bool TScriptHost::Accept()
{
    // The client may connect only after a look-up: keep the event loop running meanwhile.
    RunUntil([&] { return (fd = Listener.Accept(0)) >= 0; });
    return fd >= 0;
}

void TScriptHost::Send(const std::string& bytes)
{
    ASSERT_TRUE(qorm::test::SendAll(fd, bytes));
}

const std::string& TScriptHost::Received()
{
    char buf[65536];
    // Reads without waiting and keeps adding to got across calls; a zero read means the client
    // closed its sending side and stops further reads, and any failure, including nothing waiting,
    // ends this pass.
    while (fd >= 0 && !peerClosed) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            got.append(buf, size_t(n));
        else if (n == 0)
            peerClosed = true;
        else
            break;
    }
    return got;
}

bool TScriptHost::WaitReceived(size_t n, int ms)
{
    return RunUntil([&] { return Received().size() >= n; }, ms);
}

bool TScriptHost::WaitPeerClosed(int ms)
{
    // The comma operator calls Received only to pull in new bytes and notice a close; the result
    // is peerClosed.
    return RunUntil([&] { return Received(), peerClosed; }, ms);
}

void TScriptHost::Close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

TFakeTerminal::TFakeTerminal(TIpSockControl& sock, bool autoAttach)
    : Sock(sock), AutoAttach(autoAttach)
{
    Sock.RegisterTerminal(this);
}

TFakeTerminal::~TFakeTerminal()
{
    Sock.DeRegisterTerminal(this);
}

std::string TFakeTerminal::tmGetTelnetTermSize() const
{
    // Width then height, each as two big-endian bytes: 80 by 24 gives 0 80 0 24, the order a NAWS
    // subnegotiation carries.
    return Bytes({Cols >> 8, Cols & 0xFF, Rows >> 8, Rows & 0xFF});
}

void TFakeTerminal::Resize(int cols, int rows)
{
    Cols = cols;
    Rows = rows;
    // Before attaching, the new size is only stored, and the session reads it later through
    // tmGetTelnetTermSize.
    if (Socket != IpNoSocket)
        PostMessage(Sock.scWindowObject(), CM_IPTERMRESIZE, Socket, 0);
}

bool TFakeTerminal::event(QEvent* e)
{
    if (e->type() != MessageEvent::EventType())
        return QObject::event(e);
    auto& m = static_cast<MessageEvent&>(*e);
    if (m.Msg == CM_IPTERMDATA) {
        EXPECT_EQ(size_t(m.LParam), size_t(m.Data.size()));
        EXPECT_GT(m.LParam, 0);
        ++DataMessages;
        if (KeepData)
            Data.append(m.Data.constData(), size_t(m.Data.size()));
        if (OnData)
            OnData(std::string_view(m.Data.constData(), size_t(m.Data.size())));
    } else if (m.Msg == CM_IPSOCKETSTATUS) {
        Statuses.push_back(m.LParam);
        const auto socket = TIpSocketHandle(m.WParam);
        if (m.LParam == IpStatusConnected && AutoAttach) {
            if (Sock.scAttachTerminal(socket, this)) {
                Socket = socket;
                // A second auto-attaching terminal finds a master already set and stays an
                // ordinary listener.
                if (!Sock.GetMasterTerminal(socket))
                    Sock.SetMasterTerminal(socket, this);
            }
        } else if (m.LParam == IpStatusDisconnected && Socket == socket) {
            // The master slot is cleared only if it still points here, before the detach.
            if (Sock.GetMasterTerminal(socket) == this)
                Sock.SetMasterTerminal(socket, nullptr);
            Sock.scDetachTerminal(socket, this);
            Socket = IpNoSocket;
        }
    }
    return true;
}

ssize_t TSessionSys::Send(int fd, const void* buf, size_t len, int flags)
{
    if (record)
        sendSizes.push_back(len);
    return TScriptedSys::Send(fd, buf, len, flags);
}

int TSessionSys::SetSockOpt(int fd, int level, int name, const void* value, socklen_t len)
{
    // Both buffer options can be refused, but only SO_RCVBUF sizes are recorded; other options go
    // straight through.
    if (level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_SNDBUF)) {
        if (name == SO_RCVBUF)
            receiveBufferAsks.push_back(*static_cast<const int*>(value));
        if (refuseBufferErrno) {
            errno = refuseBufferErrno;
            return -1;
        }
    }
    return TScriptedSys::SetSockOpt(fd, level, name, value, len);
}

void TSessionFixture::Open(TFakeTerminal& t)
{
    Client.ConnectSocket(Host.Url());
    ASSERT_TRUE(Host.Accept());
    ASSERT_TRUE(RunUntil([&] { return t.Socket != IpNoSocket; }));
}

size_t ResidentBytes()
{
    std::ifstream f("/proc/self/statm");
    size_t pages = 0, resident = 0;
    f >> pages >> resident;
    // The second field of statm is the resident page count; if the file cannot be read, the result
    // is 0.
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

size_t AllocatedBytes()
{
    const struct mallinfo2 m = mallinfo2();
    // In-use heap chunks plus blocks mapped outside the heap.
    return m.uordblks + m.hblkhd;
}

} // namespace qorm::session::test
