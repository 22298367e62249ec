// The control connection against a scripted server: greeting and reply reading on the wire,
// every single-step request's command and judgement, refusals, and the high-level walker.
#include "term/ftp/FtpText.h"
#include "tests/term/ftp/ScriptFixture.h"

using namespace qorm::ftp;
using namespace qorm::ftp::test;

namespace {

// Only gives the suite a name to parameterize over the network kinds; each TEST_P below runs once
// per kind that TestNetKinds returns.
class Control : public ScriptTest {};

// ---- Greeting and reply reading -------------------------------------------------------------

struct GreetingCase {
    const char* name;
    // Each string is handed to the server connection as its own Send, so a case can split a line,
    // or even a CRLF, across separate arrivals.
    std::vector<std::string> chunks; // what the server sends, one write each
    bool acceptLF;
    // The code OnRequestDone reports: zero when the greeting is accepted, otherwise the greeting's
    // own code, such as 120 or 421.
    int result;                      // what OnRequestDone reports
    // Every greeting line appears here, inner lines included, each with the "< " prefix the
    // display adds.
    std::vector<std::string> shown;  // the "< " lines shown, in order
};

// Each case starts a fresh client, opens it, feeds the chunks one write at a time, then checks the
// single request result, the lines shown and the connection state.
TEST_P(Control, GreetingTable)
{
    const GreetingCase cases[] = {
        {"MultiLine", {"220-Welcome\r\n", "220-to the\r\n220 server\r\n"}, true, 0, {"< 220-Welcome", "< 220-to the", "< 220 server"}},
        {"SplitAcrossWrites", {"22", "0 rea", "dy\r", "\n"}, true, 0, {"< 220 ready"}},
        {"BareLF", {"220-a\n220 b\n"}, true, 0, {"< 220-a", "< 220 b"}},
        {"CRLFWithoutAcceptLF", {"220 b\r\n"}, false, 0, {"< 220 b"}},
        {"JunkLinesSkipped", {"\r\nhello there\r\n220 ok\r\n"}, true, 0, {"< ", "< hello there", "< 220 ok"}},
        {"Busy120", {"120 Try again in 5 minutes\r\n"}, true, 120, {"< 120 Try again in 5 minutes"}},
        {"Refused421", {"421 Too many users\r\n"}, true, 421, {"< 421 Too many users"}},
        {"MultiLineRefusal", {"421-Hello\r\n421 Bye\r\n"}, true, 421, {"< 421-Hello", "< 421 Bye"}},
        // Only the greeting's own code ends it: a line inside with another code or other
        // digits is its text.
        {"InnerLinesDoNotEndIt", {"220-Hello\r\n421 Bye\r\n2024 is a number\r\n", "220 ready\r\n"}, true, 0, {"< 220-Hello", "< 421 Bye", "< 2024 is a number", "< 220 ready"}},
    };
    // The cases share one client object, so Fresh() below resets it before each case and no state
    // carries over from the case before.
    for (const GreetingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // The "SplitAcrossWrites" case only passes with ftpAcceptLF because its CR and LF come in
        // separate chunks, while "CRLFWithoutAcceptLF" shows that a full CRLF still ends a line
        // with no options set.
        Cli->SetOptions(c.acceptLF ? TFtpOptions{ftpAcceptLF} : TFtpOptions{});
        std::vector<uint16_t> connected;
        // Collects each code passed to OnSessionConnected; a greeting that is accepted should add
        // exactly one zero, and a refusal should add nothing.
        Cli->OnSessionConnected = [&](TCustomFtpCli&, uint16_t e) { connected.push_back(e); };
        Cli->OpenAsync();
        for (const std::string& chunk : c.chunks) {
            // Settle after each chunk lets the engine read that chunk before the next one arrives,
            // so a line split at the chunk boundaries really reaches the reader in parts.
            Ctl()->Send(chunk);
            Net->Settle();
        }
        ASSERT_TRUE(WaitDone());
        ASSERT_EQ(Done.size(), 1u);
        EXPECT_EQ(Done[0].first, ftpOpenAsync);
        EXPECT_EQ(Done[0].second, c.result);
        EXPECT_EQ(Shown, c.shown);
        // The engine goes back to ftpReady even after a refusal; only Connected() and the result
        // tell a refusal apart from an accepted greeting.
        EXPECT_EQ(Cli->State(), ftpReady);
        if (c.result == 0) {
            EXPECT_EQ(connected, std::vector<uint16_t>{0});
            EXPECT_TRUE(Cli->Connected());
        } else {
            // The refusal closes the connection; the request ends with the code, and the line
            // tells why.
            EXPECT_TRUE(connected.empty());
            EXPECT_TRUE(Run([&] { return Ctl()->PeerClosed(); }));
            EXPECT_FALSE(Cli->Connected());
            // substr(2) drops the "< " display prefix, so the error message is the raw last
            // greeting line; for example "< 421 Bye" gives "421 Bye".
            EXPECT_EQ(Cli->ErrorMessage(), c.shown.back().substr(2));
            EXPECT_EQ(Cli->RequestResult(), c.result);
        }
    }
}

// An open on its own is a request of its own: the error of an earlier one is not its error.
TEST_P(Control, OpenForgetsTheErrorOfTheRequestBefore)
{
    // The PWD refused with 550 leaves an error behind; the open later in this test has to replace
    // it with its own result and text.
    Login();
    Cli->PwdAsync();
    Expect("PWD");
    Say("550 Not allowed");
    ASSERT_TRUE(WaitDone());
    Ctl()->Close(); // the server ends the session
    ASSERT_TRUE(Run([&] { return !Cli->Connected(); }));
    Done.clear();
    Cli->OpenAsync();
    // Index 1 is the second connection the fake server accepted on CtlPort, the one this new open
    // made; index 0 belongs to the session that already ended.
    ASSERT_TRUE(Run([&] { return Net->Accepted(CtlPort, 1) != nullptr; }));
    Net->Accepted(CtlPort, 1)->Send("421 Too many users\r\n");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpOpenAsync, uint16_t(421)));
    EXPECT_EQ(Cli->ErrorMessage(), "421 Too many users");
}

