// The client socket component against a scripted Telnet host on loopback: connect and close,
// what the terminals are posted, the negotiation on the wire, the send queue, the statistics,
// line extraction and the failures.
#include "tests/term/session/SessionTestKit.h"

#include <gtest/gtest.h>

#include "platform/core/Messages.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <netdb.h>
#include <ostream>
#include <sstream>
#include <stdexcept>

using namespace qorm;
using namespace qorm::session::test;
using qorm::test::TScriptedSys;

namespace {

// Telnet command bytes as the protocol standard numbers them; the tests build the host's messages
// and the expected replies from these with Bytes.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// Records, in order, every status event and error the client reports, so tests can check the whole
// sequence and not just the final state.
class Session : public TSessionFixture {
protected:
    void SetUp() override
    {
        // Each status event is appended in arrival order, while LastConn and LastStats keep only
        // the latest records, so a check after several events sees the values from the last one.
        Client.OnStatus = [this](TIpClient&, TIpSocketHandle, TIpStatusType e, const TIpConnRec& c,
                                 const TIpSockStatRec& s) {
            Status.push_back(e);
            LastConn = c;
            LastStats = s;
        };
        // Errors are kept as code and text pairs; many tests end by expecting this to be empty, so
        // any unexpected OnError fails them.
        Client.OnError = [this](TIpClient&, TIpSocketHandle, int code, const std::string& text) {
            Errors.emplace_back(code, text);
        };
    }

    std::vector<TIpStatusType> Status;
    std::vector<std::pair<int, std::string>> Errors;
    TIpConnRec LastConn;
    TIpSockStatRec LastStats;
};

TEST_F(Session, ConnectAttachesTheTerminalAndCloseReportsOnce)
{
    TFakeTerminal t(Client);
    Open(t);
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.URL(), Host.Url());
    ASSERT_EQ(Status, std::vector<TIpStatusType>{stConnect});
    EXPECT_EQ(LastConn.RemoteAddress, "127.0.0.1");
    EXPECT_EQ(LastConn.RemotePort, Host.Port());
    EXPECT_NE(LastConn.LocalPort, 0);
    // The terminal hears of the connection through its own status list, separate from the
    // component's OnStatus events.
    EXPECT_EQ(t.Statuses, std::vector<intptr_t>{IpStatusConnected});
    EXPECT_EQ(Client.GetMasterTerminal(t.Socket), &t);

    Host.Send("hello");
    ASSERT_TRUE(RunUntil([&] { return t.Data == "hello"; }));

