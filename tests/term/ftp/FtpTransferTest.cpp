// Data connections and transfers against a scripted server: downloads and uploads in both
// modes and both end orders, listings, the local-file guarantees, restarts, aborts, and the
// checks on who may connect.
#include "term/ftp/FtpText.h"
#include "tests/term/ftp/ScriptFixture.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qorm::ftp;
using namespace qorm::ftp::test;

namespace {

// The fixture is the scripted server of ScriptTest plus helpers that start a download, drive a
// passive one toward a dead port and play the server's side of an upload.
class Transfer : public ScriptTest {
protected:
    // The mode and both names are set before GetAsync is called, so the request starts with this
    // call's values and none left over from an earlier case.
    void StartGet(const std::string& remote, const std::string& local, bool passive)
    {
        Cli->SetPassive(passive);
        Cli->SetHostFileName(remote);
        Cli->SetLocalFileName(local);
        Cli->GetAsync();
    }
    // A passive download of "f" whose PASV reply names a port nobody listens on.
    void StartGetFromADeadPassivePort()
    {
        StartGet("f", Dir.File("f"), true);
        Expect("PASV");
        const uint16_t port = DeadPort();
        Say("227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," +
            std::to_string(port & 255) + ")");
        Expect("RETR f");
    }
    // The server's side of an upload up to the point where all data is in; then, as a real
    // server does, it closes its side of the data connection (unless told to leave it open).
    TestConn* ServeUpload(const std::string& command, bool closeAtEnd = true)
    {
        TestConn* data = OpenData(command);
        if (!data)
            return nullptr;
        Say("150 Ok to send data");
        Run([&] { return data->PeerClosed(); }, 20000);
        if (closeAtEnd)
            data->Close();
        return data;
    }
};

// A caller stream that fails on purpose.
class FailingStream : public TFtpStream {
public:
    explicit FailingStream(std::string data) : Data(std::move(data)) {}
    // Once the data is used up, Read returns -1, not 0, so an upload sends every byte and then
    // meets a read error instead of an end of file. An empty stream fails on its first read.
    long Read(char* buffer, size_t length) override
    {
        if (Pos >= Data.size())
            return -1; // a read error, not the end
        const size_t n = std::min(length, Data.size() - Pos);
        std::memcpy(buffer, Data.data() + Pos, n);
        Pos += n;
        return long(n);
    }
    // Every write fails, so a download into this stream fails on its first bytes. Seek always
    // succeeds, so a restart offset never stops it.
    bool Write(const char*, size_t) override { return false; }
    bool Seek(int64_t) override { return true; }

private:
    std::string Data;
    size_t Pos = 0;
};

// Sizes cover an empty file, one byte, 1459, 1460 and 1461 bytes, and one large file.
const size_t Sizes[] = {0, 1, 1459, 1460, 1461, 70001};

// Two modes by two end orders by six sizes give 24 runs, each on a fresh client. Either order must
// give one completion, and only after both the data connection's end and the 226 have come.
TEST_P(Transfer, DownloadsAreByteExactInBothModesAndEndOrders)
{
    for (bool passive : {false, true}) {
        for (bool closeFirst : {true, false}) {
            for (size_t size : Sizes) {
                SCOPED_TRACE(std::string(passive ? "passive " : "active ") +
                             (closeFirst ? "close-then-226 " : "226-then-close ") + std::to_string(size));
                Fresh();
                Login();
                const std::string bytes = Pattern(size, unsigned(size));
                const std::string target = Dir.File("get.bin");
                StartGet("remote.bin", target, passive);
                TestConn* data = OpenData("RETR remote.bin");
                ASSERT_NE(data, nullptr);
                Say("150 Opening BINARY mode data connection");
                data->Send(bytes);
                if (closeFirst) {
                    data->Close();
                    Net->Settle(20);
                    EXPECT_TRUE(Done.empty()); // not before the final reply
                    Say("226 Transfer complete");
                } else {
                    Say("226 Transfer complete");
                    Net->Settle(20);
                    EXPECT_TRUE(Done.empty()); // not before the data connection has closed
                    data->Close();
                }
                ASSERT_TRUE(WaitDone());
                Net->Settle(20);
                // After the extra settle, exactly one completion shows that the later of the two
                // ending events did not complete the request a second time.
                ASSERT_EQ(Done.size(), 1u); // completed once
                EXPECT_EQ(Done[0], std::make_pair(ftpGetAsync, uint16_t(0)));
                EXPECT_EQ(ReadFile(target) == bytes, true);
                EXPECT_EQ(Dir.Names(), std::vector<std::string>{"get.bin"});
                EXPECT_EQ(Cli->ByteCount(), int64_t(size));
                // The success statistics start with "! " and the byte count, e.g. "! 1460 bytes
                // received/sent in ", and are matched only by that prefix because the time and
                // rate vary.
                const std::string stats = "! " + std::to_string(size) + " bytes received/sent in ";
                EXPECT_TRUE(std::any_of(Shown.begin(), Shown.end(),
                                        [&](const std::string& s) { return s.rfind(stats, 0) == 0; }));
            }
        }
    }
}

// The server's side stays open after the data is in, so the test checks that a 226 alone does not
// end the upload until that side closes too.
TEST_P(Transfer, UploadsAreByteExactInBothModes)
{
    for (bool passive : {false, true}) {
        for (size_t size : Sizes) {
            SCOPED_TRACE(std::string(passive ? "passive " : "active ") + std::to_string(size));
            Fresh();
            Login();
            const std::string bytes = Pattern(size, unsigned(size) + 7);
            WriteFile(Dir.File("up.bin"), bytes);
            Cli->SetPassive(passive);
            Cli->SetLocalFileName(Dir.File("up.bin"));
            Cli->SetHostFileName("Up File.bin");
            Cli->PutAsync();
            TestConn* data = ServeUpload("STOR Up File.bin", false);
            ASSERT_NE(data, nullptr);
            // The client ended the data connection in order, not by a reset, so the server can
            // take the file as complete.
            EXPECT_TRUE(data->PeerClosed());
            EXPECT_FALSE(data->PeerReset());
            EXPECT_EQ(data->Received() == bytes, true) << data->Received().size();
            EXPECT_TRUE(Done.empty());
            Say("226 Transfer complete");
            Net->Settle(20);
            EXPECT_TRUE(Done.empty()); // not before the server's side of the data has closed
            data->Close();
            ASSERT_TRUE(WaitDone());
            EXPECT_EQ(Done[0], std::make_pair(ftpPutAsync, uint16_t(0)));
            EXPECT_EQ(Cli->ByteCount(), int64_t(size));
            EXPECT_EQ(ReadFile(Dir.File("up.bin")), bytes); // the source is untouched
        }
    }
}

// An empty file still opens and closes the data connection in order, with no bytes and no reset,
// and shows statistics of 0 bytes in 0 seconds.
TEST_P(Transfer, EmptyUploadClosesTheDataConnectionInOrder)
{
    WriteFile(Dir.File("empty"), "");
    Login();
    Cli->SetLocalFileName(Dir.File("empty"));
    Cli->SetHostFileName("empty");
    Cli->PutAsync();
    TestConn* data = OpenData("STOR empty");
    ASSERT_NE(data, nullptr);
    Say("150 Ok");
    ASSERT_TRUE(Run([&] { return data->PeerClosed(); }));
    EXPECT_FALSE(data->PeerReset());
    EXPECT_EQ(data->Received(), "");
    data->Close();
    Say("226 Done");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 0);
    EXPECT_TRUE(std::any_of(Shown.begin(), Shown.end(), [](const std::string& m) {
        return m.rfind("! 0 bytes received/sent in 0 seconds", 0) == 0;
    }));
}