TEST_P(Control, BareLFWaitsForCRLFWithoutAcceptLF)
{
    Cli->SetOptions({});
    Cli->OpenAsync();
    Ctl()->Send("220 ready\n");
    // A bare LF without ftpAcceptLF does not end the line, so even after 100 ms the greeting is
    // still waiting and nothing has been reported.
    Net->Settle(100);
    EXPECT_TRUE(Done.empty());
    EXPECT_EQ(Cli->State(), ftpWaitingBanner);
    Ctl()->Send("\r\n");
    // The CRLF that comes later ends the line that was held back; the lone LF before it becomes
    // part of the line ending and does not show up in the displayed text.
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 0);
    EXPECT_EQ(Shown, std::vector<std::string>{"< 220 ready"}); // the LF went with the line end
}

TEST_P(Control, LineThatNeverEndsClosesTheConnectionAndFails)
{
    Cli->OpenAsync();
    // The four bytes "220-" plus 4091 'x' make 4095 bytes. With no line end, the engine holds them
    // without reporting anything.
    Ctl()->Send("220-" + std::string(4091, 'x')); // 4095 bytes: the buffer is full
    Net->Settle(100);
    EXPECT_TRUE(Done.empty());
    // The extra four bytes go past what a single line may hold, so the engine closes the
    // connection instead of waiting longer.
    Ctl()->Send("more");
    ASSERT_TRUE(WaitDone());
    EXPECT_NE(Done[0].second, 0);
    EXPECT_TRUE(Run([&] { return Ctl()->PeerClosed(); }));
    EXPECT_FALSE(Cli->Connected());
    // The engine closed the connection itself, and says why.
    EXPECT_EQ(Cli->ErrorMessage(), ReplyTooLongText);
    EXPECT_TRUE(Shows(std::string("! ") + ReplyTooLongText));

    // The same for a reply to a command.
    Fresh();
    Login();
    Cli->PwdAsync();
    Expect("PWD");
    // 5005 bytes in one write with no line end, more than the 4095 of the greeting case, arriving
    // while a reply to PWD is awaited.
    Ctl()->Send("257 \"" + std::string(5000, 'd'));
    ASSERT_TRUE(WaitDone());
    // The PWD request ends with 421 even though the server never sent a 421; the code comes from
    // the engine closing the connection itself.
    EXPECT_EQ(Done[0], std::make_pair(ftpPwdAsync, uint16_t(421)));
    EXPECT_EQ(Cli->ErrorMessage(), ReplyTooLongText);
    EXPECT_FALSE(Cli->Connected());
}

// A final reply below 200 (a malformed code, or a 1xx where no transfer opens) ends its
// request as a failure; the next command goes out at once instead of waiting for a reply that
// never comes.
TEST_P(Control, ReplyBelow200EndsTheRequestAndTheNextCommandGoesOut)
{
    // Each reply is a final line whose code is below 200. The expected result is the code as read,
    // except that a code of zero becomes 500.
    struct Case {
        const char* reply;
        uint16_t result;
    } cases[] = {
        {"25 two-digit reply code", 25},
        {"5", 5},
        {"0 zero", 500},
        {"120 Service ready in 5 minutes", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Fresh();
        Login();
        Cli->PwdAsync();
        Expect("PWD");
        // Say sends the line with a line end, so "5" and "25 …" still reach the engine as complete
        // lines even though their codes are short.
        Say(c.reply);
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0], std::make_pair(ftpPwdAsync, c.result));
        EXPECT_TRUE(Shows(std::string("< ") + c.reply));
        Done.clear();
        // The CWD that follows must go out and get its own 250. This shows that the reply below
        // 200 did not leave the engine waiting for another reply to PWD.
        Cli->SetHostDirName("/x");
        Cli->CwdAsync();
        Expect("CWD /x");
        Say("250 Ok");
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0], std::make_pair(ftpCwdAsync, uint16_t(0)));
    }

    // A download whose opening reply is a 1xx it does not take.
    Fresh();
    Login();
    Cli->SetHostFileName("f");
    Cli->SetLocalFileName(Dir.File("f"));
    Cli->GetAsync();
    // Answers whatever the download sends to set up its data connection, so the RETR that follows
    // is the command that receives the 1xx.
    AnswerDataSetup();
    Expect("RETR f");
    // 110 is not a transfer-opening reply the engine takes, so the download ends with 110 as its
    // result and the PWD that follows gets its reply at once.
    Say("110 Restart marker");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpGetAsync, uint16_t(110)));
    Done.clear();
    Cli->PwdAsync();
    Expect("PWD");
    Say("257 \"/\"");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpPwdAsync, uint16_t(0)));
}