    Client.CloseSocket();
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Status, (std::vector<TIpStatusType>{stConnect, stDisconnect}));
    EXPECT_TRUE(Host.WaitPeerClosed());
    ASSERT_TRUE(RunUntil([&] { return t.Statuses.size() == 2; }));
    EXPECT_EQ(t.Statuses[1], IpStatusDisconnected);
    EXPECT_EQ(t.Socket, IpNoSocket);
    Client.CloseSocket(); // nothing more
    // The pause gives the event loop time to deliver a second stDisconnect if the repeated close
    // had posted one.
    Settle(20);
    EXPECT_EQ(Status.size(), 2u);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(Session, HostClosingEndsTheSessionAndPutsFail)
{
    TFakeTerminal t(Client);
    Open(t);
    Host.Send("last words");
    Host.Close();
    // Two entries means stConnect and then stDisconnect, which arrives only once the client has
    // read the host's close.
    ASSERT_TRUE(RunUntil([&] { return Status.size() == 2; }));
    EXPECT_EQ(Status.back(), stDisconnect);
    // Data sent just before the close still reaches the terminal ahead of the disconnect.
    EXPECT_EQ(t.Data, "last words");
    EXPECT_FALSE(Client.Connected());
    // The inner try checks the exact message and then rethrows, so EXPECT_THROW still sees the
    // exception type.
    EXPECT_THROW(
        {
            try {
                Client.PutString("x");
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Socket not assigned");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(Session, GreetingBeforeAnyTerminalAttachedIsKeptForTheFirst)
{
    // Built with false and attached by hand later, so the whole greeting arrives while no terminal
    // is attached.
    TFakeTerminal t(Client, false);
    Client.ConnectSocket(Host.Url());
    ASSERT_TRUE(Host.Accept());
    std::string big;
    // Builds over 100 KiB of numbered lines, so the greeting is larger than the 64 KiB the client
    // keeps for a late terminal.
    for (int i = 0; big.size() < 100 * 1024; ++i)
        big += "line " + std::to_string(i) + "\r\n";
    Host.Send(big + "login: ");
    // The 7 is the length of "login: "; waiting until every byte has been counted ensures the
    // whole greeting was read before any terminal attaches.
    ASSERT_TRUE(RunUntil([&] { return Client.StatusSnapshot().BytesReceived == big.size() + 7; }));
    ASSERT_TRUE(Client.scAttachTerminal(Client.Handle(), &t));
    TFakeTerminal second(Client, false);
    // A second terminal attaches after the first, but only the first receives the kept greeting:
    // second's data is just "x".
    ASSERT_TRUE(Client.scAttachTerminal(Client.Handle(), &second));
    ASSERT_TRUE(RunUntil([&] { return !t.Data.empty(); }));
    // The latest 64 KiB: the prompt is there, and nothing is held beyond the bound.
    EXPECT_EQ(t.Data.size(), 64u * 1024);
    // The kept text is the tail: with T bytes received in all, the terminal holds bytes T-65536
    // through T-1, so it ends with the prompt.
    EXPECT_EQ(t.Data, (big + "login: ").substr(big.size() + 7 - 64 * 1024));
    Host.Send("x");
    ASSERT_TRUE(RunUntil([&] { return second.Data == "x"; }));
    // After the backlog, new data goes to every attached terminal, the first one included.
    EXPECT_EQ(t.Data.back(), 'x');
}

TEST_F(Session, NegotiationOnTheWireFollowsTheMasterTerminal)
{
    TFakeTerminal t(Client);
    // other is attached as well, but it is not the master, so its width of 100 and its type must
    // never appear on the wire.
    TFakeTerminal other(Client);
    other.Cols = 100;
    other.TermType = "other";
    Open(t);
    ASSERT_TRUE(RunUntil([&] { return other.Socket != IpNoSocket; }));
    ASSERT_EQ(Client.GetMasterTerminal(t.Socket), &t);

    // The host asks DO option 24, sends a subnegotiation for 24 carrying 1, then asks DO option
    // 31, and follows these with two data bytes.
    Host.Send(Bytes({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE, IAC, DO, 31}) + "hi");
    // The reply agrees to both options and describes only the master t: its type follows a 0 byte,
    // and its size goes as two 16-bit big-endian numbers, width 80 (0, 80) and height 24 (0, 24).
    const std::string want = Bytes({IAC, WILL, 24, IAC, SB, 24, 0}) + "vt100" +
                             Bytes({IAC, SE, IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE});
    ASSERT_TRUE(Host.WaitReceived(want.size()));
    EXPECT_EQ(Host.Received(), want);
    ASSERT_TRUE(RunUntil([&] { return t.Data == "hi" && other.Data == "hi"; }));

    t.Resize(132, 24);
    other.Resize(120, 50); // not the master: nothing goes out for it
    // Width 132 fits in the low byte, so 132 by 24 encodes as 0, 132, 0, 24.
    const std::string naws132 = Bytes({IAC, SB, 31, 0, 132, 0, 24, IAC, SE});
    ASSERT_TRUE(Host.WaitReceived(want.size() + naws132.size()));
    // The pause lets any further bytes arrive, so the exact comparison proves that other's resize
    // sent nothing extra.
    Settle(20);
    // Any terminal's notice sends the master's size, unless the host has been told it already.
    EXPECT_EQ(Host.Received(), want + naws132);

    // Protocol replies are raw bytes only.
    const TIpSockStatRec s = Client.StatusSnapshot();
    // BytesSent counts only user data, so it stays zero, while RawBytesSent counts every
    // negotiation byte.
    EXPECT_EQ(s.BytesSent, 0u);
    EXPECT_EQ(s.RawBytesSent, want.size() + naws132.size());
    // The two data bytes "hi" are counted once even though two terminals received them.
    EXPECT_EQ(s.BytesReceived, 2u); // once, however many terminals
}

TEST_F(Session, HostAskingBeforeAnyTerminalHearsDumbAndTheSizeLater)
{
    TFakeTerminal t(Client, false);
    Client.ConnectSocket(Host.Url());
    ASSERT_TRUE(Host.Accept());
    // The host asks for the size and the type before any terminal is attached.
    Host.Send(Bytes({IAC, DO, 31, IAC, DO, 24, IAC, SB, 24, 1, IAC, SE}));
    // With no terminal, the client agrees to both options but names the type "dumb" and sends no
    // size until there is a master.
    const std::string want =
        Bytes({IAC, WILL, 31, IAC, WILL, 24, IAC, SB, 24, 0}) + "dumb" + Bytes({IAC, SE});
    ASSERT_TRUE(Host.WaitReceived(want.size()));
    Settle(20);
    EXPECT_EQ(Host.Received(), want);
    // The first master tells its size at once.
    ASSERT_TRUE(Client.scAttachTerminal(Client.Handle(), &t));
    // Making t the master sends its 80 by 24 size without waiting for the host to ask again.
    Client.SetMasterTerminal(Client.Handle(), &t);
    const std::string naws = Bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE});
    ASSERT_TRUE(Host.WaitReceived(want.size() + naws.size()));
    EXPECT_EQ(Host.Received(), want + naws);
}

TEST_F(Session, LocalEchoStopsWhileTheHostEchoes)
{
    TFakeTerminal t(Client);
    Open(t);
    // The host offers WILL on option 1; the client answers DO 1 and tells the terminal true, so
    // the terminal stops echoing locally.
    Host.Send(Bytes({IAC, WILL, 1}));
    ASSERT_TRUE(RunUntil([&] { return t.EchoChanges.size() == 1; }));
    EXPECT_TRUE(t.EchoChanges[0]);
    EXPECT_TRUE(Host.WaitReceived(3));
    EXPECT_EQ(Host.Received(), Bytes({IAC, DO, 1}));
    Host.Send(Bytes({IAC, WONT, 1}));
    ASSERT_TRUE(RunUntil([&] { return t.EchoChanges.size() == 2; }));
    EXPECT_FALSE(t.EchoChanges[1]);
    // Echoing again, then the connection ends: the terminal echoes locally again.
    Host.Send(Bytes({IAC, WILL, 1}));
    ASSERT_TRUE(RunUntil([&] { return t.EchoChanges.size() == 3; }));
    // The fourth change, false, arrives during CloseSocket itself, because it is checked right
    // after the call without waiting.
    Client.CloseSocket();
    ASSERT_EQ(t.EchoChanges.size(), 4u);
    EXPECT_FALSE(t.EchoChanges[3]);

    // A terminal attaching while the host echoes hears it at once.
    TFakeTerminal late(Client, false);
    // The same scripted host is reused: its old connection is closed before the client connects a
    // second time.
    Host.Close();
    Client.ConnectSocket(Host.Url());
    TScriptHost& h = Host;
    ASSERT_TRUE(h.Accept());
    h.Send(Bytes({IAC, WILL, 1}) + "x");
    // Waiting for the one data byte "x" ensures the WILL that came before it was handled before
    // late attaches.
    ASSERT_TRUE(RunUntil([&] { return Client.StatusSnapshot().BytesReceived == 1; }));
    ASSERT_TRUE(Client.scAttachTerminal(Client.Handle(), &late));
    // The terminal that attaches late gets exactly one change, true, at the moment it attaches.
    EXPECT_EQ(late.EchoChanges, std::vector<bool>{true});
}

TEST_F(Session, IacIsDoubledAndCountedOnce)
{
    TFakeTerminal t(Client);
    Open(t);
    // The put returns 0 here because the send completed at once; the queueing tests show that
    // queued items get numbers starting at 1.
    EXPECT_EQ(Client.PutBlock("\xff", 1), 0u);
    ASSERT_TRUE(Host.WaitReceived(2));
    // Byte 255 is the IAC command byte, so it goes out doubled: one byte is counted as sent and
    // two as raw.
    EXPECT_EQ(Host.Received(), Bytes({255, 255}));
    TIpSockStatRec s = Client.StatusSnapshot();
    EXPECT_EQ(s.BytesSent, 1u);
    EXPECT_EQ(s.RawBytesSent, 2u);
    // Enter goes out as the bare CR it is.
    Client.PutString("\r");
    // The CR goes out as one byte, with nothing added after it.
    ASSERT_TRUE(Host.WaitReceived(3));
    Settle(10);
    EXPECT_EQ(Host.Received(), Bytes({255, 255, 13}));
}

TEST_F(Session, QueuedPutsKeepOrderAndReportEachItem)
{
    TFakeTerminal t(Client);
    Open(t);
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    Client.OnItemSent = [&](TIpClient&, TIpSocketHandle, uint32_t h, uint32_t left) {
        sent.emplace_back(h, left);
    };
    // The first send attempt reports would-block, so "a", "b" and "c" all wait in the queue and
    // get the numbers 1, 2 and 3.
    Sys->sendScript = {TScriptedSys::kWouldBlock};
    EXPECT_EQ(Client.PutString("a"), 1u);
    EXPECT_EQ(Client.PutString("b"), 2u);
    EXPECT_EQ(Client.PutString("c"), 3u);
    ASSERT_TRUE(Host.WaitReceived(3));
    EXPECT_EQ(Host.Received(), "abc");
    ASSERT_TRUE(RunUntil([&] { return sent.size() == 3; }));
    // Each report gives the item's number and how many items still wait: after item 1 two are
    // left, and after item 3 none.
    EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 1}, {3, 0}}));
    EXPECT_EQ(Client.StatusSnapshot().BytesSent, 3u);
}

