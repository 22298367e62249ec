// TAsyncSocket on loopback: real peers (blocking sockets in test threads, or the layer on both
// ends) and faults injected through the system-call seam.
#include "platform/net/AsyncSocket.h"
#include "tests/platform/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <csignal>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qorm;
using namespace qorm::test;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Writes down what a socket reports, in order.
struct TRecorder {
    // Each report is kept as a line, e.g. "connected 10061" then "closed 10061" for a refused
    // connect, so a test can check both the order and the count.
    std::vector<std::string> log;
    int closes = 0;
    // -1 means no report yet: reported codes are 0 or positive, so RunUntil can wait on
    // connectError >= 0.
    int closeError = -1;
    int connectError = -1;
    int dataEvents = 0;
    int sentEvents = 0;
    int sentError = 0; // the last error OnDataSent reported
    std::string data;

    // readChunk 0: read everything there is on each data event; n: one read of n bytes.
    void Attach(TAsyncSocket& s, int readChunk = 0)
    {
        s.OnSessionConnected = [this](TAsyncSocket&, int e) {
            connectError = e;
            log.push_back("connected " + std::to_string(e));
        };
        s.OnSessionClosed = [this](TAsyncSocket&, int e) {
            ++closes;
            closeError = e;
            log.push_back("closed " + std::to_string(e));
        };
        s.OnDataSent = [this](TAsyncSocket&, int e) {
            ++sentEvents;
            // A later success does not clear it, so a failure stays visible after further
            // OnDataSent calls.
            if (e)
                sentError = e;
        };
        // With a chunk size set, a Receive result of zero or less is ignored, so a would-block or
        // the end of the stream adds nothing to data.
        s.OnDataAvailable = [this, readChunk](TAsyncSocket& so, int) {
            ++dataEvents;
            if (readChunk == 0) {
                data += so.ReceiveStr();
            } else {
                std::string buf(size_t(readChunk), '\0');
                const int n = so.Receive(buf.data(), readChunk);
                if (n > 0)
                    data.append(buf.data(), size_t(n));
            }
        };
    }
};

// A port on 127.0.0.1 that is bound but does not listen: connects to it are refused.
class TRefusingPort {
public:
    // The descriptor stays bound for the object's lifetime, so nothing else takes the port and
    // connects to it keep being refused; the destructor frees it.
    TRefusingPort() : fd_(BindLoopback(-1)) {}
    ~TRefusingPort() { ::close(fd_); }
    uint16_t Port() const { return LocalPort(fd_); }

private:
    int fd_;
};

class AsyncSocketTest : public ::testing::Test {
protected:
    // Sockets built with (nullptr, sys_) route their system calls through this script, so a test
    // can make lookups, sends, receives and shutdowns fail or stall; sockets built with no
    // arguments are not given it.
    std::shared_ptr<TScriptedSys> sys_ = std::make_shared<TScriptedSys>();

    // Connects s to a fresh peer and returns the peer's end.
    int ConnectToPeer(TAsyncSocket& s, TPeerListener& peer)
    {
        bool up = false;
        // A handler already bound, such as a TRecorder's, is kept so its log still sees the
        // connect; only when none is bound is a temporary one installed and removed afterwards.
        auto keep = s.OnSessionConnected.operator bool();
        if (!keep)
            s.OnSessionConnected = [&up](TAsyncSocket&, int e) { up = e == 0; };
        s.Connect("127.0.0.1", peer.Port());
        // Connect comes first so the peer has a connection to take; the event loop then runs until
        // the socket itself reports wsConnected.
        const int fd = peer.Accept();
        EXPECT_TRUE(RunUntil([&] { return s.State() == wsConnected; }));
        if (!keep)
            s.OnSessionConnected = nullptr;
        return fd;
    }
};

} // namespace

TEST_F(AsyncSocketTest, RefusedConnectReports10061ThenOneClose)
{
    TRefusingPort port;
    TAsyncSocket s;
    TRecorder r;
    r.Attach(s);
    s.Connect("127.0.0.1", std::to_string(port.Port()));
    // A numeric address skips the lookup state and goes straight to wsConnecting, with a session
    // id already assigned.
    EXPECT_EQ(s.State(), wsConnecting);
    EXPECT_NE(s.Handle(), 0u);
    ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
    // Settling after the first close report catches any second report, which would make the log
    // longer than two entries.
    Settle(100);
    EXPECT_EQ(r.log, (std::vector<std::string>{"connected 10061", "closed 10061"}));
    EXPECT_EQ(s.State(), wsClosed);
    // The session id goes back to 0 once the session has ended.
    EXPECT_EQ(s.Handle(), 0u);
}

TEST_F(AsyncSocketTest, UnknownNameReports11001WithoutAnOutsideLookup)
{
    // The scripted resolver answers this name with EAI_NONAME, which the socket reports as 11001
    // in both its connect and its close report.
    sys_->FailLookup("no-such-terminal.invalid", EAI_NONAME);
    TAsyncSocket s(nullptr, sys_);
    TRecorder r;
    r.Attach(s);
    s.Connect("no-such-terminal.invalid", "23");
    // A name, unlike a numeric address, holds the socket in wsDnsLookup until the answer arrives.
    EXPECT_EQ(s.State(), wsDnsLookup);
    ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
    Settle(50);
    EXPECT_EQ(r.log, (std::vector<std::string>{"connected 11001", "closed 11001"}));
    // LookedUp lists each name passed to the seam, showing the failing name was asked exactly once
    // through the script.
    EXPECT_EQ(sys_->LookedUp(), std::vector<std::string>{"no-such-terminal.invalid"});
}

