// The socket seam's send-only shutdown, on the in-memory network and on real sockets alike:
// the peer reads our end after everything we sent, we go on reading, and the peer's close is
// reported as ours: in order, or as a reset when the peer closed with our bytes unread.
#include "term/ftp/FtpText.h"
#include "tests/term/ftp/ScriptFixture.h"

#include <gtest/gtest.h>

using namespace qorm::ftp;
using namespace qorm::ftp::test;

namespace {

class Recorder : public FtpSocketEvents {
public:
    void SocketLookupDone(FtpSocket&, int) override {}
    void SocketConnected(FtpSocket&, int error) override
    {
        Connected = true;
        ConnectError = error;
    }
    void SocketReadable(FtpSocket& s, int) override
    {
        char buffer[4096];
        long n;
        while ((n = s.Receive(buffer, sizeof buffer)) > 0)
            In.append(buffer, size_t(n));
    }
    void SocketSent(FtpSocket&, int) override {}
    void SocketClosed(FtpSocket&, int error) override
    {
        ++Closings;
        CloseError = error;
    }
    void SocketAcceptable(FtpSocket&, int) override {}

    bool Connected = false;
    int ConnectError = -1;
    std::string In;
    int Closings = 0;
    int CloseError = -1;
};

class Seam : public ::testing::TestWithParam<std::string> {};

TEST_P(Seam, SendShutdownIsAHalfClose)
{
    struct Case {
        const char* name;
        size_t serverReads; // npos: all
        int closeError;     // what our side reports as the peer's close
    };
    const Case cases[] = {{"peer reads all, closes in order", std::string::npos, 0},
                          {"peer closes with bytes unread", 3, qorm::WSAECONNRESET}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestNet> net = MakeTestNet(GetParam());
        const uint16_t port = net->Listen();
        Recorder rec;
        std::unique_ptr<FtpSocket> s = net->Platform().CreateSocket(rec);
        s->Connect(Loopback, port, 0);
        ASSERT_TRUE(net->RunUntil([&] { return rec.Connected && net->Accepted(port); }));
        ASSERT_EQ(rec.ConnectError, 0);
        TestConn* peer = net->Accepted(port);
        if (c.serverReads != std::string::npos)
            peer->ReadAtMost(c.serverReads);

        const std::string bytes = "upload bytes";
        s->Send(bytes.data(), bytes.size());
        s->ShutdownSend();
        const std::string expected = bytes.substr(0, c.serverReads);
        if (c.serverReads == std::string::npos) {
            ASSERT_TRUE(net->RunUntil([&] { return peer->PeerClosed(); }));
            EXPECT_FALSE(peer->PeerReset());
        } else {
            ASSERT_TRUE(net->RunUntil([&] { return peer->Received() == expected; }));
        }
        EXPECT_EQ(peer->Received(), expected);
        // Sending is over; receiving is not.
        EXPECT_FALSE(s->Send("x", 1));
        EXPECT_EQ(s->State(), TSockState::Connected);
        peer->Send("reply");
        ASSERT_TRUE(net->RunUntil([&] { return rec.In == "reply"; }));
        EXPECT_EQ(rec.Closings, 0);

        peer->Close();
        ASSERT_TRUE(net->RunUntil([&] { return rec.Closings > 0; }));
        net->Settle(20);
        EXPECT_EQ(rec.Closings, 1);
        EXPECT_EQ(rec.CloseError, c.closeError);
        EXPECT_EQ(s->State(), TSockState::Closed);
    }
}

INSTANTIATE_TEST_SUITE_P(Nets, Seam, ::testing::ValuesIn(TestNetKinds()),
                         [](const auto& info) { return info.param; });

} // namespace