// The listing mixes CRLF lines with a bare LF line and must land on disk byte for byte. Each case
// calls its request through a member pointer, and an empty host name gives a LIST with no
// argument.
TEST_P(Transfer, ListingIsWrittenUnchanged)
{
    const std::string listing =
        "-rw-r--r--    1 ftp      ftp          1461 Jan 01 00:00 MAIN.BAS\r\n"
        "drwxr-xr-x    2 ftp      ftp          4096 Jan 01 00:00 data dir\r\n"
        "bare line feed\n";
    struct Case {
        void (TCustomFtpCli::*op)();
        const char* name;
        const char* command;
        TFtpRequest type;
    };
    const Case cases[] = {
        {&TCustomFtpCli::DirAsync, "", "LIST", ftpDirAsync},
        {&TCustomFtpCli::DirAsync, "MAIN.BAS", "LIST MAIN.BAS", ftpDirAsync},
        {&TCustomFtpCli::LsAsync, "", "NLST", ftpLsAsync},
    };
    Login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Done.clear();
        Cli->SetHostFileName(c.name);
        Cli->SetLocalFileName(Dir.File("FTPDIR.tmp"));
        ((*Cli).*(c.op))();
        TestConn* data = OpenData(c.command);
        ASSERT_NE(data, nullptr);
        Say("150 Here comes the directory listing");
        data->Send(listing);
        data->Close();
        Say("226 Directory send OK");
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0], std::make_pair(c.type, uint16_t(0)));
        EXPECT_EQ(ReadFile(Dir.File("FTPDIR.tmp")), listing);
    }
}

// With the flag on and no local file name, the data goes to OnDisplayFile and no file is made. In
// line mode the leading CRLF gives one empty line, while the LF then CRLF after "second" gives
// none of its own. In binary mode the data comes in one piece, unchanged.
TEST_P(Transfer, DisplayFileFlagHandsTheDataToOnDisplayFile)
{
    Login();
    Cli->SetDisplayFileFlag(true);
    Cli->SetLocalFileName("");
    for (const auto& [mode, expected] :
         {std::pair{ftpLineByLine, std::vector<std::string>{"", "first", "second", "third"}},
          std::pair{ftpBinary, std::vector<std::string>{"\r\nfirst\r\nsecond\n\r\nthird"}}}) {
        Done.clear();
        std::vector<std::string> got;
        Cli->OnDisplayFile = [&](TCustomFtpCli&, std::string& m) { got.push_back(m); };
        Cli->SetDisplayFileMode(mode);
        Cli->DirAsync();
        TestConn* data = OpenData("LIST");
        ASSERT_NE(data, nullptr);
        Say("150 Here it comes");
        data->Send("\r\nfirst\r\nsecond\n\r\nthird");
        data->Close();
        Say("226 Done");
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0].second, 0);
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(Dir.Names().empty());
}

// Each refusal comes before any data: 550, 425, and a 226 with no data connection used. The
// request's result is the reply's number (std::atoi reads the leading digits), and the old local
// file is neither changed nor joined by another file.
TEST_P(Transfer, RefusedDownloadLeavesTheLocalFileIntact)
{
    for (const char* refusal : {"550 No such file", "226 Nothing to send", "425 Can't open data connection"}) {
        SCOPED_TRACE(refusal);
        Fresh();
        WriteFile(Dir.File("keep.bas"), "10 PRINT \"OLD\"\r\n");
        Login();
        StartGet("keep.bas", Dir.File("keep.bas"), false);
        ASSERT_NE(OpenData("RETR keep.bas"), nullptr);
        Say(refusal);
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0].second, std::atoi(refusal));
        EXPECT_EQ(Cli->ErrorMessage(), refusal);
        EXPECT_EQ(ReadFile(Dir.File("keep.bas")), "10 PRINT \"OLD\"\r\n");
        EXPECT_EQ(Dir.Names(), std::vector<std::string>{"keep.bas"});
    }
}

// The partial bytes already received never replace the old content when the final reply is 451,
// and no other file is left beside it.
TEST_P(Transfer, FailedFinalReplyLeavesTheLocalFileIntact)
{
    WriteFile(Dir.File("keep.bas"), "old");
    Login();
    StartGet("keep.bas", Dir.File("keep.bas"), false);
    TestConn* data = OpenData("RETR keep.bas");
    ASSERT_NE(data, nullptr);
    Say("150 Opening");
    data->Send("new but partial");
    Net->Settle(20);
    Say("451 Local error in processing");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 451);
    EXPECT_TRUE(Shows("! RETR/LIST/NLST Failed"));
    EXPECT_EQ(ReadFile(Dir.File("keep.bas")), "old");
    EXPECT_EQ(Dir.Names(), std::vector<std::string>{"keep.bas"});
}