TEST_F(Session, PartialSendsResumeWhereTheyStopped)
{
    TFakeTerminal t(Client);
    Open(t);
    // The first send takes 3 bytes ("abc"), the next would block, then 2 bytes ("de") go; the rest
    // must resume from offset 5 for the host to receive the string exactly once and in order.
    Sys->sendScript = {3, TScriptedSys::kWouldBlock, 2};
    EXPECT_EQ(Client.PutString("abcdefgh"), 1u);
    ASSERT_TRUE(Host.WaitReceived(8));
    EXPECT_EQ(Host.Received(), "abcdefgh");
}

TEST_F(Session, CloseAfterSendSendsThenCloses)
{
    TFakeTerminal t(Client);
    Open(t);
    // true asks for a close after this item; since it goes out at once, the close happens inside
    // the call, so Connected is already false when it returns.
    EXPECT_EQ(Client.PutString("bye", true), 0u);
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Status.back(), stDisconnect);
    ASSERT_TRUE(Host.WaitPeerClosed());
    EXPECT_EQ(Host.Received(), "bye");
}

TEST_F(Session, CloseAfterSendWaitsForTheItemsBeforeIt)
{
    TFakeTerminal t(Client);
    Open(t);
    Sys->sendScript = {TScriptedSys::kWouldBlock};
    EXPECT_EQ(Client.PutString("first "), 1u);
    // The closing item waits behind "first ", so the client stays connected until both have been
    // sent.
    EXPECT_EQ(Client.PutString("last", true), 2u);
    EXPECT_TRUE(Client.Connected());
    ASSERT_TRUE(Host.WaitPeerClosed());
    EXPECT_EQ(Host.Received(), "first last");
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Status.back(), stDisconnect);
}

