// Exceptions on the session's paths, under the program's handler guard (qorm::Application):
// the texts reach the error sink, the connection goes on, and nothing waiting is lost.
#include "tests/term/session/SessionTestKit.h"

#include "platform/core/Application.h" // SetErrorSink

#include <gtest/gtest.h>

using namespace qorm;
using namespace qorm::session::test;
using qorm::test::TScriptedSys;

namespace {

// Collects every text the handler guard passes to the error sink in Shown, so a test can check
// what was reported.
class Guarded : public TSessionFixture {
protected:
    void SetUp() override
    {
        SetErrorSink([this](const QString& m) { Shown.push_back(m.toStdString()); });
    }
    // The sink lambda captures this, so it is reset before Shown is destroyed with the fixture.
    void TearDown() override { SetErrorSink({}); }

    std::vector<std::string> Shown;
};

TEST_F(Guarded, StreamModeWithoutAStreamIsReportedAndTheBytesStillShow)
{
    // Stream mode with no stream assigned makes the receive path throw, yet the test expects the
    // bytes to reach the terminal anyway.
    Client.ReceiveMode = rmStream;
    TFakeTerminal t(Client);
    Open(t);
    Host.Send("data");
    ASSERT_TRUE(RunUntil([&] { return !Shown.empty() && t.Data == "data"; }));
    EXPECT_EQ(Shown[0], "Stream not assigned");
    EXPECT_TRUE(Client.Connected());
}

TEST_F(Guarded, BadTerminatorIsReported)
{
    Client.LineTerminator = TIpLineTerminator(9);
    TFakeTerminal t(Client);
    Open(t);
    Host.Send("x\n");
    ASSERT_TRUE(RunUntil([&] { return !Shown.empty(); }));
    EXPECT_EQ(Shown[0], "Bad terminator");
}

TEST_F(Guarded, AThrowingItemSentHandlerDoesNotStallTheQueue)
{
    TFakeTerminal t(Client);
    Open(t);
    int calls = 0;
    Client.OnItemSent = [&](TIpClient&, TIpSocketHandle, uint32_t, uint32_t) {
        ++calls;
        throw std::runtime_error("handler failed");
    };
    // The first send would block, so all three puts wait in the queue; the handler throws on each
    // one, and three calls show that the queue kept draining to the final put, after which the
    // test expects the client to close.
    Sys->sendScript = {TScriptedSys::kWouldBlock};
    Client.PutString("a");
    Client.PutString("b");
    Client.PutString("c", true);
    ASSERT_TRUE(Host.WaitPeerClosed());
    EXPECT_EQ(Host.Received(), "abc");
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(Client.Connected());
    EXPECT_FALSE(Shown.empty());
}

} // namespace