// A reset of the data connection makes the download fail with status 426 even though the server
// then answers 226, and the old file is kept.
TEST_P(Transfer, DataResetFailsWhateverTheServerSays)
{
    WriteFile(Dir.File("keep.bas"), "old");
    Login();
    StartGet("keep.bas", Dir.File("keep.bas"), true);
    TestConn* data = OpenData("RETR keep.bas");
    ASSERT_NE(data, nullptr);
    Say("150 Opening");
    data->Send(Pattern(5000));
    Net->Settle(20);
    data->Reset();
    Net->Settle(20);
    Say("226 Transfer complete");
    ASSERT_TRUE(WaitDone());
    EXPECT_NE(Done[0].second, 0);
    EXPECT_NE(Cli->RequestResult(), 0);
    EXPECT_EQ(Cli->StatusCode(), 426); // not the 226 the server sent
    EXPECT_EQ(ReadFile(Dir.File("keep.bas")), "old");
    EXPECT_EQ(Dir.Names(), std::vector<std::string>{"keep.bas"});
}

// The local stream refuses the first write. The request ends with 426 although the server says 226
// and closes in order.
TEST_P(Transfer, LocalWriteErrorFailsWhateverTheServerSays)
{
    Login();
    FailingStream sink("");
    Cli->SetLocalStream(&sink);
    Cli->SetHostFileName("f");
    Cli->GetAsync();
    TestConn* data = OpenData("RETR f");
    ASSERT_NE(data, nullptr);
    Say("150 Opening");
    data->Send("some bytes");
    Net->Settle(20);
    Say("226 Transfer complete");
    data->Close();
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Shows("! Error writing local file"));
    EXPECT_EQ(Done[0].second, 426);
    EXPECT_EQ(Cli->ErrorMessage(), "426 Error writing local file");
    EXPECT_EQ(Cli->StatusCode(), 426);
}

// The stream fails after 3000 bytes. The client then resets the data connection instead of closing
// it, so the server sees no orderly end, and the request ends with 426 "Error reading file".
TEST_P(Transfer, UploadReadErrorResetsAndFails)
{
    Login();
    FailingStream source(Pattern(3000));
    Cli->SetLocalStream(&source);
    Cli->SetHostFileName("f");
    Cli->PutAsync();
    TestConn* data = ServeUpload("STOR f");
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->PeerReset()); // the server never takes the cut-off file as complete
    Say("226 Transfer complete");
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Shows("! Error reading file"));
    EXPECT_EQ(Done[0].second, 426);
    EXPECT_EQ(Cli->ErrorMessage(), "426 Error reading file");
    EXPECT_EQ(Cli->StatusCode(), 426);
}

// The progress handler asks to abort after the first bytes, so fewer than the 600000 bytes reach
// the server. The data connection is reset and the request ends with 426 despite the 226.
TEST_P(Transfer, UploadAbortedByProgressResetsAndFails)
{
    Login();
    WriteFile(Dir.File("big"), Pattern(600000));
    Cli->SetLocalFileName(Dir.File("big"));
    Cli->SetHostFileName("big");
    Cli->OnProgress = [](TCustomFtpCli&, int64_t count, bool& abort) { abort = count > 0; };
    Cli->PutAsync();
    TestConn* data = ServeUpload("STOR big");
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->PeerReset());
    EXPECT_LT(data->Received().size(), 600000u);
    Say("226 Transfer complete");
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Shows("! Abort requested"));
    EXPECT_EQ(Done[0].second, 426);
}

// The file of 2000000 bytes is far from sent when the server resets, so the request fails even
// after a 226.
TEST_P(Transfer, UploadCutShortByTheServerFails)
{
    Login();
    TestConn* data = StartPut("big", Pattern(2000000));
    ASSERT_NE(data, nullptr);
    Say("150 Ok");
    data->Reset(); // the server gives up on the data connection
    Net->Settle(50);
    Say("226 Transfer complete");
    ASSERT_TRUE(WaitDone());
    EXPECT_NE(Done[0].second, 0);
}