TEST_P(Control, ZeroByteHidesTheLinesBehindIt)
{
    Cli->OpenAsync();
    // The length 18 keeps the zero byte after "220 a", which a plain C-string constructor would
    // stop at, and it also takes in the literal's own terminating zero.
    Ctl()->Send(std::string("220 a\0b\r\n220 ok\r\n", 18));
    // After the zero byte neither line is reported or shown, not even "220 ok", which comes
    // complete behind it.
    Net->Settle(100);
    EXPECT_TRUE(Done.empty());
    EXPECT_TRUE(Shown.empty());
    EXPECT_EQ(Cli->State(), ftpWaitingBanner);
    // 4100 bytes with no line end overflow the line buffer. The connection is then closed and the
    // open fails, which is the only way this test sees the hidden lines end.
    Ctl()->Send(std::string(4100, 'z'));
    ASSERT_TRUE(WaitDone());
    EXPECT_NE(Done[0].second, 0);
    EXPECT_TRUE(Run([&] { return Ctl()->PeerClosed(); }));
}

TEST_P(Control, ServerClosingBeforeGreetingFails)
{
    // ConnectAsync is used here; it ends with the failure even though no greeting or login step
    // ever ran.
    Cli->ConnectAsync();
    Ctl()->Close();
    ASSERT_TRUE(WaitDone());
    EXPECT_NE(Done[0].second, 0);
    EXPECT_NE(Cli->RequestResult(), 0);
    EXPECT_EQ(Cli->State(), ftpReady);
    EXPECT_EQ(Done[0].first, ftpConnectAsync);
}

TEST_P(Control, ConnectionRefusedReportsTheSocketError)
{
    // Ports come from FakeNet::Listen; one 1000 higher than a port just handed out has no
    // listener, so the connect is refused.
    Cli->SetPort(std::to_string(Net->Listen() + 1000)); // nobody listens there
    Cli->ConnectAsync();
    ASSERT_TRUE(WaitDone());
    // Done carries the socket error itself, while RequestResult is 500 and LastResponse is a
    // synthesized "500 …" line that ends with the socket error number.
    EXPECT_EQ(Done[0].second, 10061);
    EXPECT_EQ(Cli->RequestResult(), 500);
    const std::string& r = Cli->LastResponse();
    EXPECT_EQ(r.rfind("500 ", 0), 0u) << r;
    EXPECT_NE(r.find(" (Winsock error #10061)"), std::string::npos) << r;
    EXPECT_EQ(Cli->ErrorMessage(), r);
    EXPECT_EQ(Cli->State(), ftpReady);
}

TEST_P(Control, UnknownHostReportsTheLookupError)
{
    Cli->SetHostName("no-such-host.invalid");
    Cli->ConnectAsync();
    // The name is not a dotted address and is not among the lookup's known names. The lookup
    // fails, and a longer wait is allowed here than in other tests.
    ASSERT_TRUE(WaitDone(1, 30000));
    EXPECT_EQ(Done[0].second, 11001);
    EXPECT_NE(Cli->LastResponse().find("(Winsock error #11001)"), std::string::npos);
}

TEST_P(Control, RepliesNobodyWaitsForAreOnlyShown)
{
    Login();
    // A reply that arrives with no request pending is displayed but does not complete anything,
    // and it leaves the engine ready.
    Say("226 stray");
    Net->Settle(100);
    EXPECT_EQ(Shown, std::vector<std::string>{"< 226 stray"});
    EXPECT_TRUE(Done.empty());
    EXPECT_EQ(Cli->State(), ftpReady);
}

TEST_P(Control, PasswordIsNeverShown)
{
    Cli->ConnectAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("331 pw");
    // The password goes on the wire unchanged. Only the displayed "> PASS " line leaves it out,
    // which the loop below checks on every shown line.
    Expect(std::string("PASS ") + DefaultAnonymousPassword); // on the wire, unchanged
    Say("230 ok");
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Shows("> PASS "));
    for (const std::string& s : Shown)
        EXPECT_EQ(s.find(DefaultAnonymousPassword), std::string::npos) << s;
}

// ---- Single steps ------------------------------------------------------------------------

struct StepCase {
    const char* name;
    // Runs before the call to set the property that the command reads, such as the directory, the
    // file name or the local name.
    std::function<void(TFtpClient&)> prepare;
    // Pointer to the request method, so one loop body can start any of the single-step requests in
    // the table.
    void (TCustomFtpCli::*op)();
    const char* command;
    const char* reply;
    int result;
    TFtpRequest type;
    // Set only for PASS, whose displayed line leaves the password out; for every other step the
    // shown command is the command itself.
    const char* shown = nullptr; // the command as displayed, when not the command itself
};

