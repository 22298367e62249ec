// Receive throughput of the Telnet session beside the bare socket layer, in one run: the same
// 256 MiB of text (80-column lines, an IAC IAC every 4 KiB) from a host thread on loopback,
// once through TIpClient with the Telnet layer on and a terminal attached, once through
// TAsyncSocket reading the same way. Best of several alternating runs; prints the ratio.
#include "platform/net/AsyncSocket.h"
#include "term/session/IpClient.h"
#include "term/session/IpDataSocket.h"
#include "platform/core/Messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qorm;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t MiB = 1u << 20;

std::string MakeText()
{
    std::string line(78, 'T');
    line += "\r\n";
    std::string text;
    while (text.size() < 4 * MiB)
        text += line;
    text.resize(4 * MiB);
    for (size_t at = 4096; at + 1 < text.size(); at += 4096) {
        text[at] = char(255);
        text[at + 1] = char(255);
    }
    return text;
}

// A host on a free loopback port that sends total bytes to the first client, then ends.
class THost {
public:
    THost(const std::string& text, size_t total)
    {
        lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = TSockAddr{0x7F000001, 0}.ToSockaddr();
        socklen_t len = sizeof sa;
        if (bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(lfd, 1) != 0 ||
            getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            std::perror("listen");
            std::exit(1);
        }
        port = ntohs(sa.sin_port);
        worker = std::thread([this, &text, total] {
            const int fd = accept(lfd, nullptr, nullptr);
            for (size_t sent = 0; fd >= 0 && sent < total;) {
                const size_t n = std::min(text.size(), total - sent);
                size_t done = 0;
                while (done < n) {
                    const ssize_t r = send(fd, text.data() + done, n - done, MSG_NOSIGNAL);
                    if (r <= 0)
                        return;
                    done += size_t(r);
                }
                sent += n;
            }
            shutdown(fd, SHUT_WR);
            char sink[4096];
            while (recv(fd, sink, sizeof sink, 0) > 0) {
            }
            close(fd);
        });
    }
    ~THost()
    {
        worker.join();
        close(lfd);
    }
    uint16_t port = 0;

private:
    int lfd = -1;
    std::thread worker;
};

class TCountingTerminal : public QObject, public IIpTerminalWindow {
public:
    explicit TCountingTerminal(TIpSockControl& s) : sock(s) { sock.RegisterTerminal(this); }
    ~TCountingTerminal() override { sock.DeRegisterTerminal(this); }
    QObject* tmWindowObject() override { return this; }
    std::string tmGetTelnetTermSize() const override { return std::string("\0\x50\0\x18", 4); }
    std::string tmGetTelnetTermType() const override { return "vt100"; }
    void tmSetRemoteEcho(bool) override {}
    bool event(QEvent* e) override
    {
        if (e->type() != MessageEvent::EventType())
            return QObject::event(e);
        auto& m = static_cast<MessageEvent&>(*e);
        if (m.Msg == CM_IPTERMDATA)
            bytes += size_t(m.Data.size());
        else if (m.Msg == CM_IPSOCKETSTATUS && m.LParam == IpStatusConnected &&
                 sock.scAttachTerminal(TIpSocketHandle(m.WParam), this))
            sock.SetMasterTerminal(TIpSocketHandle(m.WParam), this);
        return true;
    }
    size_t bytes = 0;

private:
    TIpSockControl& sock;
};