// A transfer that failed on our side ends with its reason as the last line shown, never with
// the statistics that end a transfer done on both sides, whatever the server's final reply.
TEST_P(Transfer, FailedTransferShowsItsReasonLast)
{
    // Both streams serve every case that uses them: the sink fails on every write, and the source
    // gives 3000 bytes and then a read error.
    FailingStream sink("");
    FailingStream source(Pattern(3000));
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string reason; // empty: one of the ways a cut-off upload shows
    };
    // The server's side of a download: the opening reply and some bytes, then its end.
    auto download = [&](const std::string& command, const std::function<void(TestConn*)>& end) {
        TestConn* data = OpenData(command);
        ASSERT_NE(data, nullptr);
        Say("150 Opening");
        data->Send(Pattern(5000));
        Net->Settle(20);
        end(data);
    };
    auto closes = [&](TestConn* data) {
        data->Close();
        Net->Settle(20);
        Say("226 Transfer complete");
    };
    auto resets = [&](TestConn* data) {
        data->Reset();
        Net->Settle(20);
        Say("226 Transfer complete");
    };
    // The client must reset the data connection by itself as soon as the write fails. The server's
    // 426 comes only after that, so the request must not wait for the server's reply first.
    auto answersOurReset = [&](TestConn* data) {
        // Told at once, so a server blocked on a full window does not wait for us.
        ASSERT_TRUE(Run([&] { return data->PeerReset(); }));
        Say("426 Connection closed; transfer aborted.");
    };
    auto getIntoSink = [&] {
        Cli->SetLocalStream(&sink);
        Cli->SetHostFileName("f");
        Cli->GetAsync();
    };
    // The expected reason is the client's own text. For the upload cut off by a reset, either of
    // two messages can come, so that case gives no reason and only the general checks apply.
    const Case cases[] = {
        {"local file not written",
         [&] {
             getIntoSink();
             download("RETR f", closes);
         },
         "426 Error writing local file"},
        {"local file not written, and the server answers our reset",
         [&] {
             getIntoSink();
             download("RETR f", answersOurReset);
         },
         "426 Error writing local file"},
        {"listing not written",
         [&] {
             Cli->SetLocalStream(&sink);
             Cli->SetHostFileName("");
             Cli->DirAsync();
             download("LIST", closes);
         },
         "426 Error writing local file"},
        {"download reset",
         [&] {
             Cli->SetHostFileName("f");
             Cli->SetLocalFileName(Dir.File("f"));
             Cli->GetAsync();
             download("RETR f", resets);
         },
         "Data connection error #10054"},
        {"local file not read",
         [&] {
             Cli->SetLocalStream(&source);
             Cli->SetHostFileName("f");
             Cli->PutAsync();
             ASSERT_NE(ServeUpload("STOR f"), nullptr);
             Say("226 Transfer complete");
         },
         "426 Error reading file"},
        {"passive data connection refused",
         [&] { StartGetFromADeadPassivePort(); },
         "Unable to establish data connection, error #10061"},
        {"upload cut off",
         [&] {
             TestConn* data = StartPut("big", Pattern(2000000));
             ASSERT_NE(data, nullptr);
             Say("150 Ok");
             data->Reset();
             Net->Settle(50);
             Say("226 Transfer complete");
         },
         ""},
    };
    // Each case starts from a fresh, logged-in client. The last line shown must be "! " plus the
    // error message, and no line may carry the statistics of a finished transfer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Login();
        c.run();
        ASSERT_TRUE(WaitDone());
        EXPECT_NE(Done[0].second, 0);
        EXPECT_NE(Cli->ErrorMessage(), "");
        if (!c.reason.empty()) {
            EXPECT_EQ(Cli->ErrorMessage(), c.reason);
        }
        ASSERT_FALSE(Shown.empty());
        EXPECT_EQ(Shown.back(), "! " + Cli->ErrorMessage());
        for (const std::string& line : Shown)
            EXPECT_EQ(line.find(" bytes received/sent in "), std::string::npos) << line;
    }
}

// All of the file has gone into the socket buffers, but the server has not taken it all: it
// stops reading and closes (its stack resets the connection over the unread bytes), or it
// reads everything and then resets. Either way the upload fails, whatever the server's final
// reply says.
TEST_P(Transfer, UploadTheServerDidNotTakeWholeFails)
{
    // One MiB is small enough to go into the socket buffers whole, so the client's byte count
    // reaches the size before the server has read it all.
    const size_t size = 1u << 20;
    struct Case {
        const char* name;
        size_t readAtMost; // npos: reads all, then resets
    };
    // In the first case the server reads 200000 bytes and closes over the rest. In the second
    // (npos) it reads everything, sees the client's end, and then resets.
    const Case cases[] = {{"stops reading at 200000", 200000}, {"reads all, then resets", std::string::npos}};
    for (const Case& c : cases) {
        for (bool passive : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (passive ? ", passive" : ", active"));
            Fresh();
            Login();
            TestConn* data = StartPut("up.bin", Pattern(size, 9), passive);
            ASSERT_NE(data, nullptr);
            // The server reads no more than this many bytes, so closing afterwards leaves bytes
            // unread.
            if (c.readAtMost != std::string::npos)
                data->ReadAtMost(c.readAtMost);
            Say("150 Ok to send data");
            // The client has handed over the whole file (it fits into the socket buffers).
            ASSERT_TRUE(Run([&] { return Cli->ByteCount() == int64_t(size); }));
            if (c.readAtMost != std::string::npos) {
                ASSERT_TRUE(Run([&] { return data->Received().size() == c.readAtMost; }));
                data->Close();
            } else {
                ASSERT_TRUE(Run([&] { return data->PeerClosed(); }));
                EXPECT_EQ(data->Received().size(), size);
                data->Reset();
            }
            Say("226 Transfer complete");
            ASSERT_TRUE(WaitDone());
            EXPECT_EQ(Done[0], std::make_pair(ftpPutAsync, uint16_t(426)));
            EXPECT_EQ(Cli->StatusCode(), 426);
            // Over real sockets the reset may also come while the last bytes still wait in
            // the socket layer, before the end of the file has been reached.
            const std::string& msg = Cli->ErrorMessage();
            // The reset can also arrive while bytes still wait in the socket layer, which gives
            // the second message. That is allowed only over real sockets, that is, when the
            // parameter is not "fake".
            EXPECT_TRUE(msg == "426 Data connection reset before the server took the whole file" ||
                        (GetParam() != "fake" && msg == "426 Data connection closed before the end of the file"))
                << msg;
        }
    }
}

// The server drops the control connection in the middle of an upload: the request fails, and
// the data connection is reset, so the server cannot take the cut-off file for a complete one.
TEST_P(Transfer, ControlLostDuringUploadResetsTheDataConnection)
{
    // With 48 MiB the upload is still running when the server drops the control connection, so the
    // client must end the data connection by a reset, and the server receives less than the whole
    // file.
    Login();
    const size_t size = 48u << 20;
    TestConn* data = StartPut("big", std::string(size, 'x'));
    ASSERT_NE(data, nullptr);
    Say("150 Ok to send data");
    Ctl()->Close();
    ASSERT_TRUE(WaitDone());
    EXPECT_NE(Done[0].second, 0);
    ASSERT_TRUE(Run([&] { return data->PeerClosed(); }, 20000));
    EXPECT_LT(data->Received().size(), size);
    EXPECT_TRUE(data->PeerReset());
}