TEST_P(Control, SingleStepTable)
{
    // Each helper returns a prepare step that sets one property. The local one sets LocalFileName,
    // which RNTO uses as its target and QUOTE uses as its whole command line.
    auto dir = [](const char* d) { return [d](TFtpClient& c) { c.SetHostDirName(d); }; };
    auto file = [](const char* f) { return [f](TFtpClient& c) { c.SetHostFileName(f); }; };
    auto local = [](const char* f) { return [f](TFtpClient& c) { c.SetLocalFileName(f); }; };
    auto none = [](TFtpClient&) {};
    using C = TCustomFtpCli;
    // The cases run in order on one logged-in session. The table also fixes which codes count as
    // success: a 257 for CWD and a 499 for a quoted command are accepted, while a 200 for CDUP is
    // not.
    const StepCase cases[] = {
        {"CwdOk", dir("/pub"), &C::CwdAsync, "CWD /pub", "250 Directory changed", 0, ftpCwdAsync},
        {"Cwd257", dir("/pub"), &C::CwdAsync, "CWD /pub", "257 \"/pub\"", 0, ftpCwdAsync},
        {"CwdRefused", dir("/x"), &C::CwdAsync, "CWD /x", "550 No such directory", 550, ftpCwdAsync},
        {"CDup", none, &C::CDupAsync, "CDUP", "250 ok", 0, ftpCDupAsync},
        {"CDup200NotAccepted", none, &C::CDupAsync, "CDUP", "200 ok", 200, ftpCDupAsync},
        {"Pwd", none, &C::PwdAsync, "PWD", "257 \"/\" is current", 0, ftpPwdAsync},
        {"TypeBinary", none, &C::TypeBinaryAsync, "TYPE I", "200 Type set to I", 0, ftpTypeSetAsync},
        {"TypeAscii", none, &C::TypeAsciiAsync, "TYPE A", "504 Not implemented", 504, ftpTypeSetAsync},
        {"Syst", none, &C::SystAsync, "SYST", "215 UNIX Type: L8", 0, ftpSystAsync},
        {"SizeRefused", file("dir"), &C::SizeAsync, "SIZE dir", "550 Not a plain file", 550, ftpSizeAsync},
        {"Size", file("big.bin"), &C::SizeAsync, "SIZE big.bin", "213 5368709120", 0, ftpSizeAsync},
        {"Mkd", file("new"), &C::MkdAsync, "MKD new", "257 \"/new\" created", 0, ftpMkdAsync},
        {"MkdRefused", file("new"), &C::MkdAsync, "MKD new", "550 Exists", 550, ftpMkdAsync},
        {"Rmd", file("old"), &C::RmdAsync, "RMD old", "250 Removed", 0, ftpRmdAsync},
        {"Dele", file("f.bas"), &C::DeleAsync, "DELE f.bas", "250 Deleted", 0, ftpDeleAsync},
        {"DeleBusy", file("f.bas"), &C::DeleAsync, "DELE f.bas", "450 Busy", 450, ftpDeleAsync},
        {"RenFrom", file("a.txt"), &C::RenFromAsync, "RNFR a.txt", "350 Ready for RNTO", 0, ftpRenFromAsync},
        {"RenFromRefused", file("a.txt"), &C::RenFromAsync, "RNFR a.txt", "550 No such file", 550, ftpRenFromAsync},
        {"RenTo", local("b.txt"), &C::RenToAsync, "RNTO b.txt", "250 Renamed", 0, ftpRenToAsync},
        {"RenToRefused", local("b.txt"), &C::RenToAsync, "RNTO b.txt", "553 Not allowed", 553, ftpRenToAsync},
        {"RenToOutOfSequence", local("b.txt"), &C::RenToAsync, "RNTO b.txt", "503 Bad sequence", 503, ftpRenToAsync},
        {"RmdRefused", file("old"), &C::RmdAsync, "RMD old", "550 Not empty", 550, ftpRmdAsync},
        {"PwdRefused", none, &C::PwdAsync, "PWD", "550 No current folder", 550, ftpPwdAsync},
        {"SystRefused", none, &C::SystAsync, "SYST", "502 Not implemented", 502, ftpSystAsync},
        {"UserRefused", none, &C::UserAsync, "USER anonymous", "530 Not logged in", 530, ftpUserAsync},
        {"UserAsksPassword", none, &C::UserAsync, "USER anonymous", "331 Password", 0, ftpUserAsync},
        {"PassRefused", none, &C::PassAsync, "PASS ftp@example.com", "530 Login incorrect", 530, ftpPassAsync, "PASS "},
        {"Pass", none, &C::PassAsync, "PASS ftp@example.com", "230 Logged in", 0, ftpPassAsync, "PASS "},
        {"AbortXferRefused", none, &C::AbortXferAsync, "ABOR", "500 Unknown", 500, ftpAbortXferAsync},
        {"Pasv", [](TFtpClient& c) { c.SetPassive(true); }, &C::PortAsync, "PASV",
         "227 Entering Passive Mode (127,0,0,1,4,1)", 0, ftpPortAsync},
        {"PasvRefused", none, &C::PortAsync, "PASV", "502 Not here", 502, ftpPortAsync},
        {"QuoteBelow500", local("SITE CHMOD 644 x"), &C::QuoteAsync, "SITE CHMOD 644 x", "499 odd", 0, ftpQuoteAsync},
        {"Quote500", local("NOOP"), &C::QuoteAsync, "NOOP", "500 Unknown", 500, ftpQuoteAsync},
        {"AbortXfer", none, &C::AbortXferAsync, "ABOR", "226 Nothing to abort", 0, ftpAbortXferAsync},
        {"Rest", [](TFtpClient& c) { c.SetOptions({ftpAcceptLF, ftpNoAutoResumeAt}); c.SetResumeAt(5368709120LL); },
         &C::RestAsync, "REST 5368709120", "350 Restarting", 0, ftpRestAsync},
        {"RestRefused", [](TFtpClient& c) { c.SetResumeAt(70000); }, &C::RestAsync, "REST 70000",
         "501 Bad argument", 501, ftpRestAsync},
    };
    // A single login serves every case. Done and Shown are cleared per case, but results such as
    // SizeResult and DirResult carry over from case to case.
    Login();
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Done.clear();
        Shown.clear();
        // Applies the case's settings before the request starts. Settings from earlier cases, such
        // as a resume point, stay in place unless a later case changes them.
        c.prepare(*Cli);
        ((*Cli).*(c.op))();
        Expect(c.command);
        Say(c.reply);
        ASSERT_TRUE(WaitDone());
        ASSERT_EQ(Done.size(), 1u);
        EXPECT_EQ(Done[0].second, c.result);
        EXPECT_EQ(Done[0].first, c.type);
        // atoi takes the leading number of the reply, so StatusCode must match the reply's code
        // whether the request succeeded or failed.
        EXPECT_EQ(Cli->StatusCode(), std::atoi(c.reply));
        EXPECT_EQ(Cli->LastResponse(), c.reply);
        // ErrorMessage is empty after a step that succeeds and is the full reply line after one
        // that fails.
        EXPECT_EQ(Cli->ErrorMessage(), c.result ? std::string(c.reply) : std::string());
        EXPECT_EQ(Shown, (std::vector<std::string>{std::string("> ") + (c.shown ? c.shown : c.command),
                                                   std::string("< ") + c.reply}));
        EXPECT_EQ(Cli->State(), ftpReady);
    }
    // 5368709120 is above 2^32 (4294967296), so this only holds if the size parsed from the "Size"
    // case kept all 64 bits. "SizeRefused" is listed first, so nothing later overwrote it.
    EXPECT_EQ(Cli->SizeResult(), 5368709120LL);
    // The last 257 reply is from "Mkd". "MkdRefused" and "PwdRefused" come after it, but their
    // refusals leave DirResult alone.
    EXPECT_EQ(Cli->DirResult(), "/new");
    EXPECT_TRUE(Cli->Connected());
}

