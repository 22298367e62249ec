// The session on the in-memory network the FTP engine's tests use: the same socket seam, so
// one fake network serves both engines. Deterministic: no sockets, no timing.
#include "tests/term/ftp/FakeNet.h"
#include "tests/term/session/SessionTestKit.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qorm;
using namespace qorm::session::test;
using qorm::ftp::test::FakeNet;

namespace {

constexpr int IAC = 255, DO = 253, WILL = 251, SB = 250, SE = 240;

// Runs the network's events and the program's posted messages until pred holds.
bool RunNet(FakeNet& net, const std::function<bool()>& pred)
{
    for (int round = 0; round < 1000; ++round) {
        if (net.RunUntil(pred))
            return true;
        QCoreApplication::sendPostedEvents();
    }
    return pred();
}

TEST(SessionOnFakeNet, NegotiatesSendsAndEnds)
{
    FakeNet net;
    const uint16_t port = net.Listen();
    TIpClient client(nullptr, &net);
    TFakeTerminal term(client);
    std::vector<TIpStatusType> status;
    client.OnStatus = [&](TIpClient&, TIpSocketHandle, TIpStatusType e, const TIpConnRec&,
                          const TIpSockStatRec&) { status.push_back(e); };
    client.ConnectSocket(net.ServerHost() + ":" + std::to_string(port));
    ASSERT_TRUE(RunNet(net, [&] { return term.Socket != IpNoSocket; }));
    auto* host = net.Accepted(port);
    ASSERT_NE(host, nullptr);

    host->Send(Bytes({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE}) + "hello");
    ASSERT_TRUE(RunNet(net, [&] { return term.Data == "hello"; }));
    EXPECT_EQ(host->Received(),
              Bytes({IAC, WILL, 24, IAC, SB, 24, 0}) + "vt100" + Bytes({IAC, SE}));

    client.PutString("\xff\r");
    ASSERT_TRUE(RunNet(net, [&] { return host->Received().ends_with(Bytes({IAC, IAC, 13})); }));

    host->Close();
    ASSERT_TRUE(RunNet(net, [&] { return status.size() == 2; }));
    EXPECT_EQ(status, (std::vector<TIpStatusType>{stConnect, stDisconnect}));
    EXPECT_FALSE(client.Connected());
}

// A read notice takes a bounded share of what waits (MaxBytesPerNotice, in reads of ReadSize),
// then the event loop runs; the rest comes with the next notices.
TEST(SessionOnFakeNet, ReadNoticeTakesABoundedShare)
{
    FakeNet net;
    const uint16_t port = net.Listen();
    TIpClient client(nullptr, &net);
    TFakeTerminal term(client);
    term.KeepData = false;
    size_t shown = 0;
    term.OnData = [&](std::string_view b) { shown += b.size(); };
    client.ConnectSocket(net.ServerHost() + ":" + std::to_string(port));
    ASSERT_TRUE(RunNet(net, [&] { return term.Socket != IpNoSocket; }));
    auto* host = net.Accepted(port);
    ASSERT_NE(host, nullptr);
    net.Settle();

    const std::string flood(4u << 20, 'w'); // all of it waits at once
    host->Send(flood);
    const size_t notice = net.EventsRun;
    ASSERT_TRUE(net.RunUntil([&] { return net.EventsRun == notice + 1; }));
    EXPECT_EQ(client.StatusSnapshot().RawBytesReceived, 512u << 10);
    EXPECT_TRUE(RunNet(net, [&] { return shown == flood.size(); }));
}

} // namespace