// AnswerDataSetup answers the data setup, after which the client decides. Both refusals end with
// 426 before STOR: a cancel from OnReadyToTransmit, and a local file that cannot be opened. The
// error message then names the missing file.
TEST_P(Transfer, UploadRefusals)
{
    Login();
    // Cancelled by the application: nothing goes out after PORT.
    WriteFile(Dir.File("f"), "x");
    Cli->SetLocalFileName(Dir.File("f"));
    Cli->SetHostFileName("f");
    Cli->OnReadyToTransmit = [](TCustomFtpCli&, bool& cancel) { cancel = true; };
    Cli->PutAsync();
    AnswerDataSetup();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpPutAsync, uint16_t(426)));
    EXPECT_EQ(Cli->ErrorMessage(), "426 Transmit cancelled by application");
    EXPECT_TRUE(Shows("! 426 Transmit cancelled by application"));
    // A local file that cannot be opened.
    Done.clear();
    Cli->OnReadyToTransmit = nullptr;
    Cli->SetLocalFileName(Dir.File("missing"));
    Cli->PutAsync();
    AnswerDataSetup();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 426);
    EXPECT_EQ(Cli->ErrorMessage(), "426 Unable to open local file " + Dir.File("missing"));
    Net->Settle(20);
    EXPECT_EQ(Ctl()->Received().find("STOR"), std::string::npos);
}

// A download's local file that cannot be made: no reply of the server's tells of it, so the
// engine shows it itself, and nothing goes out after PORT.
TEST_P(Transfer, DownloadIntoALocalFileThatCannotBeMadeIsShown)
{
    // The local path lies in a directory that does not exist, so the file cannot be made. The
    // request ends with 550 and the client's own text as the last response, and RETR is never
    // sent.
    Login();
    const std::string local = Dir.File("missing") + "/f";
    Cli->SetLocalFileName(local);
    Cli->SetHostFileName("f");
    Cli->GetAsync();
    AnswerDataSetup();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 550);
    EXPECT_EQ(Cli->LastResponse(), "Unable to open local file " + local);
    EXPECT_TRUE(Shows("! Unable to open local file " + local));
    Net->Settle(20);
    EXPECT_EQ(Ctl()->Received().find("RETR"), std::string::npos);
}

TEST_P(Transfer, RefusedStorFails)
{
    Login();
    WriteFile(Dir.File("f"), Pattern(100));
    Cli->SetLocalFileName(Dir.File("f"));
    Cli->SetHostFileName("f");
    Cli->PutAsync();
    ASSERT_NE(OpenData("STOR f"), nullptr);
    Say("553 Could not create file.");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 553);
    EXPECT_EQ(Cli->ErrorMessage(), "553 Could not create file.");
}

TEST_P(Transfer, PassiveConnectsToTheControlPeerWhateverTheReplyNames)
{
    Login();
    StartGet("f", Dir.File("f"), true);
    const DataEndpoint e = AnswerDataSetup("10,9,8,7");
    Expect("RETR f");
    TestConn* data = ConnectData(e);
    ASSERT_NE(data, nullptr);
    Say("150 ok");
    data->Send("abc");
    data->Close();
    Say("226 ok");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 0);
    EXPECT_EQ(ReadFile(Dir.File("f")), "abc");
}

// A 227 reply with no six numbers ends the request with 550, and the client's last response starts
// with "550 ". No local file is made.
TEST_P(Transfer, PassiveReplyWithoutNumbersFails)
{
    Login();
    StartGet("f", Dir.File("f"), true);
    Expect("PASV");
    Say("227 Entering Passive Mode, somewhere");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 550);
    EXPECT_EQ(Cli->LastResponse().rfind("550 ", 0), 0u) << Cli->LastResponse();
    EXPECT_TRUE(Dir.Names().empty());
}

// While a passive upload connects, no reply is due: an extra line then never ends it as done.
TEST_P(Transfer, StrayReplyBeforePassiveStorFails)
{
    Login();
    WriteFile(Dir.File("f"), Pattern(100));
    Cli->SetPassive(true);
    Cli->SetLocalFileName(Dir.File("f"));
    Cli->SetHostFileName("f");
    Cli->PutAsync();
    Expect("PASV");
    const uint16_t port = Net->Listen();
    Ctl()->Send("227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," +
                std::to_string(port & 255) + ")\r\n200 Command okay\r\n");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].first, ftpPutAsync);
    EXPECT_NE(Done[0].second, 0);
    EXPECT_NE(Cli->RequestResult(), 0);
}

TEST_P(Transfer, ActiveListenerCutsConnectionsFromOtherAddresses)
{
    Login();
    StartGet("f", Dir.File("f"), false);
    const DataEndpoint e = AnswerDataSetup();
    Expect("RETR f");
    TestConn* intruder = Net->ConnectToClient(e.Port, 0x7F000002);
    ASSERT_NE(intruder, nullptr);
    intruder->Send("forged data");
    ASSERT_TRUE(Run([&] { return intruder->PeerClosed(); }));
    TestConn* data = ConnectData(e);
    ASSERT_NE(data, nullptr);
    Say("150 ok");
    data->Send("real data");
    data->Close();
    Say("226 ok");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 0);
    EXPECT_EQ(ReadFile(Dir.File("f")), "real data");
}

// Some servers connect as soon as they read PORT, before the transfer command is even sent.
TEST_P(Transfer, ConnectionBeforeTheTransferCommandIsTaken)
{
    Login();
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        Done.clear();
        WriteFile(Dir.File("src"), "upload bytes");
        Cli->SetHostFileName("f");
        Cli->SetLocalFileName(upload ? Dir.File("src") : Dir.File("dst"));
        if (upload)
            Cli->PutAsync();
        else
            Cli->GetAsync();
        const std::string port = NextLine(Ctl());
        unsigned h[4], p[2];
        // The port is the fifth number times 256 plus the sixth, e.g. 156,64 is port 40000.
        ASSERT_EQ(std::sscanf(port.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]), 6);
        TestConn* data = Net->ConnectToClient(uint16_t(p[0] * 256 + p[1]));
        ASSERT_NE(data, nullptr);
        Net->Settle(20);
        Say("200 Active data connection established");
        Expect(upload ? "STOR f" : "RETR f");
        Say("125 Data connection already open");
        if (upload) {
            ASSERT_TRUE(Run([&] { return data->PeerClosed(); }));
            EXPECT_EQ(data->Received(), "upload bytes");
            data->Close();
        } else {
            data->Send("download bytes");
            data->Close();
        }
        Say("226 Transfer complete");
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0].second, 0);
    }
    EXPECT_EQ(ReadFile(Dir.File("dst")), "download bytes");
}

