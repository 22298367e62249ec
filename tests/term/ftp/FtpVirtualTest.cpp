// Tests that need the in-memory network: its clock is virtual (time-outs, a trickling and a
// stalled transfer, no limit, the application's end) and its event order is exact.
#include "tests/term/ftp/AutoServer.h"
#include "tests/term/ftp/FakeNet.h"
#include "tests/term/ftp/ScriptFixture.h"

#include <cstring>

using namespace qorm::ftp;
using namespace qorm::ftp::test;

namespace {

class SyncTimed : public AutoServerTest {};

TEST_P(SyncTimed, SilentServerTimesOut)
{
    Server->Greet = false;
    const int64_t start = Net->Platform().TickMs();
    EXPECT_FALSE(Cli->Connect());
    const int64_t took = Net->Platform().TickMs() - start;
    EXPECT_GE(took, 15000);
    EXPECT_LT(took, 16000);
    EXPECT_EQ(Cli->ErrorMessage(), "426 Timeout");
    EXPECT_EQ(Cli->StatusCode(), 426);
    EXPECT_EQ(Cli->State(), ftpReady);
    EXPECT_TRUE(Ctl()->PeerClosed());
    // OnRequestDone tells what the abort produced, not the time-out.
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 426);
}

TEST_P(SyncTimed, TimeoutFollowsTheSetting)
{
    Server->Greet = false;
    Cli->SetTimeout(3);
    const int64_t start = Net->Platform().TickMs();
    EXPECT_FALSE(Cli->Open());
    EXPECT_GE(Net->Platform().TickMs() - start, 3000);
    EXPECT_LT(Net->Platform().TickMs() - start, 4000);
}

TEST_P(SyncTimed, TricklingTransferDoesNotTimeOut)
{
    Server->Files["slow"] = Pattern(7, 3);
    Server->PieceSize = 1;
    Server->PacingMs = 10000; // one byte every 10 s: a minute in all
    ASSERT_TRUE(Cli->Connect());
    Cli->SetHostFileName("slow");
    Cli->SetLocalFileName(Dir.File("slow"));
    const int64_t start = Net->Platform().TickMs();
    EXPECT_TRUE(Cli->Get()) << Cli->ErrorMessage();
    EXPECT_GE(Net->Platform().TickMs() - start, 60000);
    EXPECT_EQ(ReadFile(Dir.File("slow")), Pattern(7, 3));
}

TEST_P(SyncTimed, StalledTransferTimesOutAfterTheLastProgress)
{
    Server->Files["stall"] = Pattern(10, 3);
    Server->PieceSize = 1;
    Server->PacingMs = 5000;
    Server->StallAfter = 4;
    ASSERT_TRUE(Cli->Connect());
    Cli->SetHostFileName("stall");
    Cli->SetLocalFileName(Dir.File("stall"));
    const int64_t start = Net->Platform().TickMs();
    EXPECT_FALSE(Cli->Get());
    const int64_t took = Net->Platform().TickMs() - start;
    EXPECT_GE(took, 15000 + 15000); // 4 pieces 5 s apart, then 15 s without progress
    EXPECT_LT(took, 15000 + 16000);
    EXPECT_EQ(Cli->ErrorMessage(), "426 Timeout");
    EXPECT_TRUE(Dir.Names().empty());
}

TEST_P(SyncTimed, NoLimitWaitsUntilTheApplicationEnds)
{
    Server->Greet = false;
    Cli->SetTimeout(0);
    const int64_t start = Net->Platform().TickMs();
    auto hook = Net->ServerHook;
    Net->ServerHook = [&] {
        hook();
        if (Net->Platform().TickMs() - start > 100000)
            Net->SetTerminating(true);
    };
    EXPECT_FALSE(Cli->Connect());
    EXPECT_GE(Net->Platform().TickMs() - start, 100000);
    EXPECT_EQ(Cli->ErrorMessage(), "426 Timeout");
}

TEST_P(SyncTimed, ApplicationEndStopsTheWait)
{
    Server->Greet = false;
    auto hook = Net->ServerHook;
    Net->ServerHook = [&] {
        hook();
        if (Net->Accepted(CtlPort))
            Net->SetTerminating(true);
    };
    const int64_t start = Net->Platform().TickMs();
    EXPECT_FALSE(Cli->Connect());
    EXPECT_LT(Net->Platform().TickMs() - start, 1000);
    EXPECT_EQ(Cli->ErrorMessage(), "426 Timeout");
    EXPECT_FALSE(Cli->Connected());
}