TEST_P(Control, RestWithNothingToRestartFromSendsNothing)
{
    Login();
    // With no local file there is no offset to restart from, so RestAsync completes with 0 at once
    // and no REST is sent.
    Cli->SetLocalFileName(Dir.File("absent")); // the restart point comes from the local file
    Cli->RestAsync();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpRestAsync, uint16_t(0)));
    Net->Settle(20);
    EXPECT_EQ(Ctl()->Received().find("REST"), std::string::npos);
    EXPECT_EQ(Cli->State(), ftpReady);
}

TEST_P(Control, MultiLineReplyIsJudgedOnItsLastLine)
{
    Login();
    Cli->SystAsync();
    Expect("SYST");
    // Inside the reply, "500-looks bad" and an empty line are part of its text. Only the closing
    // "215 UNIX" line decides the result and is displayed.
    Ctl()->Send("215-first\r\n500-looks bad\r\n\r\n215 UNIX\r\n");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0].second, 0);
    EXPECT_EQ(Shown, (std::vector<std::string>{"> SYST", "< 215 UNIX"}));
}

// A line inside a multi-line reply that begins with digits is the reply's text, not its end:
// were it taken as the end, the rest of the reply would answer the next command, and every
// later command would get the reply of the one before (a refused MKD then reads PWD's 257).
TEST_P(Control, InnerLinesWithDigitsKeepRepliesPairedWithTheirCommands)
{
    Login();
    // The caller goes on from each request's end, as a program driving the engine does.
    Cli->OnRequestDone = [this](TCustomFtpCli& c, TFtpRequest r, uint16_t e) {
        Done.emplace_back(r, e);
        if (r == ftpSystAsync)
            c.PwdAsync();
        else if (r == ftpPwdAsync)
            c.MkdAsync();
    };
    std::vector<std::string> taken;
    // OnResponse sees every line, inner ones included, so the wait below can tell when the last
    // inner line has been read.
    Cli->OnResponse = [&](TCustomFtpCli& c) { taken.push_back(c.LastResponse()); };
    Cli->SetHostFileName("new");
    Cli->SystAsync();
    Expect("SYST");
    Ctl()->Send("215-System status\r\n"
                "2024 is a number\r\n"
                "12 foo\r\n"
                "220-other code\r\n"
                "215x not the end\r\n");
    // Each inner line starts with digits or another code, yet none may end the SYST reply. If one
    // did, PWD would already have gone out.
    ASSERT_TRUE(Run([&] { return !taken.empty() && taken.back() == "215x not the end"; }));
    Net->Settle(20); // a slow server: the end of the reply comes later
    // Only this line has the reply's own code followed by a space, so it alone completes SYST and
    // lets the chained PWD go out.
    Say("215 UNIX Type: L8");
    Expect("PWD");
    Say("257 \"/\" is the current directory");
    Expect("MKD new");
    Say("550 Permission denied");
    ASSERT_TRUE(WaitDone(3));
    const std::vector<std::pair<TFtpRequest, uint16_t>> paired = {
        {ftpSystAsync, 0}, {ftpPwdAsync, 0}, {ftpMkdAsync, 550}};
    EXPECT_EQ(Done, paired);
    EXPECT_EQ(Cli->ErrorMessage(), "550 Permission denied");
    EXPECT_EQ(Cli->StatusCode(), 550);
    EXPECT_EQ(Cli->DirResult(), "/");
    // Only the final line of each reply is shown.
    EXPECT_EQ(Shown, (std::vector<std::string>{"> SYST", "< 215 UNIX Type: L8", "> PWD",
                                               "< 257 \"/\" is the current directory", "> MKD new",
                                               "< 550 Permission denied"}));

    // A later command still gets its own reply.
    Cli->OnRequestDone = [this](TCustomFtpCli&, TFtpRequest r, uint16_t e) { Done.emplace_back(r, e); };
    Done.clear();
    Cli->SetHostDirName("/pub");
    Cli->CwdAsync();
    Expect("CWD /pub");
    Say("250 Directory changed");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpCwdAsync, uint16_t(0)));
    EXPECT_EQ(Cli->LastResponse(), "250 Directory changed");
}