TEST_F(AsyncSocketTest, NameIsResolvedAsynchronouslyAndConnected)
{
    TPeerListener peer;
    TAsyncSocket s(nullptr, sys_);
    TRecorder r;
    r.Attach(s);
    // The real resolver, answered from the hosts file.
    s.Connect("localhost", std::to_string(peer.Port()));
    EXPECT_EQ(s.State(), wsDnsLookup);
    ASSERT_TRUE(RunUntil([&] { return r.connectError >= 0; }));
    EXPECT_EQ(r.connectError, 0);
    const auto remote = s.GetPeerName();
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(*remote, (TSockAddr{kLoopback, peer.Port()}));

    // Stand-alone look-up, and one abandoned before it answers.
    sys_->ResolveTo("terminal-7", 0x7F000007);
    TAsyncSocket d(nullptr, sys_);
    std::vector<int> done;
    d.OnDnsLookupDone = [&](TAsyncSocket&, int e) { done.push_back(e); };
    d.DnsLookup("terminal-7");
    ASSERT_TRUE(RunUntil([&] { return !done.empty(); }));
    EXPECT_EQ(done, std::vector<int>{0});
    // ResolveTo gives terminal-7 the address 0x7F000007, which DnsResult renders as the dotted
    // text 127.0.0.7.
    EXPECT_EQ(d.DnsResult(), "127.0.0.7");

    // The second lookup is held unanswered while CancelDnsLookup runs; after the release and 150
    // ms, done still has one entry, so the cancelled lookup never reports.
    sys_->BlockLookups();
    d.DnsLookup("terminal-7");
    d.CancelDnsLookup();
    sys_->ReleaseLookups();
    Settle(150);
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(AsyncSocketTest, AllDataArrivesBeforeTheCloseReport)
{
    // One read per event forces hundreds of events; reading until would-block takes the
    // last bytes and the end of the stream in one handler.
    for (int readChunk : {1000, 0}) {
        SCOPED_TRACE(readChunk);
        TPeerListener peer;
        // The seed differs per pass (1001, then 1), so bytes left over from one pass cannot match
        // the next payload.
        const std::string payload = Pattern(200 * 1024, unsigned(readChunk + 1));
        std::thread far([&] {
            const int fd = peer.Accept();
            SendAll(fd, payload);
            ::close(fd);
        });
        TAsyncSocket s;
        TRecorder r;
        r.Attach(s, readChunk);
        std::vector<size_t> bytesAtClose;
        // Replaces the recorder's close handler to capture how many bytes had been read at the
        // moment the close is reported.
        s.OnSessionClosed = [&](TAsyncSocket&, int e) {
            ++r.closes;
            r.closeError = e;
            bytesAtClose.push_back(r.data.size());
        };
        s.Connect("127.0.0.1", peer.Port());
        const bool ended = RunUntil([&] { return r.closes > 0; }, 20000);
        // Close and join run before the ASSERT so that a timed-out pass neither leaves the socket
        // open nor returns with a joinable std::thread, whose destructor would call
        // std::terminate.
        s.Close();
        far.join();
        ASSERT_TRUE(ended);
        Settle(50);
        EXPECT_EQ(r.closes, 1);
        EXPECT_EQ(r.closeError, 0);
        // One close, with all 204800 bytes already delivered when it was reported: no data may
        // trail the close report.
        EXPECT_EQ(bytesAtClose, std::vector<size_t>{payload.size()});
        EXPECT_TRUE(r.data == payload);
        if (readChunk) {
            // With 1000-byte reads, 204800 / 1000 means at least 204 data events.
            EXPECT_GE(r.dataEvents, int(payload.size() / size_t(readChunk)));
        }
    }
}

TEST_F(AsyncSocketTest, ResetIsToldApartFromAnOrderlyClose)
{
    struct Case {
        const char* name;
        bool layerServer; // the far end is a TAsyncSocket closing with its linger setting
        bool lingerZero;
        int expected;
    };
    // An abortive close (linger on, zero timeout) must come out as 10054 and an orderly one as 0,
    // whether the far end is a raw descriptor or another TAsyncSocket.
    const Case cases[] = {
        {"peer resets", false, true, 10054},
        {"peer closes", false, false, 0},
        {"layer linger 0", true, true, 10054},
        {"layer default linger", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRecorder r;
        TAsyncSocket client;
        r.Attach(client);
        if (c.layerServer) {
            TAsyncSocket server;
            // Port "0" lets the system pick a free port, which GetSockName then reads back for the
            // client.
            server.Listen("127.0.0.1", "0");
            TAsyncSocket conn;
            // Adopt gives the accepted connection its own TAsyncSocket, separate from the
            // listener.
            server.OnSessionAvailable = [&](TAsyncSocket& s, int) { conn.Adopt(s.Accept()); };
            client.Connect("127.0.0.1", server.GetSockName()->port);
            ASSERT_TRUE(RunUntil([&] {
                return conn.State() == wsConnected && client.State() == wsConnected;
            }));
            // SetLinger(true, 0) makes the Close below abortive; SetLinger(false, 0) leaves the
            // default orderly close.
            conn.SetLinger(c.lingerZero, 0);
            conn.Close();
        } else {
            TPeerListener peer;
            const int fd = ConnectToPeer(client, peer);
            if (c.lingerZero)
                ResetClose(fd);
            else
                ::close(fd);
        }
        ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
        Settle(50);
        EXPECT_EQ(r.closes, 1);
        EXPECT_EQ(r.closeError, c.expected);
    }
}

TEST_F(AsyncSocketTest, ConnectionThatArrivedBeforeTheHandlerWasBoundIsSeen)
{
    TAsyncSocket server;
    server.Listen("127.0.0.1", "0");
    const auto local = server.GetSockName();
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->ip, kLoopback);
    ASSERT_NE(local->port, 0);

    const int client = ConnectTo(local->port); // completes in the backlog
    ASSERT_GE(client, 0);
    Settle(150); // the readiness is seen with no handler bound

    TAcceptedSocket accepted;
    int available = 0;
    // Bound only now: the listener must still report the connection that became ready earlier, and
    // report it once.
    server.OnSessionAvailable = [&](TAsyncSocket& s, int) {
        ++available;
        accepted = s.Accept();
    };
    ASSERT_TRUE(RunUntil([&] { return accepted.Valid(); }));
    Settle(50);
    EXPECT_EQ(available, 1);
    // The accepted peer is the raw client's own address: loopback and the client's local port.
    EXPECT_EQ(accepted.Peer(), (TSockAddr{kLoopback, LocalPort(client)}));
    // With the backlog empty, Accept's result carries error 10035.
    EXPECT_EQ(server.Accept().Error(), 10035); // nothing else waits

    TAsyncSocket conn;
    TRecorder r;
    r.Attach(conn);
    conn.Adopt(std::move(accepted));
    EXPECT_EQ(conn.State(), wsConnected);
    EXPECT_NE(conn.Handle(), 0u);
    // The adopted connection gets a session id of its own, distinct from the listener's.
    EXPECT_NE(conn.Handle(), server.Handle());
    SendAll(client, "hello");
    ASSERT_TRUE(RunUntil([&] { return r.data == "hello"; }));
    EXPECT_EQ(conn.SendStr("back"), 4);
    // Zero-filled, so the four received bytes are followed by a terminator for EXPECT_STREQ.
    char buf[8] = {};
    EXPECT_EQ(::recv(client, buf, sizeof buf, 0), 4);
    EXPECT_STREQ(buf, "back");
    ::close(client);
    ASSERT_TRUE(RunUntil([&] { return r.closes == 1; }));
}

TEST_F(AsyncSocketTest, ExactlyOneCloseReportInEveryState)
{
    // Each case gets fresh peers and a fresh script, so a held lookup or leftover connection in
    // one case cannot affect the next.
    struct TEnv {
        std::shared_ptr<TScriptedSys> sys;
        TPeerListener peer;
        TRefusingPort refusing;
        // Connects to this port stay pending, as the "close while connecting" case checks by still
        // seeing wsConnecting after 50 ms.
        TFullBacklog full;
        int peerFd = -1;
    };
    struct Case {
        const char* name;
        std::function<void(TAsyncSocket&, TEnv&, TRecorder&)> run;
        int expected;
        bool connectReport; // OnSessionConnected(error) before the close
    };
    auto connectAndWait = [](TAsyncSocket& s, TEnv& env) {
        s.Connect("127.0.0.1", env.peer.Port());
        env.peerFd = env.peer.Accept();
        ASSERT_TRUE(RunUntil([&] { return s.State() == wsConnected; }));
    };
    // A caller's close before the connect completes ends with 0 and no connect report; a connected
    // session reports connected 0 first; a failed connect reports connected(error), then
    // closed(error) with the same code; timeouts in either phase end with 10060.
    const Case cases[] = {
        {"close while looking up",
         [](TAsyncSocket& s, TEnv& env, TRecorder&) {
             env.sys->BlockLookups();
             s.Connect("terminal-9", "23");
             EXPECT_EQ(s.State(), wsDnsLookup);
             // Close runs while the lookup is held; the answer released afterwards must not revive
             // the session or bring a connect report.
             s.Close();
             env.sys->ReleaseLookups();
         },
         0, false},
        {"close while connecting",
         [](TAsyncSocket& s, TEnv& env, TRecorder&) {
             s.Connect("127.0.0.1", env.full.Port());
             Settle(50);
             EXPECT_EQ(s.State(), wsConnecting);
             s.Close();
         },
         0, false},
        {"close when connected",
         [&](TAsyncSocket& s, TEnv& env, TRecorder&) {
             connectAndWait(s, env);
             s.Close();
         },
         0, true},
        {"peer closes",
         [&](TAsyncSocket& s, TEnv& env, TRecorder& r) {
             connectAndWait(s, env);
             ::close(env.peerFd);
             env.peerFd = -1;
             ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
         },
         0, true},
        {"peer resets",
         [&](TAsyncSocket& s, TEnv& env, TRecorder& r) {
             connectAndWait(s, env);
             ResetClose(env.peerFd);
             env.peerFd = -1;
             ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
         },
         10054, true},
        {"refused",
         [](TAsyncSocket& s, TEnv& env, TRecorder& r) {
             s.Connect("127.0.0.1", env.refusing.Port());
             ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
         },
         10061, true},
        {"host not found",
         [](TAsyncSocket& s, TEnv& env, TRecorder& r) {
             env.sys->FailLookup("terminal-9", EAI_NONAME);
             s.Connect("terminal-9", "23");
             ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
         },
         11001, true},
        {"connect times out while looking up",
         [](TAsyncSocket& s, TEnv& env, TRecorder& r) {
             env.sys->BlockLookups();
             s.SetConnectTimeout(100);
             s.Connect("terminal-9", "23");
             ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
             env.sys->ReleaseLookups();
         },
         10060, true},
        {"connect times out while connecting",
         [](TAsyncSocket& s, TEnv& env, TRecorder& r) {
             s.SetConnectTimeout(100);
             s.Connect("127.0.0.1", env.full.Port());
             ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
         },
         10060, true},
        {"close inside the failed connect's handler: reported within Close()",
         [](TAsyncSocket& s, TEnv& env, TRecorder& r) {
             // Close inside this handler must deliver its close report before returning, so the
             // log reads connected, closed, after close.
             s.OnSessionConnected = [&r](TAsyncSocket& so, int e) {
                 r.log.push_back("connected " + std::to_string(e));
                 so.Close();
                 r.log.push_back("after close");
             };
             s.Connect("127.0.0.1", env.refusing.Port());
             ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
         },
         10061, true},
        {"close inside a data handler",
         [&](TAsyncSocket& s, TEnv& env, TRecorder& r) {
             connectAndWait(s, env);
             // Closing after the first byte must stop further data events although 10000 bytes are
             // waiting; the loop later checks dataEvents is 1.
             s.OnDataAvailable = [&r](TAsyncSocket& so, int) {
                 ++r.dataEvents;
                 char c;
                 so.Receive(&c, 1);
                 so.Close();
             };
             SendAll(env.peerFd, std::string(10000, 'x'));
             ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
         },
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEnv env;
        env.sys = std::make_shared<TScriptedSys>();
        TRecorder r;
        {
            // The socket lives in this inner scope so its destructor also runs before counting;
            // neither the second Close nor the destruction may add a close report.
            TAsyncSocket s(nullptr, env.sys);
            r.Attach(s);
            c.run(s, env, r);
            Settle(150);
            s.Close();
            EXPECT_EQ(s.State(), wsClosed);
        }
        Settle(20);
        EXPECT_EQ(r.closes, 1);
        EXPECT_EQ(r.closeError, c.expected);
        // rfind with position 0 is a prefix test: did the log start with a connect report.
        const bool sawConnect = !r.log.empty() && r.log.front().rfind("connected", 0) == 0;
        EXPECT_EQ(sawConnect, c.connectReport);
        const std::string closed = "closed " + std::to_string(c.expected);
        if (std::string(c.name).find("within Close()") != std::string::npos) {
            EXPECT_EQ(r.log, (std::vector<std::string>{"connected " + std::to_string(c.expected),
                                                       closed, "after close"}));
        } else {
            EXPECT_EQ(r.log.back(), closed);
        }
        if (c.name == std::string("close inside a data handler")) {
            EXPECT_EQ(r.dataEvents, 1);
        }
        // Cases that close peerFd set it to -1, so each descriptor is closed once.
        if (env.peerFd >= 0)
            ::close(env.peerFd);
    }
}

TEST_F(AsyncSocketTest, InjectedWouldBlockAndPartialSendsLoseNothing)
{
    // Each step scripts one send call: kWouldBlock refuses, kPass lets the real call through, and
    // a count gives a partial send; 30 repeats make 360 steps.
    const long pattern[] = {1, TScriptedSys::kWouldBlock, 7, TScriptedSys::kPass,
                            TScriptedSys::kWouldBlock, TScriptedSys::kWouldBlock, 4096, 3,
                            100000, TScriptedSys::kWouldBlock, 65536, 2};
    for (int i = 0; i < 30; ++i)
        for (long step : pattern)
            sys_->sendScript.push_back(step);
    const size_t scripted = sys_->sendScript.size();

    TPeerListener peer;
    TAsyncSocket s(nullptr, sys_);
    TRecorder r;
    r.Attach(s);
    const int fd = ConnectToPeer(s, peer);
    std::string got;
    std::thread far([&] { got = ReadToEnd(fd, 20000); });

    const std::string payload = Pattern(600 * 1024, 7);
    const size_t pieces[] = {1, 5000, 70000, 3, 120000, 1, 64 * 1024};
    size_t at = 0;
    for (size_t piece : pieces) {
        // Send reports every piece as fully taken; what the system refuses stays in the socket's
        // buffer and is written later from the event loop.
        EXPECT_EQ(s.Send(payload.data() + at, piece), int(piece));
        at += piece;
    }
    // The remaining 614400 - 260541 = 353859 bytes go in one call.
    EXPECT_EQ(s.Send(payload.data() + at, payload.size() - at), int(payload.size() - at));
    // The buffer must drain completely and OnDataSent must have fired before the delayed close is
    // asked for.
    ASSERT_TRUE(RunUntil([&] { return s.BufferedCount() == 0 && r.sentEvents > 0; }, 20000));
    s.CloseDelayed();
    ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }, 20000));
    far.join();
    ::close(fd);

    // Steps are consumed one per send, so at least one full 12-step pattern was used up.
    EXPECT_LE(sys_->sendScript.size(), scripted - std::size(pattern)); // every fault was met
    ASSERT_EQ(got.size(), payload.size());
    EXPECT_TRUE(got == payload);
    EXPECT_EQ(r.closeError, 0);
    // Every send recorded by the seam must carry MSG_NOSIGNAL, so a broken connection cannot raise
    // SIGPIPE.
    for (int flags : sys_->sendFlags)
        ASSERT_TRUE(flags & MSG_NOSIGNAL);
}