TEST_F(Session, StreamGoesOutInChunksOf1024)
{
    TFakeTerminal t(Client);
    Open(t);
    // 2048 bytes with a single 255 at offset 5, read in chunks of 1024: the first chunk grows to
    // 1025 bytes on the wire when that 255 is doubled.
    std::string body(2048, 'x');
    body[5] = char(255);
    std::istringstream in(body);
    // Clearing the recorded sizes makes index 0 the stream's first chunk rather than an earlier
    // send.
    Sys->sendSizes.clear();
    EXPECT_EQ(Client.PutStream(in), 0u);
    ASSERT_TRUE(Host.WaitReceived(2049));
    EXPECT_EQ(Host.Received().substr(0, 7), std::string("xxxxx\xff\xff", 7));
    ASSERT_GE(Sys->sendSizes.size(), 2u);
    EXPECT_EQ(Sys->sendSizes[0], 1025u); // one 255 doubled
    EXPECT_EQ(Sys->sendSizes[1], 1024u);
    EXPECT_EQ(Client.StatusSnapshot().BytesSent, 2048u);
    EXPECT_EQ(Client.StatusSnapshot().RawBytesSent, 2049u);
}

TEST_F(Session, ResetStatsKeepsTheTotals)
{
    TFakeTerminal t(Client);
    Open(t);
    // Five bytes plus a doubled IAC, which the client reads as one 255: six data bytes and seven
    // raw ones, as the totals show.
    Host.Send("12345" + Bytes({IAC, IAC}));
    ASSERT_TRUE(RunUntil([&] { return t.Data.size() == 6; }));
    Client.PutString("ab");
    ASSERT_TRUE(Host.WaitReceived(2));
    // ResetStats zeroes the per-period counters, while the Total counters keep everything since
    // the connection opened.
    Client.ResetStats();
    const TIpSockStatRec s = Client.StatusSnapshot();
    EXPECT_EQ(s.BytesReceived, 0u);
    EXPECT_EQ(s.BytesSent, 0u);
    EXPECT_EQ(s.RawBytesReceived, 0u);
    EXPECT_EQ(s.RawBytesSent, 0u);
    EXPECT_EQ(s.TotalBytesReceived, 6u);
    EXPECT_EQ(s.TotalRawBytesReceived, 7u);
    EXPECT_EQ(s.TotalBytesSent, 2u);
    EXPECT_EQ(s.TotalRawBytesSent, 2u);
}