TEST_P(Control, DirResultKeepsDoubledQuotesAsOne)
{
    Login();
    Cli->PwdAsync();
    Expect("PWD");
    // Inside the quoted path a doubled quote stands for one quote character, and the closing
    // single quote ends the path before the trailing text.
    Say("257 \"/a \"\"quoted\"\" dir\" is current directory");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Cli->DirResult(), "/a \"quoted\" dir");
}

TEST_P(Control, QuitClosesTheConnectionWhateverTheReply)
{
    // Both a 221 and a 500 reply end the session. The result differs, 0 or 500, but the connection
    // closes either way.
    for (const auto& [reply, result] : {std::pair{"221 Goodbye", 0}, std::pair{"500 What?", 500}}) {
        SCOPED_TRACE(reply);
        Fresh();
        Login();
        Cli->QuitAsync();
        Expect("QUIT");
        Say(reply);
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Done[0].first, ftpQuitAsync);
        EXPECT_EQ(Done[0].second, result);
        // The session-closed notice fires exactly once per QUIT, whatever the reply was.
        EXPECT_EQ(SessionClosed.size(), 1u);
        EXPECT_TRUE(Run([&] { return Ctl()->PeerClosed(); }));
        EXPECT_FALSE(Cli->Connected());
        EXPECT_EQ(Cli->State(), ftpReady);
    }
}

// ---- Refusals: nothing is sent, the request does not start ------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void(TFtpClient&)> prepare;
    std::function<void(TFtpClient&)> call;
    const char* text;
};

TEST_P(Control, RefusalTable)
{
    using C = TFtpClient;
    // Each refusal throws FtpException with the exact text compared below. Embedded CR, LF or zero
    // bytes in any argument, including the rename target, are refused before anything is sent.
    const RefusalCase cases[] = {
        {"CwdWithoutDir", [](C& c) { c.SetHostDirName(""); }, [](C& c) { c.CwdAsync(); }, "HostDirName emtpy"},
        {"UserWithoutName", [](C& c) { c.SetUserName(""); }, [](C& c) { c.UserAsync(); }, "UserName emtpy"},
        {"PassWithoutPassword", [](C& c) { c.SetPassWord(""); }, [](C& c) { c.PassAsync(); }, "Password emtpy"},
        {"ConnectWhileConnected", [](C&) {}, [](C& c) { c.ConnectAsync(); }, "FTP component already connected"},
        {"OpenWhileConnected", [](C&) {}, [](C& c) { c.OpenAsync(); }, "FTP component already connected"},
        {"GetWithoutLocalFile", [](C& c) { c.SetLocalFileName(""); }, [](C& c) { c.ExecGetAsync(); },
         "LocalFileName empty"},
        {"PutWithoutLocalFile", [](C& c) { c.SetLocalFileName(""); }, [](C& c) { c.ExecPutAsync(); },
         "LocalFileName empty"},
        {"DeleSecondCommand", [](C& c) { c.SetHostFileName("a\r\nDELE b"); }, [](C& c) { c.DeleAsync(); },
         UnsafeArgumentText},
        {"CwdLineFeed", [](C& c) { c.SetHostDirName("x\n"); }, [](C& c) { c.CwdAsync(); }, UnsafeArgumentText},
        {"QuoteZeroByte", [](C& c) { c.SetLocalFileName(std::string("NOOP\0x", 6)); }, [](C& c) { c.QuoteAsync(); },
         UnsafeArgumentText},
        {"GetUnsafeName", [](C& c) { c.SetHostFileName("f\rRMD /"); c.SetLocalFileName("x"); },
         [](C& c) { c.GetAsync(); }, UnsafeArgumentText},
        {"PutUnsafeName", [](C& c) { c.SetHostFileName("f\n"); c.SetLocalFileName("x"); },
         [](C& c) { c.PutAsync(); }, UnsafeArgumentText},
        {"RenameUnsafeTarget", [](C& c) { c.SetHostFileName("a"); c.SetLocalFileName("b\r\nDELE c"); },
         [](C& c) { c.RenAsync(); }, UnsafeArgumentText},
    };
    Login();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Done.clear();
        Shown.clear();
        c.prepare(*Cli);
        // Records how many bytes the server has received before the call, so any command that
        // slips out afterwards shows up as growth.
        const size_t sent = Ctl()->Received().size();
        try {
            c.call(*Cli);
            ADD_FAILURE() << "not refused";
        } catch (const FtpException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        // Gives any command or posted event that the call queued time to arrive before the checks.
        Net->Settle(50);
        EXPECT_EQ(Ctl()->Received().size(), sent);
        EXPECT_TRUE(Done.empty());
        EXPECT_TRUE(Shown.empty());
        EXPECT_EQ(Cli->State(), ftpReady);
    }
    // Still usable afterwards.
    Cli->PwdAsync();
    Expect("PWD");
    Say("257 \"/\"");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done.back().second, 0);
}

TEST_P(Control, NotReadyWhileARequestRunsButQuitStillWorks)
{
    Login();
    Cli->SetHostDirName("/pub");
    Cli->PwdAsync();
    Expect("PWD");
    // The inner try checks the exception's text and then rethrows, so EXPECT_THROW still sees the
    // FtpException.
    EXPECT_THROW(
        {
            try {
                Cli->CwdAsync();
            } catch (const FtpException& e) {
                EXPECT_STREQ(e.what(), "FTP component not ready");
                throw;
            }
        },
        FtpException);
    EXPECT_THROW(Cli->GetAsync(), FtpException);
    // QUIT is accepted in any state and takes over the reply handling.
    Cli->QuitAsync();
    Expect("QUIT");
    Say("221 Bye");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done.size(), 1u);
    EXPECT_EQ(Done[0].first, ftpQuitAsync);
    EXPECT_TRUE(Run([&] { return Ctl()->PeerClosed(); }));
}