TEST_F(AsyncSocketTest, RawSendsWithTheCallersOwnQueueGetOneWriteEventPerRefusal)
{
    // Per cycle: a 5-byte partial send, a refusal, a real call, then a 1000-byte partial send.
    for (int i = 0; i < 40; ++i)
        for (long step : {5L, TScriptedSys::kWouldBlock, TScriptedSys::kPass, 1000L})
            sys_->sendScript.push_back(step);
    TPeerListener peer;
    TAsyncSocket s(nullptr, sys_);
    const int fd = ConnectToPeer(s, peer);
    std::string got;
    std::thread far([&] { got = ReadToEnd(fd, 20000); });

    // The way the Telnet layer drives it: send from the head of its own queue until refused,
    // go on from the write event.
    const std::string payload = Pattern(256 * 1024, 3);
    size_t sent = 0;
    int refusals = 0;
    int writeEvents = 0;
    // Stops at the first refusal, whether SendRaw fails with 10035 or takes fewer bytes than
    // offered, and resumes from OnWriteReady.
    auto pump = [&] {
        while (sent < payload.size()) {
            const size_t len = std::min<size_t>(3000, payload.size() - sent);
            const int n = s.SendRaw(payload.data() + sent, len);
            if (n < 0) {
                EXPECT_EQ(s.LastError(), 10035);
                ++refusals;
                return;
            }
            sent += size_t(n);
            if (size_t(n) < len) {
                ++refusals;
                return;
            }
        }
    };
    s.OnWriteReady = [&](TAsyncSocket&, int e) {
        EXPECT_EQ(e, 0);
        ++writeEvents;
        pump();
    };
    pump();
    // One write event per refusal: too few would stall the pump, too many would show as
    // writeEvents above refusals after the settle.
    ASSERT_TRUE(RunUntil([&] { return sent == payload.size() && writeEvents == refusals; }, 20000));
    Settle(50);
    EXPECT_EQ(writeEvents, refusals);
    EXPECT_GT(refusals, 40);
    s.Close();
    far.join();
    ::close(fd);
    EXPECT_TRUE(got == payload);
}

