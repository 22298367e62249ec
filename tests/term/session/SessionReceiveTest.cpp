// The receive path with reads larger than the line buffer: lines nobody takes are skipped
// without losing the unfinished one, and every attached terminal gets every byte.
#include "tests/term/session/SessionTestKit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace qorm;
using namespace qorm::session::test;

namespace {

// Many complete lines (more than one read holds), then an unfinished one.
std::string ManyLines(const std::string& tail)
{
    std::string s;
    for (int i = 0; s.size() < 100 * 1024; ++i)
        s += "line " + std::to_string(i) + " of the flood\r\n";
    return s + tail;
}

struct LateListenerCase {
    const char* name;
    std::string tail;  // the unfinished line while nobody takes lines
    std::string next;  // sent once a listener is set
    std::string line;  // the first line the listener gets
    int longLines = 0; // lines of 20,000 bytes sent first (each longer than the line buffer)
};

void PrintTo(const LateListenerCase& c, std::ostream* os)
{
    *os << c.name;
}

class LateListener : public TSessionFixture,
                     public ::testing::WithParamInterface<LateListenerCase> {};

// While no one listens, complete lines are dropped in one scan; a listener set later still
// gets the line that was unfinished, whole, including a CR LF split between the two sends.
TEST_P(LateListener, GetsTheUnfinishedLineWhole)
{
    const LateListenerCase& c = GetParam();
    std::vector<int> errors;
    Client.OnError = [&](TIpClient&, TIpSocketHandle, int code, const std::string&) {
        errors.push_back(code);
    };
    TFakeTerminal t(Client);
    t.KeepData = false;
    Open(t);
    std::string first;
    for (int i = 0; i < c.longLines; ++i)
        first += std::string(19998, char('a' + i % 26)) + "\r\n";
    first += ManyLines(c.tail);
    Host.Send(first);
    ASSERT_TRUE(RunUntil([&] { return Client.StatusSnapshot().BytesReceived == first.size(); }));
    std::vector<std::string> lines;
    Client.OnReadLine = [&](TIpClient&, TIpSocketHandle, const std::string& l) {
        lines.push_back(l);
    };
    Host.Send(c.next + "after\r\n");
    ASSERT_TRUE(RunUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(lines[1], "after\r\n");
    EXPECT_TRUE(errors.empty()) << "error " << errors.front(); // no line was too long
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateListener,
    ::testing::Values(LateListenerCase{"Unfinished", "abc", "def\r\n", "abcdef\r\n"},
                      LateListenerCase{"CrLfSplit", "abc\r", "\n", "abc\r\n"},
                      LateListenerCase{"LoneLfIsNoEnd", "abc\n", "d\r\n", "abc\nd\r\n"},
                      LateListenerCase{"NothingUnfinished", "", "x\r\n", "x\r\n"},
                      // The unfinished part of each skipped long line is gone with its end.
                      LateListenerCase{"AfterLongLines", "abc", "def\r\n", "abcdef\r\n", 120}),
    [](const ::testing::TestParamInfo<LateListenerCase>& info) {
        return std::string(info.param.name);
    });

// An endless line with no listener is still bounded and reported once.
TEST_F(TSessionFixture, EndlessLineWithoutListenerIsReportedOnce)
{
    std::vector<int> errors;
    Client.OnError = [&](TIpClient&, TIpSocketHandle, int code, const std::string&) {
        errors.push_back(code);
    };
    TFakeTerminal t(Client);
    t.KeepData = false;
    Open(t);
    const std::string endless(1100 * 1024, 'z');
    Host.Send(endless);
    ASSERT_TRUE(RunUntil([&] { return Client.StatusSnapshot().BytesReceived == endless.size(); }));
    Settle(20);
    EXPECT_EQ(errors, std::vector<int>{8001});
    EXPECT_TRUE(Client.Connected());
}

// With a line listener, lines spread over reads larger than the line buffer come in order.
TEST_F(TSessionFixture, ListenerGetsEveryLineOfAFlood)
{
    std::vector<std::string> lines;
    Client.OnReadLine = [&](TIpClient&, TIpSocketHandle, const std::string& l) {
        lines.push_back(l);
    };
    TFakeTerminal t(Client);
    t.KeepData = false;
    Open(t);
    const std::string flood = ManyLines("");
    Host.Send(flood);
    std::string joined;
    ASSERT_TRUE(RunUntil([&] {
        for (; !lines.empty(); lines.erase(lines.begin()))
            joined += lines.front();
        return joined.size() >= flood.size();
    }));
    EXPECT_EQ(joined, flood);
}

// Two terminals each get all the bytes (the filtered ones), in blocks of their own.
TEST_F(TSessionFixture, TwoTerminalsEachGetEveryByte)
{
    TFakeTerminal first(Client);
    Open(first);
    TFakeTerminal second(Client, false);
    ASSERT_TRUE(Client.scAttachTerminal(first.Socket, &second));
    std::string sent, want;
    for (int i = 0; sent.size() < 200 * 1024; ++i) {
        const std::string chunk = "block " + std::to_string(i) + std::string(4000, '.');
        sent += chunk + "\xff\xff";
        want += chunk + "\xff";
    }
    Host.Send(sent);
    ASSERT_TRUE(RunUntil([&] { return second.Data.size() >= want.size(); }));
    EXPECT_EQ(first.Data, want);
    EXPECT_EQ(second.Data, want);
}

} // namespace