// The size asked for, the errno the scripted system gives when it refuses the receive-buffer
// option, and the sizes the client is expected to try, in order.
struct BufferCase {
    int asked;
    int refuse;
    std::vector<int> tried;
};

void PrintTo(const BufferCase& c, std::ostream* os)
{
    *os << c.asked << " bytes, errno " << c.refuse;
}

class BufferSizes : public Session, public ::testing::WithParamInterface<BufferCase> {};

// From the table: 1000 bytes is never asked for at all; ENOBUFS halves 8192 to 4096 and then 2048,
// where it stops; any other errno stops after the first try. The connection opens in every case.
TEST_P(BufferSizes, HalvedUntilTakenOrTooSmall)
{
    const BufferCase& c = GetParam();
    Sys->refuseBufferErrno = c.refuse;
    Client.ReceiveBufferSize = c.asked;
    TFakeTerminal t(Client);
    Open(t);
    EXPECT_EQ(Sys->receiveBufferAsks, c.tried);
    EXPECT_TRUE(Client.Connected());
}

INSTANTIATE_TEST_SUITE_P(Table, BufferSizes,
                         ::testing::Values(BufferCase{1000, 0, {}},
                                           BufferCase{8192, 0, {8192}},
                                           BufferCase{8192, ENOBUFS, {8192, 4096, 2048}},
                                           BufferCase{8192, ENOPROTOOPT, {8192}},
                                           BufferCase{8192, EINVAL, {8192}}));

// Both puts are queued behind a would-block; closing drops them unsent and unreported, yet data
// the host had already sent still reaches the terminal.
TEST_F(Session, CloseDiscardsWaitingItemsAndStillShowsWhatArrived)
{
    TFakeTerminal t(Client);
    Open(t);
    bool itemSent = false;
    Client.OnItemSent = [&](TIpClient&, TIpSocketHandle, uint32_t, uint32_t) { itemSent = true; };
    Sys->sendScript = {TScriptedSys::kWouldBlock};
    EXPECT_EQ(Client.PutString("never"), 1u);
    EXPECT_EQ(Client.PutString("sent"), 2u);
    Host.Send("tail end");
    Client.CloseSocket();
    EXPECT_EQ(Status.back(), stDisconnect);
    ASSERT_TRUE(Host.WaitPeerClosed());
    EXPECT_EQ(Host.Received(), "");
    ASSERT_TRUE(RunUntil([&] { return t.Data == "tail end"; }));
    Settle(20);
    EXPECT_FALSE(itemSent);
}

TEST_F(Session, LinesAreCutAndAnEndlessLineIsReportedOnce)
{
    TFakeTerminal t(Client);
    t.KeepData = false;
    std::vector<std::string> lines;
    Client.OnReadLine = [&](TIpClient&, TIpSocketHandle, const std::string& l) {
        lines.push_back(l);
    };
    Open(t);
    // With the CRLF terminator a bare LF ends nothing, so "two\nstill two\r\n" is one line, and
    // "\ntail" waits for an end that never comes.
    Host.Send("one\r\ntwo\nstill two\r\n\ntail");
    ASSERT_TRUE(RunUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(lines[0], "one\r\n");
    EXPECT_EQ(lines[1], "two\nstill two\r\n");

    // 1100 KiB with no terminator overflows the line buffer; the client reports error 8001 once
    // and stays connected.
    const std::string endless(1100 * 1024, 'z');
    Host.Send(endless);
    const size_t total = std::string("one\r\ntwo\nstill two\r\n\ntail").size() + endless.size();
    ASSERT_TRUE(RunUntil([&] { return Client.StatusSnapshot().BytesReceived == total; }))
        << Client.StatusSnapshot().BytesReceived << " of " << total;
    Settle(20);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].first, 8001);
    EXPECT_EQ(Errors[0].second, "Received line too long, exceeds MaxLineBuf");
    EXPECT_TRUE(Client.Connected());
    Host.Send("end\r\n");
    ASSERT_TRUE(RunUntil([&] { return lines.size() == 3; }));
    // The line that finally ends is shorter than 1 MiB, so not all of the overflowing text was
    // kept before "end\r\n".
    EXPECT_EQ(lines[2].substr(lines[2].size() - 5), "end\r\n");
    EXPECT_LT(lines[2].size(), 1024u * 1024);
}