TEST_F(AsyncSocketTest, InjectedReceiveRefusalsLoseNothing)
{
    // 20 cycles of five receive steps, 100 in all, mixing refusals with small and large reads.
    for (int i = 0; i < 20; ++i)
        for (long step : {TScriptedSys::kWouldBlock, 10L, TScriptedSys::kWouldBlock, 1L, 5000L})
            sys_->recvScript.push_back(step);
    const size_t scripted = sys_->recvScript.size();
    TPeerListener peer;
    const std::string payload = Pattern(1024 * 1024, 9);
    std::thread far([&] {
        const int fd = peer.Accept();
        SendAll(fd, payload);
        ::close(fd);
    });
    TAsyncSocket s(nullptr, sys_);
    TRecorder r;
    r.Attach(s);
    s.Connect("127.0.0.1", peer.Port());
    const bool ended = RunUntil([&] { return r.closes > 0; }, 20000);
    s.Close();
    far.join();
    ASSERT_TRUE(ended);
    // At least 10 steps, two full cycles, must have been consumed.
    EXPECT_LE(sys_->recvScript.size(), scripted - 10); // the faults were met, twice over
    EXPECT_EQ(r.closeError, 0);
    EXPECT_TRUE(r.data == payload);
}

TEST_F(AsyncSocketTest, WriteToAPeerThatHasGoneRaisesNoSigpipe)
{
    const auto previous = std::signal(SIGPIPE, SIG_DFL); // SIGPIPE would end the test program
    TPeerListener peer;
    TAsyncSocket s;
    TRecorder r;
    r.Attach(s);
    const int fd = ConnectToPeer(s, peer);
    ::close(fd);
    // The first bytes after the peer's close draw its reset; the next send meets it.
    int rc = 0;
    // Gives the reset up to about a second (200 tries, 5 ms apart) to arrive.
    for (int i = 0; i < 200 && rc >= 0; ++i) {
        rc = s.SendRaw("x", 1);
        if (rc >= 0)
            ::usleep(5000);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(s.LastError(), 10054);
    // The buffered Send path fails the same way afterwards, with the same kept error.
    EXPECT_EQ(s.Send("y", 1), -1);
    EXPECT_EQ(s.LastError(), 10054);
    ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
    Settle(50);
    EXPECT_EQ(r.closes, 1);
    std::signal(SIGPIPE, previous);
}

// A send that fails for good (not would-block) ends the session with its error on every send
// path, whatever the reading side meets afterwards (the peer's orderly end, a read of 0 bytes);
// a shutdown of the sending side that fails is such a failure too. The system's failures are
// scripted on a live connection, so only the kept error can tell them; what the peer sent
// before is still delivered.
TEST_F(AsyncSocketTest, AHardSendErrorIsTheSessionsEndError)
{
    struct Case {
        const char* name;
        std::vector<long> sends;
        std::vector<int> shutdowns;
        std::function<void(TAsyncSocket&, int peerFd)> act;
        int expected;
    };
    // The cases expect ECONNRESET and EPIPE to end as 10054, ENOBUFS as 10055, and ENOTCONN from a
    // shutdown as 10057.
    const Case cases[] = {
        {"Send meets a reset", {-ECONNRESET}, {}, [](TAsyncSocket& s, int) {
             EXPECT_EQ(s.SendStr("x"), -1);
             EXPECT_EQ(s.LastError(), 10054);
             EXPECT_EQ(s.SendStr("y"), -1); // nothing more goes out on a failed session
             EXPECT_EQ(s.LastError(), 10054);
         },
         10054},
        {"SendRaw meets a broken pipe", {-EPIPE}, {}, [](TAsyncSocket& s, int) {
             EXPECT_EQ(s.SendRaw("x", 1), -1);
             EXPECT_EQ(s.LastError(), 10054);
         },
         10054},
        {"buffered bytes meet a reset", {TScriptedSys::kWouldBlock, -ECONNRESET}, {}, [](TAsyncSocket& s, int) { EXPECT_EQ(s.SendStr("x"), 1); }, 10054},
        {"delayed close of bytes that meet a reset", {TScriptedSys::kWouldBlock, -ECONNRESET}, {}, [](TAsyncSocket& s, int) {
             EXPECT_EQ(s.SendStr("x"), 1);
             s.CloseDelayed();
         },
         10054},
        {"no buffer space", {-ENOBUFS}, {}, [](TAsyncSocket& s, int) { EXPECT_EQ(s.SendStr("x"), -1); }, 10055},
        {"shutdown after buffered bytes fails", {TScriptedSys::kWouldBlock}, {ENOTCONN}, [](TAsyncSocket& s, int) {
             EXPECT_EQ(s.SendStr("x"), 1);
             EXPECT_EQ(s.Shutdown(1), 0); // done once the byte is out
         },
         10057},
        {"shutdown fails", {}, {ENOTCONN}, [](TAsyncSocket& s, int) { EXPECT_EQ(s.Shutdown(1), 10057); }, 10057},
        // Refused too once both sides have ended in order, but nothing failed.
        {"second shutdown after an orderly end", {}, {0, ENOTCONN}, [](TAsyncSocket& s, int peerFd) {
             // The first scripted shutdown succeeds; after the peer's own SHUT_WR, the second
             // returns 10057 to the caller, yet the session still ends with 0.
             EXPECT_EQ(s.Shutdown(1), 0);
             ::shutdown(peerFd, SHUT_WR);
             EXPECT_EQ(s.Shutdown(2), 10057);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sys = std::make_shared<TScriptedSys>();
        TPeerListener peer;
        TAsyncSocket s(nullptr, sys);
        TRecorder r;
        r.Attach(s);
        const int fd = ConnectToPeer(s, peer);
        // ConnectToPeer kept the recorder's handler, so its "connected 0" entry is cleared to
        // leave only the close report to check.
        r.log.clear();
        // Sent before any fault is scripted, so the reading side has these bytes to deliver
        // whatever the sending side meets.
        ASSERT_TRUE(SendAll(fd, "last words"));
        // Scripts go in only after the connection is up, so the connect itself runs unfaulted.
        sys->sendScript.assign(c.sends.begin(), c.sends.end());
        sys->shutdownScript.assign(c.shutdowns.begin(), c.shutdowns.end());
        c.act(s, fd);
        ::shutdown(fd, SHUT_WR); // the peer ends in order: no reset of its own to be seen
        ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
        Settle(50);
        EXPECT_EQ(r.log, std::vector<std::string>{"closed " + std::to_string(c.expected)});
        EXPECT_EQ(r.data, "last words");
        if (c.name == std::string("buffered bytes meet a reset")) {
            // The buffered byte's failure reaches OnDataSent as well, so sentError holds 10054.
            EXPECT_EQ(r.sentError, 10054);
        }
        ::close(fd);
    }
}

namespace {

class TMarkEvent : public QEvent {
public:
    explicit TMarkEvent(char c_) : QEvent(Type()), c(c_) {}
    static QEvent::Type Type()
    {
        // A function-local static registers the custom type once, on first use, and every
        // TMarkEvent shares it.
        static const auto t = QEvent::Type(QEvent::registerEventType());
        return t;
    }
    char c;
};

class TMarkLog : public QObject {
public:
    std::vector<std::string>* log = nullptr;

protected:
    void customEvent(QEvent* e) override
    {
        if (e->type() == TMarkEvent::Type())
            log->push_back(std::string("M") + static_cast<TMarkEvent*>(e)->c);
    }
};

} // namespace

TEST_F(AsyncSocketTest, MessagePostedByAHandlerComesBeforeTheNextReadEvent)
{
    TPeerListener peer;
    TAsyncSocket s;
    std::vector<std::string> log;
    TMarkLog marks;
    marks.log = &log;
    s.OnDataAvailable = [&](TAsyncSocket& so, int) {
        char c;
        if (so.Receive(&c, 1) == 1) {
            log.push_back(std::string("R") + c);
            // Each read posts a mark; the expected log alternates R and M, so the socket's next
            // read event must be queued behind events its handler posts.
            QCoreApplication::postEvent(&marks, new TMarkEvent(c));
        }
    };
    const int fd = ConnectToPeer(s, peer);
    SendAll(fd, "abcde"); // all five bytes wait before the first read event
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 10; }));
    Settle(50);
    EXPECT_EQ(log, (std::vector<std::string>{"Ra", "Ma", "Rb", "Mb", "Rc", "Mc", "Rd", "Md",
                                             "Re", "Me"}));
    ::close(fd);
}