// The replaced handlers record the order. The session closes before the request completes with 426
// "Operation aborted.", and State is ftpReady as soon as AbortAsync returns.
TEST_P(Transfer, AbortDuringDownload)
{
    WriteFile(Dir.File("f"), "old");
    Login();
    std::vector<std::string> order;
    Cli->OnSessionClosed = [&](TCustomFtpCli&, uint16_t) { order.push_back("closed"); };
    Cli->OnRequestDone = [&](TCustomFtpCli&, TFtpRequest r, uint16_t e) {
        Done.emplace_back(r, e);
        order.push_back("done " + std::to_string(e));
    };
    StartGet("f", Dir.File("f"), false);
    TestConn* data = OpenData("RETR f");
    ASSERT_NE(data, nullptr);
    Say("150 ok");
    data->Send(Pattern(3000));
    ASSERT_TRUE(Run([&] { return Cli->ByteCount() == 3000; }));
    Cli->AbortAsync();
    EXPECT_EQ(Cli->State(), ftpReady);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(order, (std::vector<std::string>{"closed", "done 426"}));
    EXPECT_EQ(Cli->ErrorMessage(), "426 Operation aborted.");
    EXPECT_FALSE(Cli->Connected());
    // Both connections are closed by the client, and the old content of the target survives, with
    // no other file beside it.
    EXPECT_TRUE(Run([&] { return Ctl()->PeerClosed() && data->PeerClosed(); }));
    EXPECT_EQ(ReadFile(Dir.File("f")), "old");
    EXPECT_EQ(Dir.Names(), std::vector<std::string>{"f"});
}