// One table row: the settings to apply, the bytes the host sends, and the exact lines OnReadLine
// should report.
struct LineCase {
    const char* name;
    TIpLineTerminator terminator;
    bool strip;
    TIpReceiveMode mode;
    std::string input;
    std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lines : public Session, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, AreCutAsSet)
{
    const LineCase& c = GetParam();
    // The terminator character and the fixed length are set for every row, but only the ltOther
    // and ltNone rows depend on them.
    Client.LineTerminator = c.terminator;
    Client.LineTermChar = ';';
    Client.FixedLineLength = 3;
    Client.StripLineTerminator = c.strip;
    Client.ReceiveMode = c.mode;
    std::vector<std::string> lines;
    Client.OnReadLine = [&](TIpClient&, TIpSocketHandle, const std::string& l) {
        lines.push_back(l);
    };
    TFakeTerminal t(Client);
    Open(t);
    Host.Send(c.input);
    // Once the terminal has all the input, the pause gives the line callback time to report
    // everything it is going to.
    ASSERT_TRUE(RunUntil([&] { return t.Data == c.input; }));
    Settle(20);
    EXPECT_EQ(lines, c.lines);
}

// In rmLine a trailing piece with no terminator ("c", "z", "g") is never reported, while rmAny
// hands over whatever has arrived.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(
        LineCase{"CrLfStripped", ltCRLF, true, rmLine, "a\r\nb\r\nc", {"a", "b"}},
        LineCase{"LfAloneIsNoCrLf", ltCRLF, false, rmLine, "\nx\ny\r\n", {"\nx\ny\r\n"}},
        LineCase{"Lf", ltLF, false, rmLine, "a\nb\r\n", {"a\n", "b\r\n"}},
        LineCase{"CrStripped", ltCR, true, rmLine, "a\rb\r\n", {"a", "b"}},
        LineCase{"OtherByte", ltOther, false, rmLine, "x;y;z", {"x;", "y;"}},
        LineCase{"FixedLength", ltNone, false, rmLine, "abcdefg", {"abc", "def"}},
        LineCase{"AnyTakesWhatCame", ltCRLF, false, rmAny, "no end", {"no end"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(Session, StreamModeWritesEveryByteToTheStream)
{
    std::ostringstream out;
    // Every data byte also goes to ReceiveStream, with IAC IAC collapsed to a single 255 just as
    // the terminal gets it.
    Client.ReceiveMode = rmStream;
    Client.ReceiveStream = &out;
    TFakeTerminal t(Client);
    Open(t);
    Host.Send("one\r\ntwo" + Bytes({IAC, IAC}));
    ASSERT_TRUE(RunUntil([&] { return out.str().size() == 9 && t.Data.size() == 9; }));
    EXPECT_EQ(out.str(), "one\r\ntwo\xff");
    EXPECT_EQ(t.Data, out.str());
}

TEST_F(Session, ClosingDeliversTheLastLine)
{
    TFakeTerminal t(Client);
    std::vector<std::string> lines;
    Client.OnReadLine = [&](TIpClient&, TIpSocketHandle, const std::string& l) {
        lines.push_back(l);
    };
    Open(t);
    Host.Send("no end");
    ASSERT_TRUE(RunUntil([&] { return t.Data == "no end"; }));
    // The host's close makes the client deliver the unterminated "no end" as a final line.
    Host.Close();
    ASSERT_TRUE(RunUntil([&] { return lines.size() == 1; }));
    EXPECT_EQ(lines[0], "no end");
}

struct BadUrl {
    const char* url;
    int code;
};

void PrintTo(const BadUrl& c, std::ostream* os)
{
    *os << '"' << c.url << '"';
}

class ImmediateFailure : public Session, public ::testing::WithParamInterface<BadUrl> {};

TEST_P(ImmediateFailure, ArrivesThroughOnErrorFromTheEventLoop)
{
    // inCall stays true while ConnectSocket runs, so the callback's check proves the failure is
    // posted and delivered later from the event loop.
    bool inCall = true;
    int seen = 0;
    Client.OnError = [&](TIpClient& c, TIpSocketHandle, int code, const std::string& text) {
        EXPECT_FALSE(inCall);
        EXPECT_FALSE(c.Connected());
        EXPECT_EQ(code, GetParam().code);
        // rfind with position 0 checks the prefix: the text must begin with the code in that form.
        EXPECT_EQ(text.rfind("WinSock Error (" + std::to_string(code) + "): ", 0), 0u) << text;
        ++seen;
    };
    Client.ConnectSocket(GetParam().url);
    inCall = false;
    ASSERT_TRUE(RunUntil([&] { return seen == 1; }));
    Settle(20);
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(Status.empty());
    EXPECT_EQ(Client.Handle(), IpNoSocket);
}

// A port that is missing, non-numeric, 0 or above 65535 gives 10022; an empty host name gives
// 11001, the same code a failed name lookup gives below.
INSTANTIATE_TEST_SUITE_P(Table, ImmediateFailure,
                         ::testing::Values(BadUrl{"127.0.0.1:abc", 10022},
                                           BadUrl{"127.0.0.1", 10022},
                                           BadUrl{"127.0.0.1:0", 10022},
                                           BadUrl{"127.0.0.1:99999", 10022},
                                           BadUrl{":23", 11001}));

TEST_F(Session, RefusedAndUnknownHostsAreReported)
{
    // The listener closes when this block ends, so nothing listens on that port and the connect is
    // refused.
    uint16_t closedPort;
    {
        qorm::test::TPeerListener gone;
        closedPort = gone.Port();
    }
    Client.ConnectSocket("127.0.0.1:" + std::to_string(closedPort));
    ASSERT_TRUE(RunUntil([&] { return Errors.size() == 1; }));
    EXPECT_EQ(Errors[0].first, 10061);
    EXPECT_EQ(Errors[0].second, "WinSock Error (10061): Connection refused, on API 'connect'");
    EXPECT_FALSE(Client.Connected());

    // A scripted lookup failure with EAI_NONAME is reported as 11001.
    Sys->FailLookup("no.such.host", EAI_NONAME);
    Client.ConnectSocket("no.such.host:23");
    ASSERT_TRUE(RunUntil([&] { return Errors.size() == 2; }));
    EXPECT_EQ(Errors[1].first, 11001);
    Settle(20);
    EXPECT_TRUE(Status.empty());

    // A name that resolves connects.
    Sys->ResolveTo("telnet.test", 0x7F000001);
    TFakeTerminal t(Client);
    Client.ConnectSocket("telnet.test:" + std::to_string(Host.Port()));
    ASSERT_TRUE(Host.Accept()) << (Errors.size() > 2 ? Errors[2].second : "");
    ASSERT_TRUE(RunUntil([&] { return Client.Connected(); }));
}

TEST_F(Session, CloseWhileLookingUpReturnsToIdle)
{
    // While the lookup is held back the client already has a handle but is not connected; a close
    // then gives one stDisconnect, and releasing the lookup later adds nothing.
    Sys->BlockLookups();
    Client.ConnectSocket("slow.test:23");
    EXPECT_FALSE(Client.Connected());
    EXPECT_NE(Client.Handle(), IpNoSocket);
    Client.CloseSocket();
    EXPECT_EQ(Status, std::vector<TIpStatusType>{stDisconnect});
    EXPECT_EQ(Client.Handle(), IpNoSocket);
    Sys->ReleaseLookups();
    Settle(30);
    EXPECT_EQ(Status.size(), 1u);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(Session, ConnectWhileConnectedClosesTheFirst)
{
    TFakeTerminal t(Client);
    Open(t);
    const TIpSocketHandle first = t.Socket;
    TScriptHost second;
    // Connecting again closes the first connection inside the call, as Status already holds
    // stDisconnect on return; the same terminal then gets the new socket.
    Client.ConnectSocket(second.Url());
    EXPECT_EQ(Status, (std::vector<TIpStatusType>{stConnect, stDisconnect}));
    ASSERT_TRUE(Host.WaitPeerClosed());
    ASSERT_TRUE(second.Accept());
    ASSERT_TRUE(RunUntil([&] { return t.Socket != IpNoSocket && t.Socket != first; }));
    EXPECT_EQ(Client.URL(), second.Url());
    second.Send("two");
    ASSERT_TRUE(RunUntil([&] { return t.Data == "two"; }));
}

TEST_F(Session, SendErrorIsReportedOnceAndEndsTheSession)
{
    TFakeTerminal t(Client);
    Open(t);
    // "a" waits behind a would-block, then the retry fails with ECONNRESET, which is reported once
    // as 10054 on 'send' and ends the session, so the next put throws.
    Sys->sendScript = {TScriptedSys::kWouldBlock, -ECONNRESET};
    EXPECT_EQ(Client.PutString("a"), 1u);
    EXPECT_EQ(Client.PutString("b"), 2u);
    ASSERT_TRUE(RunUntil([&] { return !Client.Connected(); }));
    Settle(20);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].first, 10054);
    EXPECT_TRUE(Errors[0].second.ends_with(", on API 'send'")) << Errors[0].second;
    EXPECT_EQ(Status.back(), stDisconnect);
    EXPECT_THROW(Client.PutString("c"), std::runtime_error);
}

TEST_F(Session, SendErrorOnAPutIsReportedNotThrown)
{
    TFakeTerminal t(Client);
    Open(t);
    // A failure inside the put's own send is already reported through OnError when the call
    // returns, and the put does not throw.
    Sys->sendScript = {-EPIPE};
    EXPECT_NO_THROW(Client.PutString("a"));
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(Status.back(), stDisconnect);
}

// The bound counts what the queue really holds: one-byte puts are mostly record and headers.
// A program's put beyond it is thrown back; the terminal's keys and reports are dropped and
// the connection says so once. Drained, the queue gives its memory back.
TEST_F(Session, SendQueueHasABound)
{
    TFakeTerminal t(Client);
    Open(t);
    Sys->sendScript = {TScriptedSys::kWouldBlock};
    Sys->record = false; // the record of every send would be counted too
    const size_t before = AllocatedBytes();
    size_t taken = 0;
    // 16 MiB divided by 16 is 1,048,576 one-byte puts; the bound should stop them sooner, because
    // each item costs far more memory than its single byte.
    const size_t enough = (16u << 20) / 16; // the bound's worth of items of 16 bytes each
    try {
        for (; taken < enough; ++taken)
            Client.PutString("k");
        ADD_FAILURE() << "one-byte puts beyond the bound were taken";
    } catch (const EIpSessionError& e) {
        EXPECT_EQ(e.Code(), IpErrSendQueueFull);
        EXPECT_STREQ(e.what(), "Send queue full, exceeds MaxSendQueue");
    }
    const size_t held = AllocatedBytes() - before;
    // The memory held may exceed the 16 MiB bound by at most 1 MiB.
    EXPECT_LE(held, (16u << 20) + (1u << 20)) << "the queue holds " << (held >> 20) << " MiB";
    EXPECT_GT(taken, 1000u);
    EXPECT_TRUE(Errors.empty()); // thrown to the caller, not also reported

    // The terminal window puts through the component's interface: dropped, told once.
    EXPECT_NO_THROW(Client.scPutString(Client.Handle(), "key", false));
    EXPECT_NO_THROW(Client.scPutString(Client.Handle(), "key", false));
    EXPECT_TRUE(Errors.empty()); // from the event loop, not from inside the put
    // The host must get every byte that was accepted; the long time-out allows for draining more
    // than 1000 queued items.
    ASSERT_TRUE(Host.WaitReceived(taken, 20000));
    Settle(20);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].first, IpErrSendQueueFull);
    EXPECT_EQ(Errors[0].second, "Send queue full, exceeds MaxSendQueue");
    EXPECT_EQ(Host.Received(), std::string(taken, 'k')); // the refused keys never went
    EXPECT_TRUE(Client.Connected());
    // The test's own record of the received bytes stays, and what the event loop took meanwhile.
    const size_t after = AllocatedBytes();
    EXPECT_LT(after, before + (2u << 20)) << "still held: " << ((after - before) >> 20) << " MiB";
}