TEST_F(AsyncSocketTest, AHandlerThatReadsNothingWaitsForReceive)
{
    TPeerListener peer;
    TAsyncSocket s;
    int events = 0;
    // The handler never reads, so both bytes stay waiting in the socket.
    s.OnDataAvailable = [&](TAsyncSocket&, int) { ++events; };
    const int fd = ConnectToPeer(s, peer);
    SendAll(fd, "xy");
    ASSERT_TRUE(RunUntil([&] { return events == 1; }));
    Settle(150);
    EXPECT_EQ(events, 1); // no storm of events for bytes nobody reads
    char c;
    EXPECT_EQ(s.Receive(&c, 1), 1); // outside the handler: the next event follows
    ASSERT_TRUE(RunUntil([&] { return events == 2; }));
    ::close(fd);
}

TEST_F(AsyncSocketTest, ListeningOnALocalAddressAndPeerAddresses)
{
    TAsyncSocket server;
    server.Listen("127.0.0.1", "0");
    const TSockAddr listening = *server.GetSockName();
    TAsyncSocket conn;
    TAcceptedSocket accepted;
    server.OnSessionAvailable = [&](TAsyncSocket& s, int) { accepted = s.Accept(); };

    TAsyncSocket client;
    TRecorder r;
    r.Attach(client);
    client.Connect("127.0.0.1", listening.port);
    ASSERT_TRUE(RunUntil([&] { return accepted.Valid() && r.connectError == 0; }));
    // Both ends agree: the listener sees the client's local address as the peer, and the client's
    // peer is the listening address.
    EXPECT_EQ(accepted.Peer(), *client.GetSockName());
    EXPECT_EQ(*client.GetPeerName(), listening);

    // A data port on the control connection's local address, as an FTP client opens it.
    TAsyncSocket data;
    // IpText renders the client's local address as text for Listen; port "0" again picks a free
    // port.
    data.Listen(client.GetSockName()->IpText(), "0");
    EXPECT_EQ(data.GetSockName()->ip, kLoopback);
    EXPECT_NE(data.GetSockName()->port, listening.port);

    // Every session has its own id; none survives its close.
    const uint64_t first = client.Handle();
    client.Close();
    EXPECT_EQ(client.Handle(), 0u);
    client.Connect("127.0.0.1", listening.port);
    EXPECT_NE(client.Handle(), 0u);
    EXPECT_NE(client.Handle(), first);
    // Session ids increase: the new connect gets a larger id than the ended one.
    EXPECT_GT(client.Handle(), first);
    data.Close();
    EXPECT_EQ(data.State(), wsClosed);
}