// An abort asks the server to stop a transfer that it runs (ABOR, its reply not awaited) before
// the session closes; with no transfer under way there is nothing to stop and nothing is sent.
TEST_P(Transfer, AbortSendsAborOnlyWhileATransferRuns)
{
    // Each case leaves a different phase running: greeting awaited, reply awaited, download,
    // upload. Only the two transfers must send "ABOR\r\n" and nothing else, and every abort ends
    // with 426 and a closed control connection.
    struct Case {
        const char* name;
        std::function<void()> leaveRunning;
        bool abor;
    } cases[] = {
        {"greeting awaited", [&] { Cli->OpenAsync(); Ctl(); }, false},
        {"reply awaited",
         [&] {
             Login();
             Cli->SetHostDirName("/x");
             Cli->CwdAsync();
             Expect("CWD /x");
         },
         false},
        {"download",
         [&] {
             Login();
             StartGet("f", Dir.File("f"), false);
             TestConn* data = OpenData("RETR f");
             ASSERT_NE(data, nullptr);
             Say("150 ok");
             data->Send(Pattern(3000));
             ASSERT_TRUE(Run([&] { return Cli->ByteCount() == 3000; }));
         },
         true},
        {"upload",
         [&] {
             Login();
             TestConn* data = StartPut("big", Pattern(2000000));
             ASSERT_NE(data, nullptr);
             Say("150 ok");
             ASSERT_TRUE(Run([&] { return !data->Received().empty(); }));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.leaveRunning();
        // Only what the server receives after this point is compared, so earlier commands do not
        // count.
        const size_t before = Ctl()->Received().size();
        Cli->AbortAsync();
        EXPECT_EQ(Cli->State(), ftpReady);
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done.back().second, 426);
        EXPECT_TRUE(Run([&] { return Ctl()->PeerClosed(); }));
        EXPECT_EQ(Ctl()->Received().substr(before), c.abor ? "ABOR\r\n" : "");
        // No file whose name contains ".part" may be left behind after an abort.
        for (const std::string& name : Dir.Names())
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
}

// The count a 150 or 125 reply names is the count a binary download must bring: a short (or
// overlong) one fails although the server closes in order and answers 226, and the target
// keeps its old content. Binary means this session asked for TYPE I and the server took it:
// without TYPE the server's default type applies, which may be ASCII with its own line ends.
enum class TTypeAsked {
    None,
    Image,
    Ascii,
    ImageRefused,
    QuotedImage,
    QuotedAscii
};
struct AnnouncedCase {
    const char* opening;
    size_t sent;
    TTypeAsked type;
    int result;
};

// Only Image and QuotedImage ("type i" in lower case counts too) hold a download to the count its
// 150 or 125 reply names. Then 524291 of 1048583 bytes fails, and so do 11 bytes for 10. None,
// Ascii and ImageRefused accept any count, and a reply without a count is never checked.
TEST_P(Transfer, DownloadMustBringTheAnnouncedByteCount)
{
    using T = TTypeAsked;
    const AnnouncedCase cases[] = {
        {"150 Opening BINARY mode data connection for big.bin (1048583 bytes)", 524291, T::Image, 426},
        {"150 Opening BINARY mode data connection for big.bin (1048583 bytes)", 1048583, T::Image, 0},
        {"150 Opening BINARY mode data connection for big.bin (10 bytes)", 11, T::Image, 426},
        {"125 Data connection already open; transfer starting (70001 bytes)", 70000, T::Image, 426},
        {"125 Data connection already open; transfer starting (70001 bytes)", 70001, T::Image, 0},
        {"150 Opening BINARY mode data connection for big.bin", 524291, T::Image, 0}, // no count
        {"150 Opening ASCII mode data connection for big.bin (100 bytes)", 103, T::Ascii, 0},
        // No TYPE sent: a server whose default is ASCII counts the file before its line ends
        // change.
        {"150 Opening ASCII mode data connection for big.bin (2900 bytes)", 3200, T::None, 0},
        {"150 Opening BINARY mode data connection for big.bin (10 bytes)", 11, T::ImageRefused, 0},
        {"150 Opening BINARY mode data connection for big.bin (10 bytes)", 11, T::QuotedImage, 426},
        {"150 Opening ASCII mode data connection for big.bin (10 bytes)", 11, T::QuotedAscii, 0},
    };
    for (bool passive : {false, true}) {
        for (const AnnouncedCase& c : cases) {
            SCOPED_TRACE(std::string(passive ? "passive " : "active ") + c.opening + " / " +
                         std::to_string(c.sent));
            Fresh();
            WriteFile(Dir.File("big.bin"), "old");
            Login();
            // The engine's Binary setting is on in every case: only what was asked counts.
            Cli->SetBinary(c.type != T::Ascii);
            if (c.type == T::QuotedImage || c.type == T::QuotedAscii) {
                // For QuoteAsync the raw line to send is taken from LocalFileName.
                Cli->SetLocalFileName(c.type == T::QuotedImage ? "type i" : "TYPE A");
                Cli->QuoteAsync();
                Expect(c.type == T::QuotedImage ? "type i" : "TYPE A");
                Say("200 Type set");
                ASSERT_TRUE(WaitDone());
                Done.clear();
            } else if (c.type != T::None) {
                Cli->TypeSetAsync();
                Expect(c.type == T::Ascii ? "TYPE A" : "TYPE I");
                Say(c.type == T::ImageRefused ? "502 TYPE not implemented" : "200 Type set");
                ASSERT_TRUE(WaitDone());
                Done.clear();
            }
            Cli->SetBinary(true);
            StartGet("big.bin", Dir.File("big.bin"), passive);
            TestConn* data = OpenData("RETR big.bin");
            ASSERT_NE(data, nullptr);
            Say(c.opening);
            const std::string bytes = Pattern(c.sent, unsigned(c.sent));
            data->Send(bytes);
            data->Close();
            Say("226 Transfer complete");
            ASSERT_TRUE(WaitDone(1, 20000));
            EXPECT_EQ(Done[0].second, c.result);
            EXPECT_EQ(Cli->RequestResult(), c.result);
            EXPECT_EQ(Dir.Names(), std::vector<std::string>{"big.bin"}); // no temporary file left
            if (c.result == 0) {
                EXPECT_EQ(ReadFile(Dir.File("big.bin")) == bytes, true);
                EXPECT_EQ(Cli->StatusCode(), 226);
                continue;
            }
            EXPECT_EQ(ReadFile(Dir.File("big.bin")), "old");
            EXPECT_EQ(Cli->StatusCode(), 426);
            // The message names both counts, e.g. "426 Transfer ended after 524291 of 1048583
            // bytes".
            EXPECT_EQ(Cli->ErrorMessage(), "426 Transfer ended after " + std::to_string(c.sent) +
                                               " of " + std::to_string(AnnouncedByteCount(c.opening)) +
                                               " bytes");
        }
    }
}

// The passive connection fails after RETR went out; the server's late 425 belongs to RETR. It
// is read before the next command goes out, so PWD gets its own reply.
TEST_P(Transfer, LateReplyOfAFailedTransferIsNotTakenForTheNextCommand)
{
    // The "|" separates a preliminary 150 from the final 426 it still owes. PWD must be held until
    // the final reply, because a reply read early would be taken for PWD's own.
    for (const char* late : {"425 Can't open data connection.", "150 Opening|426 Connection closed"}) {
        SCOPED_TRACE(late);
        Fresh();
        Login();
        StartGetFromADeadPassivePort();
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0].second, 550);
        EXPECT_EQ(Cli->ErrorMessage().rfind("Unable to establish data connection, error #", 0), 0u);
        EXPECT_EQ(Cli->StatusCode(), 550);
        Done.clear();
        Cli->PwdAsync();
        Net->Settle(20);
        EXPECT_EQ(Ctl()->Received().find("PWD"), std::string::npos); // held for the late reply
        const std::string lines = late;
        const size_t bar = lines.find('|');
        if (bar != std::string::npos) {
            // A preliminary reply does not settle RETR, so PWD is still held after it.
            Say(lines.substr(0, bar)); // a preliminary reply: its final one is still owed
            Net->Settle(20);
            EXPECT_EQ(Ctl()->Received().find("PWD"), std::string::npos);
        }
        Say(lines.substr(bar == std::string::npos ? 0 : bar + 1));
        Expect("PWD");
        Say("257 \"/home\"");
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0], std::make_pair(ftpPwdAsync, uint16_t(0)));
        EXPECT_EQ(Cli->DirResult(), "/home");
        EXPECT_TRUE(Shows("< " + lines.substr(bar == std::string::npos ? 0 : bar + 1)));
    }
}

// The request machine's step can be read at any moment; here during both transfers.
TEST_P(Transfer, StepIsReadableDuringATransfer)
{
    // Step stays readable in progress and step-change handlers. The download goes Reply then Idle
    // for PASV, then GetOpening, GetTransfer, Idle; the upload is in PutTransfer while its data
    // flows.
    Login();
    EXPECT_EQ(Cli->Step(), TFtpStep::Idle);
    std::vector<std::string> seen, steps;
    Cli->OnProgress = [&](TCustomFtpCli& c, int64_t, bool&) { seen.push_back(FtpStepName(c.Step())); };
    Cli->OnStepChange = [&](TCustomFtpCli& c) { steps.push_back(FtpStepName(c.Step())); };
    StartGet("f", Dir.File("f"), true);
    TestConn* data = OpenData("RETR f");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Cli->Step(), TFtpStep::GetOpening);
    Say("150 Opening");
    data->Send("abc");
    ASSERT_TRUE(Run([&] { return Cli->ByteCount() == 3; }));
    EXPECT_EQ(Cli->Step(), TFtpStep::GetTransfer);
    data->Close();
    Say("226 Transfer complete");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Cli->Step(), TFtpStep::Idle);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "GetTransfer");
    // PASV's reply, then the download's two phases.
    EXPECT_EQ(steps, (std::vector<std::string>{"Reply", "Idle", "GetOpening", "GetTransfer", "Idle"}));

    seen.clear();
    Done.clear();
    WriteFile(Dir.File("up"), Pattern(5000));
    Cli->SetLocalFileName(Dir.File("up"));
    Cli->SetHostFileName("up");
    Cli->PutAsync();
    TestConn* up = ServeUpload("STOR up");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(Cli->Step(), TFtpStep::PutTransfer);
    Say("226 Transfer complete");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Cli->Step(), TFtpStep::Idle);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "PutTransfer");
}

