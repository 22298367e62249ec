// The synchronous client: calls that wait while the event loop runs, their results, the
// re-entrancy guard, and (on the in-memory network, whose clock is virtual) time-outs, a
// trickling transfer and the application's end.
#include "tests/term/ftp/AutoServer.h"
#include "tests/term/ftp/ScriptFixture.h"

#include <functional>

using namespace qorm::ftp;
using namespace qorm::ftp::test;

namespace {

class Sync : public AutoServerTest {};

TEST_P(Sync, TheFtpWindowsCallsEndToEnd)
{
    Server->Files["MAIN.BAS"] = Pattern(70001, 5);
    ASSERT_TRUE(Cli->Connect()) << Cli->ErrorMessage();
    EXPECT_EQ(Cli->State(), ftpReady);

    Cli->SetHostFileName("");
    Cli->SetLocalFileName(Dir.File("FTPDIR.tmp"));
    ASSERT_TRUE(Cli->Dir()) << Cli->ErrorMessage();
    EXPECT_NE(ReadFile(Dir.File("FTPDIR.tmp")).find(" MAIN.BAS\r\n"), std::string::npos);

    Cli->SetHostFileName("MAIN.BAS");
    Cli->SetLocalFileName(Dir.File("main.bas"));
    ASSERT_TRUE(Cli->Get()) << Cli->ErrorMessage();
    EXPECT_EQ(ReadFile(Dir.File("main.bas")) == Server->Files["MAIN.BAS"], true);

    WriteFile(Dir.File("new.bas"), Pattern(1461, 6));
    Cli->SetHostFileName("NEW.BAS");
    Cli->SetLocalFileName(Dir.File("new.bas"));
    ASSERT_TRUE(Cli->Put()) << Cli->ErrorMessage();
    EXPECT_EQ(Server->Files["NEW.BAS"], Pattern(1461, 6));

    Cli->SetHostFileName("NOPE.BAS");
    Cli->SetLocalFileName(Dir.File("nope.bas"));
    EXPECT_FALSE(Cli->Get());
    EXPECT_EQ(Cli->ErrorMessage(), "550 Failed to open file.");

    EXPECT_TRUE(Cli->Quit());
    EXPECT_FALSE(Cli->Connected());
    // No TYPE was sent by Get, Dir or Put.
    for (const std::string& c : Server->Commands)
        EXPECT_NE(c.rfind("TYPE", 0), 0u) << c;
}

TEST_P(Sync, RefusedCallsReturnFalseAtOnce)
{
    ASSERT_TRUE(Cli->Connect());
    const size_t commands = Server->Commands.size();
    EXPECT_FALSE(Cli->Connect()); // already connected
    EXPECT_EQ(Cli->Refusal(), "FTP component already connected");
    Cli->SetHostDirName("");
    EXPECT_FALSE(Cli->Cwd());
    EXPECT_EQ(Cli->Refusal(), "HostDirName emtpy");
    Cli->SetLocalFileName("");
    EXPECT_FALSE(Cli->Get()); // refused at the Get step: nothing after PORT
    // The request began (PORT went out), so the refusal ended it and is its error.
    EXPECT_EQ(Cli->Refusal(), "");
    EXPECT_EQ(Cli->ErrorMessage(), "LocalFileName empty");
    Net->Settle(20);
    EXPECT_EQ(Server->Commands.size(), commands + 1);
    EXPECT_EQ(Server->Commands.back().rfind("PORT", 0), 0u);
}

TEST_P(Sync, RefusalThroughOnErrorIsFalseToo)
{
    std::vector<std::string> errors;
    Cli->OnError = [&](TCustomFtpCli&, std::string& m) { errors.push_back(m); };
    Cli->SetHostDirName("/x");
    EXPECT_FALSE(Cli->Cwd());
    EXPECT_EQ(errors, std::vector<std::string>{"FTP component not connected"});
    EXPECT_EQ(Cli->Refusal(), "FTP component not connected");
}

TEST_P(Sync, SecondCallDuringAWaitIsRefusedAndTheFirstGoesOn)
{
    Server->Files["f"] = Pattern(300000, 8);
    Server->PieceSize = 50000;
    ASSERT_TRUE(Cli->Connect());
    std::vector<bool> nested;
    Cli->OnProgress = [&](TCustomFtpCli&, int64_t, bool&) {
        if (nested.empty()) {
            nested.push_back(Cli->Pwd());
            nested.push_back(Cli->Connect());
        }
    };
    Cli->SetHostFileName("f");
    Cli->SetLocalFileName(Dir.File("f"));
    ASSERT_TRUE(Cli->Get()) << Cli->ErrorMessage();
    EXPECT_EQ(nested, (std::vector<bool>{false, false}));
    EXPECT_EQ(Cli->Refusal(), ""); // the nested refusals are not the Get's
    EXPECT_EQ(ReadFile(Dir.File("f")) == Server->Files["f"], true);
    for (const std::string& c : Server->Commands)
        EXPECT_NE(c, "PWD");
}

TEST_P(Sync, AbortDuringAnotherCallsWaitEndsBoth)
{
    Server->Files["f"] = Pattern(300000, 9);
    Server->PieceSize = 10000;
    ASSERT_TRUE(Cli->Connect());
    bool aborted = false;
    Cli->OnProgress = [&](TCustomFtpCli&, int64_t count, bool&) {
        if (!aborted && count > 0) {
            aborted = true;
            Cli->Abort();
        }
    };
    Cli->SetHostFileName("f");
    Cli->SetLocalFileName(Dir.File("f"));
    EXPECT_FALSE(Cli->Get());
    EXPECT_TRUE(aborted);
    EXPECT_EQ(Cli->State(), ftpReady);
    EXPECT_FALSE(Cli->Connected());
    EXPECT_TRUE(Dir.Names().empty());
}

// A call that fails for a reason of its own, with no refusing reply of the server's, shows
// that reason as its last line, as the FTP window's status shows it.
TEST_P(Sync, FailedGetShowsItsReasonLast)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    };
    const Case cases[] = {
        {"the server stops sending",
         [&] {
             Server->StallAfter = 20000;
             Cli->SetTimeout(1);
         },
         "426 Timeout"},
        {"the server drops the control connection",
         [&] {
             Server->StallAfter = 20000;
             Cli->OnProgress = [&](TCustomFtpCli&, int64_t, bool&) { Ctl()->Close(); }; // data flows
         },
         "421 Connection closed by the server"},
        {"no local file to write", [&] { Cli->SetLocalFileName(""); }, "LocalFileName empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server.reset();
        Fresh();
        Server = std::make_unique<AutoServer>(*Net, CtlPort);
        ASSERT_TRUE(Cli->Connect()) << Cli->ErrorMessage();
        Server->Files["f"] = Pattern(300000, 3);
        Server->PieceSize = 10000;
        Cli->SetHostFileName("f");
        Cli->SetLocalFileName(Dir.File("f"));
        c.arrange();
        Shown.clear();
        EXPECT_FALSE(Cli->Get());
        EXPECT_EQ(Cli->ErrorMessage(), c.reason);
        ASSERT_FALSE(Shown.empty());
        EXPECT_EQ(Shown.back(), "! " + c.reason);
    }
}