TEST_F(AsyncSocketTest, EventsOfAnEndedSessionAreDropped)
{
    TPeerListener peer;
    TAsyncSocket s;
    TRecorder r;
    r.Attach(s);
    const int fd1 = ConnectToPeer(s, peer);
    EXPECT_EQ(s.SendStr("x"), 1); // sent at once: its OnDataSent is posted, not yet handled
    s.Close();
    // The same object starts a new session while the old session's OnDataSent is still queued; the
    // settle shows it is dropped, leaving sentEvents at 0.
    s.Connect("127.0.0.1", peer.Port());
    const int fd2 = peer.Accept();
    ASSERT_TRUE(RunUntil([&] { return r.connectError == 0; }));
    Settle(100);
    EXPECT_EQ(r.sentEvents, 0);
    ::close(fd1);
    ::close(fd2);
}

TEST_F(AsyncSocketTest, DelayedCloseAndShutdownLetPendingDataThrough)
{
    TAsyncSocket server;
    server.Listen("127.0.0.1", "0");
    TAsyncSocket conn;
    TRecorder far;
    far.Attach(conn);
    server.OnSessionAvailable = [&](TAsyncSocket& s, int) { conn.Adopt(s.Accept()); };

    // Delayed close: 3 MiB through a small send buffer, then the close.
    TAsyncSocket client;
    TRecorder near;
    near.Attach(client);
    client.Connect("127.0.0.1", server.GetSockName()->port);
    ASSERT_TRUE(RunUntil([&] { return near.connectError == 0 && conn.State() == wsConnected; }));
    // A 16384-byte send buffer cannot absorb 3 MiB, so most of it stays in the layer's buffer, as
    // BufferedCount confirms.
    EXPECT_EQ(client.SetSendBufferSize(16384), 0);
    const std::string payload = Pattern(3 * 1024 * 1024, 5);
    EXPECT_EQ(client.Send(payload.data(), payload.size()), int(payload.size()));
    EXPECT_GT(client.BufferedCount(), 0u);
    client.CloseDelayed();
    // After CloseDelayed, new sends are refused with 10058, while bytes already buffered still
    // drain before the close.
    EXPECT_EQ(client.SendStr("late"), -1);
    EXPECT_EQ(client.LastError(), 10058);
    ASSERT_TRUE(RunUntil([&] { return far.closes > 0 && near.closes > 0; }, 20000));
    EXPECT_TRUE(far.data == payload);
    EXPECT_EQ(far.closeError, 0);
    EXPECT_EQ(near.closeError, 0);
    EXPECT_EQ(near.closes, 1);

    // Shutdown of the sending side: what was given to Send() arrives, then the far end sees
    // the end.
    TRecorder far2;
    // New recorders rebind every handler on the reused client and conn, so the counts start from
    // zero for the second session.
    far2.Attach(conn);
    TRecorder near2;
    near2.Attach(client);
    client.Connect("127.0.0.1", server.GetSockName()->port);
    ASSERT_TRUE(RunUntil([&] { return near2.connectError == 0 && conn.State() == wsConnected; }));
    EXPECT_EQ(client.SetSendBufferSize(16384), 0);
    EXPECT_EQ(client.Send(payload.data(), payload.size()), int(payload.size()));
    EXPECT_GT(client.BufferedCount(), 0u); // still held when the sending side is shut
    EXPECT_EQ(client.Shutdown(1), 0);
    EXPECT_EQ(client.SendStr("d"), -1);
    EXPECT_EQ(client.LastError(), 10058);
    ASSERT_TRUE(RunUntil([&] { return far2.closes > 0 && near2.closes > 0; }, 20000));
    EXPECT_TRUE(far2.data == payload);
    EXPECT_EQ(far2.log.back(), "closed 0");
    EXPECT_EQ(near2.log.back(), "closed 0");
}