// Seconds through the session; the terminal must see every byte less the doubled IACs.
double RunSession(const std::string& text, size_t total, int receiveBuffer)
{
    THost host(text, total);
    TIpClient client;
    client.ReceiveBufferSize = receiveBuffer;
    TCountingTerminal term(client);
    bool ended = false;
    client.OnStatus = [&](TIpClient&, TIpSocketHandle, TIpStatusType e, const TIpConnRec&,
                          const TIpSockStatRec&) { ended = ended || e == stDisconnect; };
    client.OnError = [](TIpClient&, TIpSocketHandle, int, const std::string& t) {
        std::fprintf(stderr, "error: %s\n", t.c_str());
    };
    const auto start = Clock::now();
    client.ConnectSocket("127.0.0.1:" + std::to_string(host.port));
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t iacs = (text.size() / 4096 - 1) * (total / text.size());
    if (term.bytes != total - iacs) {
        std::fprintf(stderr, "session lost bytes: %zu of %zu\n", term.bytes, total - iacs);
        std::exit(1);
    }
    return s;
}

// Seconds through the bare socket layer, asking for as much per Receive as the session does.
// With postBlocks, each read lands in a new heap block that is posted to an object that drops
// it: what the session's contract with its terminal costs (the reference stays without it).
double RunBare(const std::string& text, size_t total, int receiveBuffer, bool postBlocks)
{
    THost host(text, total);
    TAsyncSocket sock;
    QObject sink;
    size_t got = 0;
    bool ended = false;
    std::vector<char> buf(TIpDataSocket::ReadSize);
    sock.SetBeforeConnect([&] {
        if (receiveBuffer > 0)
            sock.SetReceiveBufferSize(receiveBuffer);
    });
    sock.OnDataAvailable = [&](TAsyncSocket& s, int) {
        for (;;) {
            QByteArray block;
            char* into = buf.data();
            if (postBlocks) {
                block = QByteArray(qsizetype(buf.size()), Qt::Uninitialized);
                into = block.data();
            }
            const int n = s.Receive(into, int(buf.size()));
            if (n <= 0)
                return;
            got += size_t(n);
            if (postBlocks) {
                block.truncate(n);
                PostMessage(&sink, CM_IPTERMDATA, 0, n, std::move(block));
            }
        }
    };
    sock.OnSessionClosed = [&](TAsyncSocket&, int) { ended = true; };
    const auto start = Clock::now();
    sock.Connect("127.0.0.1", host.port);
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (got != total) {
        std::fprintf(stderr, "bare layer lost bytes: %zu of %zu\n", got, total);
        std::exit(1);
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const size_t total = (argc > 1 ? size_t(std::atoi(argv[1])) : 256) * MiB;
    const std::string text = MakeText();
    // For profiling: "session" or "bare" runs that side alone, "4096" or "default" one row.
    const char only = argc > 2 ? argv[2][0] : 0;
    const char* buffers = argc > 3 ? argv[3] : nullptr;
    const double mib = double(total) / double(MiB);
    // The session's own buffer setting (4096), and the system's default (0: not set).
    for (int rcv : {4096, 0}) {
        if (buffers && (rcv ? std::strcmp(buffers, "4096") : std::strcmp(buffers, "default")))
            continue;
        double bestSession = 1e9, bestBare = 1e9, bestPosted = 1e9;
        for (int round = 0; round < 3; ++round) {
            if (only != 's') {
                bestBare = std::min(bestBare, RunBare(text, total, rcv, false));
                bestPosted = std::min(bestPosted, RunBare(text, total, rcv, true));
            }
            if (only != 'b')
                bestSession = std::min(bestSession, RunSession(text, total, rcv));
        }
        const char* row = rcv ? "4096" : "default";
        if (only) {
            std::printf("receive buffer %-7s  %s %7.1f MiB/s\n", row,
                        only == 'b' ? "bare layer" : "Telnet session",
                        mib / (only == 'b' ? bestBare : bestSession));
            continue;
        }
        std::printf("receive buffer %-7s  bare layer %7.1f MiB/s   Telnet session %7.1f MiB/s   "
                    "ratio %.2f (goal >= 0.9)   [bare + a block posted per read %7.1f MiB/s, "
                    "session / that %.2f]\n",
                    row, mib / bestBare, mib / bestSession, bestBare / bestSession,
                    mib / bestPosted, bestPosted / bestSession);
    }
    return 0;
}