// A way out waits for QUIT's reply no longer than it says, whatever Timeout is: a server that
// stopped answering is left then, the connection closed; one that answers is still heard.
TEST_P(Sync, QuitWithinWaitsForTheReplyNoLongerThanItsLimit)
{
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "server answers" : "server stopped answering");
        Server.reset();
        Fresh();
        Server = std::make_unique<AutoServer>(*Net, CtlPort);
        ASSERT_TRUE(Cli->Connect()) << Cli->ErrorMessage();
        if (!answers)
            Net->ServerHook = nullptr; // the server reads nothing more and says nothing
        const int64_t start = Net->Platform().TickMs();
        const bool quit = Cli->QuitWithin(1000);
        const int64_t took = Net->Platform().TickMs() - start;
        EXPECT_EQ(quit, answers);
        EXPECT_NE(Ctl()->Received().find("QUIT\r\n"), std::string::npos);
        EXPECT_FALSE(Cli->Connected());
        EXPECT_EQ(Cli->State(), ftpReady);
        EXPECT_TRUE(Run([&] { return Ctl()->PeerClosed() || Ctl()->PeerReset(); }));
        if (answers) {
            EXPECT_EQ(Cli->LastResponse(), "221 Goodbye");
            EXPECT_LT(took, 1000);
        } else {
            EXPECT_EQ(Cli->ErrorMessage(), "426 Timeout");
            EXPECT_GE(took, 1000);
            EXPECT_LT(took, 2000);
        }
        EXPECT_EQ(Cli->Timeout(), 15); // the caller's own calls keep theirs
    }
}

// With no session, Quit has nothing to wait for: it sends nothing and returns before the event
// loop runs again (a message posted just before the call is still pending when it returns).
class QuitAlone : public ScriptTest {};

TEST_P(QuitAlone, QuitWithoutASessionReturnsAtOnce)
{
    struct Case {
        const char* name;
        std::function<void()> leaveNoSession;
    } cases[] = {
        {"never connected", [] {}},
        {"connection refused",
         [&] {
             Cli->SetPort(std::to_string(DeadPort()));
             EXPECT_FALSE(Cli->Connect());
         }},
        {"login refused, then the server closed",
         [&] {
             Cli->ConnectAsync();
             Say("220 ready");
             Expect("USER anonymous");
             Say("530 Login incorrect");
             Ctl()->Close();
             EXPECT_TRUE(Run([&] { return !SessionClosed.empty() && !Done.empty(); }));
             EXPECT_EQ(Done[0].second, 530);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.leaveNoSession();
        ASSERT_FALSE(Cli->Connected());
        Net->Settle(20);
        Shown.clear();
        Done.clear();
        std::vector<std::string> order;
        auto marker = Net->Platform().AllocateWindow([&](uint32_t, uint32_t) { order.push_back("posted"); });
        marker->Post(1, 0);
        const bool quit = Cli->Quit();
        order.push_back("Quit returned");
        EXPECT_TRUE(quit) << Cli->ErrorMessage();
        EXPECT_EQ(Cli->State(), ftpReady);
        EXPECT_FALSE(Shows("> QUIT"));
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0], std::make_pair(ftpQuitAsync, uint16_t(0)));
        EXPECT_EQ(order, (std::vector<std::string>{"Quit returned", "posted"}));
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Nets, QuitAlone, ::testing::ValuesIn(TestNetKinds()),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Nets, Sync, ::testing::ValuesIn(TestNetKinds()),
                         [](const auto& info) { return info.param; });