TEST_F(AsyncSocketTest, BufferSizesReadBackAsSet)
{
    TAsyncSocket s;
    // With no socket, the setter returns 10038, and the getter returns -1 and sets LastError to
    // the same code.
    EXPECT_EQ(s.SetSendBufferSize(8192), 10038); // no socket yet
    EXPECT_EQ(s.SendBufferSize(), -1);
    EXPECT_EQ(s.LastError(), 10038);

    TPeerListener peer;
    const int fd = ConnectToPeer(s, peer);
    EXPECT_EQ(s.SetSendBufferSize(65536), 0);
    // Each size reads back exactly as it was set.
    EXPECT_EQ(s.SendBufferSize(), 65536);
    EXPECT_EQ(s.SetReceiveBufferSize(32768), 0);
    EXPECT_EQ(s.ReceiveBufferSize(), 32768);
    ::close(fd);
}

TEST_F(AsyncSocketTest, ImmediateFailuresRaiseAndStartNoSession)
{
    TPeerListener busy;
    struct Case {
        const char* name;
        std::function<void(TAsyncSocket&)> call;
        int code;
        const char* api;
    };
    const Case cases[] = {
        {"no socket can be made",
         [&](TAsyncSocket& s) {
             // EMFILE scripted for socket creation comes back as code 10024, with Api() naming
             // socket.
             sys_->socketErrno = EMFILE;
             s.Connect("127.0.0.1", "23");
         },
         10024, "socket"},
        {"port text is no port", [](TAsyncSocket& s) { s.Connect("127.0.0.1", "nope"); }, 10022,
         "connect"},
        {"listening port in use",
         [&](TAsyncSocket& s) { s.Listen("127.0.0.1", std::to_string(busy.Port())); }, 10048,
         "bind"},
        {"listening address is no address", [](TAsyncSocket& s) { s.Listen("host", "0"); },
         10022, "bind"},
        {"adopting nothing", [](TAsyncSocket& s) { s.Adopt(TAcceptedSocket()); }, 10038,
         "accept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset on each pass so the scripted socket failure of the first case does not leak into
        // later ones.
        sys_->socketErrno = 0;
        TAsyncSocket s(nullptr, sys_);
        TRecorder r;
        r.Attach(s);
        try {
            c.call(s);
            ADD_FAILURE() << "no exception";
        } catch (const ESocketException& e) {
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.Api(), c.api);
        }
        // After the throw the socket stays closed with id 0, and after settling no handler has
        // been called.
        EXPECT_EQ(s.State(), wsClosed);
        EXPECT_EQ(s.Handle(), 0u);
        Settle(20);
        EXPECT_TRUE(r.log.empty());
    }

    // A second connect on a busy socket.
    sys_->socketErrno = 0;
    TAsyncSocket s(nullptr, sys_);
    s.Connect("127.0.0.1", busy.Port());
    try {
        // The first Connect left the socket busy, so a second one is refused with 10056.
        s.Connect("127.0.0.1", busy.Port());
        ADD_FAILURE() << "no exception";
    } catch (const ESocketException& e) {
        EXPECT_EQ(e.Code(), 10056);
    }
}