// An upload inside a high-level request names itself once its step runs (ftpPutAsync,
// ftpAppendAsync); a request that ends before keeps its own type, and an upload refused while
// another request runs never renames the running one.
TEST_P(Transfer, TransmitReportsPutOnceItsStepRan)
{
    // When login fails with 530, the transmit request keeps its own type. When the STOR step has
    // run, the same request completes as ftpPutAsync.
    WriteFile(Dir.File("up"), "bytes");
    Cli->SetHostFileName("up");
    Cli->SetLocalFileName(Dir.File("up"));
    Cli->TransmitAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("530 Not logged in");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpTransmitAsync, uint16_t(530)));

    Fresh();
    Cli->SetHostFileName("up");
    Cli->SetLocalFileName(Dir.File("up"));
    Cli->TransmitAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("230 ok");
    Expect("TYPE I");
    Say("200 ok");
    TestConn* data = ServeUpload("STOR up");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Received(), "bytes");
    Say("226 ok");
    Expect("QUIT");
    Say("221 bye");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpPutAsync, uint16_t(0)));

    Fresh();
    Login();
    Cli->SetLocalFileName(Dir.File("up"));
    Cli->PwdAsync();
    Expect("PWD");
    // ExecPutAsync and ExecAppendAsync throw FtpException while PWD runs, and PWD then completes
    // under its own type.
    for (auto op : {&TCustomFtpCli::ExecPutAsync, &TCustomFtpCli::ExecAppendAsync})
        EXPECT_THROW(((*Cli).*op)(), FtpException); // not ready: PWD runs
    Say("257 \"/\"");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpPwdAsync, uint16_t(0)));
}

struct RestCase {
    const char* reply;
    int result;
    bool resumed;
};

// The local file holds 100 bytes, so REST 100 goes out. After 350 the server sends the rest, and
// progress starts at 100. After 200 it sends the whole file, which is written from 0. A 502 ends
// the request with 502 and leaves the 100 bytes as they were.
TEST_P(Transfer, RestartedDownloadTable)
{
    const std::string whole = Pattern(5000, 99);
    const RestCase cases[] = {
        {"350 Restarting at 100", 0, true},
        {"200 REST ignored", 0, false}, // accepted, but only 350 makes the download resume
        {"502 REST not implemented", 502, false},
    };
    for (const RestCase& c : cases) {
        SCOPED_TRACE(c.reply);
        Fresh();
        WriteFile(Dir.File("part"), whole.substr(0, 100));
        Login();
        Cli->SetHostFileName("whole");
        Cli->SetLocalFileName(Dir.File("part"));
        Cli->RestGetAsync();
        const DataEndpoint e = AnswerDataSetup();
        Expect("REST 100");
        Say(c.reply);
        if (c.result != 0) {
            ASSERT_TRUE(WaitDone());
            EXPECT_EQ(Done[0].second, c.result);
            EXPECT_EQ(ReadFile(Dir.File("part")), whole.substr(0, 100));
            continue;
        }
        Expect("RETR whole");
        TestConn* data = ConnectData(e);
        ASSERT_NE(data, nullptr);
        Say("150 ok");
        data->Send(c.resumed ? whole.substr(100) : whole);
        data->Close();
        Say("226 ok");
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0], std::make_pair(ftpRestGetAsync, uint16_t(0)));
        EXPECT_EQ(ReadFile(Dir.File("part")) == whole, true);
        ASSERT_FALSE(ProgressCounts.empty());
        EXPECT_EQ(ProgressCounts.front(), c.resumed ? 100 : 0);
        EXPECT_EQ(Dir.Names(), std::vector<std::string>{"part"});
    }
}

// The last response is the transfer's 226, not QUIT's 221, and the status code follows it.
TEST_P(Transfer, ReceiveShowsTheLastReplyBeforeQuit)
{
    Cli->SetHostFileName("f");
    Cli->SetLocalFileName(Dir.File("f"));
    Cli->ReceiveAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("230 ok");
    Expect("TYPE I");
    Say("200 ok");
    TestConn* data = OpenData("RETR f");
    ASSERT_NE(data, nullptr);
    Say("150 ok");
    data->Send("payload");
    data->Close();
    Say("226 Transfer complete");
    Expect("QUIT");
    Say("221 Goodbye");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t(0)));
    EXPECT_EQ(Cli->LastResponse(), "226 Transfer complete");
    EXPECT_EQ(Cli->StatusCode(), 226);
    EXPECT_EQ(ReadFile(Dir.File("f")), "payload");
    EXPECT_TRUE(Run([&] { return Ctl()->PeerClosed(); }));
}

// In both modes: a passive upload's log-in steps run before PASV like any others.
TEST_P(Transfer, AppendFileReportsAppendOnceItsStepRan)
{
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        Fresh();
        WriteFile(Dir.File("log"), "line\r\n");
        Cli->SetPassive(passive);
        Cli->SetHostFileName("log");
        Cli->SetLocalFileName(Dir.File("log"));
        Cli->AppendFileAsync();
        Say("220 hi");
        Expect("USER anonymous");
        Say("230 ok");
        Expect("TYPE I");
        Say("200 ok");
        TestConn* data = OpenData("APPE log");
        ASSERT_NE(data, nullptr);
        Say("150 ok");
        ASSERT_TRUE(Run([&] { return data->PeerClosed(); }));
        EXPECT_EQ(data->Received(), "line\r\n");
        data->Close();
        Say("226 ok");
        Expect("QUIT");
        Say("221 bye");
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0], std::make_pair(ftpAppendAsync, uint16_t(0)));
    }
}

} // namespace

// The suite runs once for each network kind that TestNetKinds gives, and each run is named after
// its kind.
INSTANTIATE_TEST_SUITE_P(Nets, Transfer, ::testing::ValuesIn(TestNetKinds()),
                         [](const auto& info) { return info.param; });