TEST_P(Control, NotConnectedRefusals)
{
    Cli->SetLocalFileName(Dir.File("x"));
    // The lower-level Exec requests use their own texts that name the command, unlike the shared
    // "not connected" text of the high-level ones.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { Cli->CwdAsync(); }, "FTP component not connected"},
        {[&] { Cli->PwdAsync(); }, "FTP component not connected"},
        {[&] { Cli->GetAsync(); }, "FTP component not connected"},
        {[&] { Cli->ExecGetAsync(); }, "RETR: not connected"},
        {[&] { Cli->ExecDirAsync(); }, "LIST: not connected"},
        {[&] { Cli->ExecLsAsync(); }, "NLST: not connected"},
        {[&] { Cli->ExecPutAsync(); }, "STOR/APPE: not connected"},
    };
    Cli->SetHostDirName("/pub");
    for (const auto& [call, text] : cases) {
        try {
            call();
            ADD_FAILURE() << text << ": not refused";
        } catch (const FtpException& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
    EXPECT_EQ(Cli->State(), ftpReady);
    // No connection was ever attempted, so the server side accepted nothing.
    EXPECT_EQ(Net->Accepted(CtlPort), nullptr);
}

TEST_P(Control, OnErrorTakesRefusalsInsteadOfExceptions)
{
    std::vector<std::string> errors;
    // When OnError is set, refusals reach it as a message instead of being thrown, and
    // ConnectAsync returns normally.
    Cli->OnError = [&](TCustomFtpCli&, std::string& m) { errors.push_back(m); };
    Cli->SetUserName("bad\nname");
    Cli->ConnectAsync();
    EXPECT_EQ(errors, std::vector<std::string>{UnsafeArgumentText});
    EXPECT_EQ(Cli->State(), ftpReady);
    Net->Settle(50);
    // The unsafe user name is refused before the control connection is made, not only before USER
    // is sent.
    EXPECT_EQ(Net->Accepted(CtlPort), nullptr); // not even connected
}

TEST_P(Control, ConnectionTypeAndPassiveSettings)
{
    EXPECT_FALSE(Cli->Passive());
    Cli->SetConnectionType(ftpProxy);
    // The proxy type forces passive mode. SetPassive(false) has no effect while the proxy type is
    // selected.
    EXPECT_TRUE(Cli->Passive()); // through a proxy, data connections are passive
    Cli->SetPassive(false);
    EXPECT_TRUE(Cli->Passive());
    Cli->SetConnectionType(ftpDirect);
    EXPECT_TRUE(Cli->Passive()); // stays until set otherwise
    Cli->SetPassive(false);
    EXPECT_FALSE(Cli->Passive());
    // An out-of-range connection type is stored as ftpDirect.
    Cli->SetConnectionType(TFtpConnectionType(77));
    EXPECT_EQ(Cli->ConnectionType(), ftpDirect);

    // No SOCKS client below: opening through one is refused rather than done directly.
    Cli->SetConnectionType(ftpSocks5);
    EXPECT_TRUE(Cli->Passive());
    // With the SOCKS5 type the connect is refused outright, and no connection reaches the server.
    EXPECT_THROW(Cli->ConnectAsync(), FtpException);
    Net->Settle(20);
    EXPECT_EQ(Net->Accepted(CtlPort), nullptr);

    Cli->SetConnectionType(ftpDirect);
    Login();
    try {
        // The connection type cannot change while connected. The attempt throws and leaves the
        // type as it was.
        Cli->SetConnectionType(ftpProxy);
        ADD_FAILURE() << "changed while connected";
    } catch (const FtpException& e) {
        EXPECT_STREQ(e.what(), "FTP component connected");
    }
    EXPECT_EQ(Cli->ConnectionType(), ftpDirect);
}

// ---- High-level requests -------------------------------------------------------------------

TEST_P(Control, UserAnswered230SkipsPass)
{
    Cli->ConnectAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("230 No password needed");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpConnectAsync, uint16_t(0)));
    Net->Settle(50);
    // A 230 in answer to USER ends the login. Only USER was sent, so no PASS follows.
    EXPECT_EQ(Ctl()->Received(), "USER anonymous\r\n");
}

TEST_P(Control, PasswordRefusedEndsWith530AndKeepsTheConnection)
{
    Cli->ConnectAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("331 Password required");
    Expect(std::string("PASS ") + DefaultAnonymousPassword);
    Say("530 Login incorrect.");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpConnectAsync, uint16_t(530)));
    EXPECT_EQ(Cli->ErrorMessage(), "530 Login incorrect.");
    EXPECT_EQ(Cli->StatusCode(), 530);
    EXPECT_TRUE(Cli->Connected());
    EXPECT_FALSE(Ctl()->PeerClosed());
}

TEST_P(Control, ReceiveWithRefusedRetrEndsWithoutQuit)
{
    Cli->SetHostDirName("/pub");
    Cli->SetHostFileName("missing.bas");
    Cli->SetLocalFileName(Dir.File("missing.bas"));
    Cli->ReceiveAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("331 pw");
    Expect(std::string("PASS ") + DefaultAnonymousPassword);
    Say("230 ok");
    Expect("CWD /pub");
    Say("250 ok");
    Expect("TYPE I");
    Say("200 ok");
    // The request goes on to RETR only after the login, CWD and TYPE steps have each had their
    // expected reply.
    ASSERT_NE(OpenData("RETR missing.bas"), nullptr);
    Say("550 No such file");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t(550)));
    EXPECT_EQ(Cli->ErrorMessage(), "550 No such file");
    Net->Settle(50);
    EXPECT_EQ(Ctl()->Received().find("QUIT"), std::string::npos);
    // A refused RETR leaves no local file behind, and nothing else appears in the test directory
    // either.
    EXPECT_FALSE(FileExists(Dir.File("missing.bas")));
    EXPECT_TRUE(Dir.Names().empty());
}