namespace {

// Catches what a handler throws where the application's handler guard would.
class TGuardedSocket : public TAsyncSocket {
public:
    int caught = 0;

protected:
    // Only std::runtime_error is caught and counted; dispatch then returns normally to the event
    // loop.
    void customEvent(QEvent* e) override
    {
        try {
            TAsyncSocket::customEvent(e);
        } catch (const std::runtime_error&) {
            ++caught;
        }
    }
};

} // namespace

TEST_F(AsyncSocketTest, AHandlerThatThrowsDoesNotStallTheSocket)
{
    TPeerListener peer;
    TGuardedSocket s;
    TRecorder r;
    r.Attach(s);
    // Throws once, after the first byte; the remaining bytes and the close must still arrive.
    s.OnDataAvailable = [&](TAsyncSocket& so, int) {
        char c;
        if (so.Receive(&c, 1) == 1)
            r.data += c;
        if (r.data.size() == 1)
            throw std::runtime_error("handler failed");
    };
    const int fd = ConnectToPeer(s, peer);
    SendAll(fd, "abc");
    ::close(fd);
    ASSERT_TRUE(RunUntil([&] { return r.closes > 0; }));
    // Only the first handler call threw, so caught is 1 while data holds all three bytes.
    EXPECT_EQ(s.caught, 1);
    EXPECT_EQ(r.data, "abc");
    EXPECT_EQ(r.closeError, 0);

    // A failed connect whose handler throws still gets its one close report.
    TRefusingPort refusing;
    TRecorder r2;
    // Rebinds every handler on the same socket for a second session; OnSessionConnected is then
    // replaced by one that throws.
    r2.Attach(s);
    s.OnSessionConnected = [&](TAsyncSocket&, int e) {
        r2.log.push_back("connected " + std::to_string(e));
        throw std::runtime_error("connect handler failed");
    };
    s.Connect("127.0.0.1", refusing.Port());
    ASSERT_TRUE(RunUntil([&] { return r2.closes > 0; }));
    Settle(50);
    // The throwing connect handler gives the second catch, and the close report still follows with
    // the same code.
    EXPECT_EQ(s.caught, 2);
    EXPECT_EQ(r2.log, (std::vector<std::string>{"connected 10061", "closed 10061"}));
}