// A caller's stream that takes its time to reach a restart position, as the local copy of a
// large prefix does. That time is the program's own: the server is not silent meanwhile.
class SlowSeekStream : public TFtpStream {
public:
    SlowSeekStream(FakeNet& net, std::string data, int64_t seekMs)
        : Data(std::move(data)), Net(net), SeekMs(seekMs)
    {
    }
    long Read(char* buffer, size_t length) override
    {
        const size_t n = std::min(length, Data.size() - std::min(Pos, Data.size()));
        std::memcpy(buffer, Data.data() + Pos, n);
        Pos += n;
        return long(n);
    }
    bool Write(const char* data, size_t length) override
    {
        Data.replace(std::min(Pos, Data.size()), length, data, length);
        Pos += length;
        return true;
    }
    bool Seek(int64_t position) override
    {
        Net.Advance(SeekMs);
        Pos = size_t(position);
        return true;
    }
    std::string Data;

private:
    FakeNet& Net;
    size_t Pos = 0;
    int64_t SeekMs;
};

TEST_P(SyncTimed, LocalWorkBeforeARestartedTransferIsNotTheServersSilence)
{
    struct Case {
        const char* name;
        bool (TFtpClient::*call)();
        bool upload;
    } cases[] = {{"RestGet", &TFtpClient::RestGet, false}, {"RestPut", &TFtpClient::RestPut, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Server.reset(); // the server's hook goes with it
        Server = std::make_unique<AutoServer>(*Net, CtlPort);
        Server->Rules.push_back({"REST", "350 Restarting"});
        const std::string whole = Pattern(500, 7);
        if (!c.upload)
            Server->Files["F"] = whole.substr(100); // what the server sends after REST 100
        ASSERT_TRUE(Cli->Connect());
        Cli->SetTimeout(2);
        // The local work takes longer than the time-out.
        SlowSeekStream stream(static_cast<FakeNet&>(*Net), c.upload ? whole : whole.substr(0, 100), 3000);
        Cli->SetOptions({ftpAcceptLF, ftpNoAutoResumeAt});
        Cli->SetResumeAt(100);
        Cli->SetHostFileName("F");
        Cli->SetLocalStream(&stream);
        EXPECT_TRUE((Cli.get()->*c.call)()) << Cli->ErrorMessage();
        EXPECT_EQ(Server->Commands[Server->Commands.size() - 2], "REST 100");
        EXPECT_TRUE(c.upload ? Server->Files["F"] == whole.substr(100) : stream.Data == whole);
        Cli->SetLocalStream(nullptr);
    }
}

TEST_P(SyncTimed, UnknownHostFailsWithTheLookupError)
{
    Cli->SetHostName("no-such-host.invalid");
    EXPECT_FALSE(Cli->Connect());
    EXPECT_EQ(Cli->LastResponse(), "500 Host not found (Winsock error #11001)");
}

// The server ends the data connection in order before the whole file went out: the copy on
// the server is cut off, so the upload fails even though the server then says 226.
TEST_P(SyncTimed, UploadEndedByTheServerBeforeTheEndOfTheFileFails)
{
    Net->ServerHook = nullptr; // scripted by hand
    WriteFile(Dir.File("big"), Pattern(2000000));
    Login();
    Cli->SetLocalFileName(Dir.File("big"));
    Cli->SetHostFileName("big");
    Cli->PutAsync();
    TestConn* data = OpenData("STOR big");
    ASSERT_NE(data, nullptr);
    data->Close();
    Net->Settle();
    Say("150 Ok");
    Net->Settle();
    Say("226 Transfer complete");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done.back().second, 426);
    EXPECT_EQ(Cli->ErrorMessage(), "426 Data connection closed before the end of the file");
}

// The server has the whole file and answers 226 but never closes its side of the data
// connection: the upload waits for that close only as long as the time-out allows.
TEST_P(SyncTimed, UploadWaitsForTheServersCloseWithinTheTimeout)
{
    Server->CloseStoredData = false;
    ASSERT_TRUE(Cli->Connect());
    WriteFile(Dir.File("up"), Pattern(5000, 4));
    Cli->SetHostFileName("UP");
    Cli->SetLocalFileName(Dir.File("up"));
    const int64_t start = Net->Platform().TickMs();
    EXPECT_FALSE(Cli->Put());
    EXPECT_GE(Net->Platform().TickMs() - start, 15000);
    EXPECT_EQ(Cli->ErrorMessage(), "426 Timeout");
    EXPECT_EQ(Cli->StatusCode(), 426);
    EXPECT_EQ(Server->Files["UP"], Pattern(5000, 4));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Virtual, SyncTimed, ::testing::Values(std::string("fake")),
                         [](const auto& info) { return info.param; });