TEST_P(Control, AStepRefusedOnTheWayEndsTheRequest)
{
    // The server asks for a password that is not set: the request ends with a failure
    // instead of resting half-done.
    Cli->SetPassWord("");
    Cli->ConnectAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("331 Password required");
    ASSERT_TRUE(WaitDone());
    EXPECT_NE(Done[0].second, 0);
    EXPECT_EQ(Cli->ErrorMessage(), "Password emtpy");
    EXPECT_EQ(Cli->State(), ftpReady);
}

TEST_P(Control, ServerClosingWhileAReplyIsAwaitedFails)
{
    Login();
    Cli->PwdAsync();
    Expect("PWD");
    Ctl()->Close();
    ASSERT_TRUE(WaitDone());
    EXPECT_NE(Done[0].second, 0);
    EXPECT_NE(Cli->RequestResult(), 0);
    // When the server closes during a request, the error text is a 421 line the engine writes, not
    // a reply from the server.
    EXPECT_EQ(Cli->ErrorMessage(), "421 Connection closed by the server");
    EXPECT_EQ(SessionClosed.size(), 1u);
    EXPECT_FALSE(Cli->Connected());
}

TEST_P(Control, RequestStartedFromOnRequestDoneRuns)
{
    // Starting PWD from the done handler of the connect must work. The connect's completion must
    // not leave the engine refusing new requests.
    Cli->OnRequestDone = [this](TCustomFtpCli& c, TFtpRequest r, uint16_t e) {
        Done.emplace_back(r, e);
        if (r == ftpConnectAsync)
            c.PwdAsync();
    };
    Cli->ConnectAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("230 ok");
    Expect("PWD");
    Say("257 \"/home\"");
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(Done[0], std::make_pair(ftpConnectAsync, uint16_t(0)));
    EXPECT_EQ(Done[1], std::make_pair(ftpPwdAsync, uint16_t(0)));
    EXPECT_EQ(Cli->DirResult(), "/home");
}

// An exception from a handler inside a socket event or a posted message reaches OnBgException,
// never the event loop; the request it interrupted ends, and the engine stays usable.
TEST_P(Control, HandlerExceptionsAreCaughtAndEndTheRequest)
{
    Login();
    std::vector<std::string> caught;
    // canClose arrives as true. The handler's own exception is dropped, so the engine still
    // recovers.
    Cli->OnBgException = [&](TCustomFtpCli&, const std::exception& e, bool& canClose) {
        EXPECT_TRUE(canClose);
        caught.push_back(e.what());
        throw std::runtime_error("and the handler throws too"); // dropped as well
    };
    Cli->OnResponse = [](TCustomFtpCli& c) {
        if (c.LastResponse().rfind("257", 0) == 0)
            throw std::runtime_error("bad response handler");
    };
    Cli->PwdAsync();
    Expect("PWD");
    Say("257 \"/\"");
    ASSERT_TRUE(WaitDone());
    // The exception in OnResponse ends PWD with 500, and ErrorMessage takes the exception's text.
    EXPECT_EQ(Done[0].second, 500);
    EXPECT_EQ(Cli->ErrorMessage(), "bad response handler");
    EXPECT_EQ(caught, std::vector<std::string>{"bad response handler"});
    EXPECT_EQ(Cli->State(), ftpReady);

    Cli->OnResponse = nullptr;
    Cli->OnRequestDone = [&](TCustomFtpCli&, TFtpRequest r, uint16_t e) {
        Done.emplace_back(r, e);
        // The exception comes after the result is recorded, so SYST still reports 0. The PWD that
        // follows shows that the engine still works.
        throw std::runtime_error("bad done handler");
    };
    Cli->SystAsync();
    Expect("SYST");
    Say("215 UNIX");
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(Done[1].second, 0);
    EXPECT_EQ(caught.back(), "bad done handler");
    Cli->PwdAsync();
    Expect("PWD");
    Say("257 \"/x\"");
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(Cli->DirResult(), "/x");
}

TEST_P(Control, FileSizeRunsItsStepsAndReportsSizeRequest)
{
    Cli->SetHostFileName("prog.bas");
    // FileSizeAsync connects, logs in, sends SIZE and QUIT, and reports a single completion under
    // ftpSizeAsync.
    Cli->FileSizeAsync();
    Say("220 hi");
    Expect("USER anonymous");
    Say("230 ok");
    Expect("SIZE prog.bas");
    Say("213 1461");
    Expect("QUIT");
    Say("221 bye");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Done[0], std::make_pair(ftpSizeAsync, uint16_t(0)));
    EXPECT_EQ(Cli->SizeResult(), 1461);
    // After QUIT the last reply before it is what the request shows.
    EXPECT_EQ(Cli->LastResponse(), "213 1461");
    EXPECT_EQ(Cli->StatusCode(), 213);
}

} // namespace

// Runs every Control test once for each network kind; a test's name takes the kind string, such as
// "fake", as its suffix.
INSTANTIATE_TEST_SUITE_P(Nets, Control, ::testing::ValuesIn(TestNetKinds()),
                         [](const auto& info) { return info.param; });