TEST_F(Session, TimerReportsProgressAndIdleTime)
{
    // The timer fires every 20 ms with an idle limit of 50 ms; stProgress is reported only for a
    // tick during which bytes moved.
    Client.TimerInterval = 20;
    Client.IdleTimeout = 50;
    int idle = 0;
    Client.OnIdleTimeout = [&](TIpClient&, TIpSocketHandle, bool& reset) {
        ++idle;
        // Setting reset on the second call starts the idle count again, so the idle time stays
        // short.
        reset = idle == 2; // the second time: start counting again
    };
    TFakeTerminal t(Client);
    Open(t);
    Host.Send("x");
    ASSERT_TRUE(RunUntil([&] { return std::count(Status.begin(), Status.end(), stProgress) == 1; }));
    EXPECT_EQ(LastStats.BytesReceived, 1u);
    ASSERT_TRUE(RunUntil([&] { return idle >= 3; }));
    EXPECT_LT(Client.IdleTime(), 200u);
    Settle(60);
    EXPECT_EQ(std::count(Status.begin(), Status.end(), stProgress), 1); // no bytes, no report
}

TEST_F(Session, TerminalsNeedALiveSocket)
{
    TFakeTerminal t(Client, false);
    // Handle 7 is not a live socket, so attaching fails, there is no master, and both kinds of put
    // throw.
    EXPECT_FALSE(Client.scAttachTerminal(7, &t));
    EXPECT_EQ(Client.GetMasterTerminal(7), nullptr);
    EXPECT_THROW(Client.scPutString(7, "x", false), std::runtime_error);
    EXPECT_THROW(Client.PutString("x"), std::runtime_error);
    // A resize notice for a socket that is gone is ignored.
    PostMessage(Client.scWindowObject(), CM_IPTERMRESIZE, 7, 0);
    Settle(10);
}

} // namespace
