// Heartbeat removal against the rule read literally, and the feeding of chunks into memo lines.
#include "remote/vprint/PrintStream.h"

#include <gtest/gtest.h>

#include <random>

using namespace qorm::vprint;

namespace {

// The rule as written: find the first occurrence from the start, remove it and the character
// after it, search again from the start.
std::string Literal(std::string chunk, const std::string& heartbeat)
{
    if (heartbeat.empty())
        return chunk;
    for (;;) {
        const size_t at = chunk.find(heartbeat);
        if (at == std::string::npos)
            return chunk;
        chunk.erase(at, std::min(chunk.size() - at, heartbeat.size() + 1));
    }
}

// The memo after feeding chunks: each edit applied to a line list.
std::vector<std::string> FeedAll(TMemoFeed& feed, const std::vector<std::string>& chunks)
{
    std::vector<std::string> lines{""};
    for (const std::string& c : chunks) {
        const TMemoEdit e = feed.Feed(lines.back().size(), c);
        lines.back().erase(0, e.TrimOpenHead);
        for (char ch : e.Text) {
            if (ch == '\n')
                lines.emplace_back();
            else
                lines.back() += ch;
        }
    }
    return lines;
}

} // namespace

TEST(StripHeartbeat, AgreesWithTheLiteralRuleOnRandomChunks)
{
    // A small alphabet makes overlapping and rejoined occurrences common.
    std::mt19937 rng(7);
    const std::vector<std::string> heartbeats = {"HB", "AB", "AAB", "ABA", "AAAA", "ABAB", "A", "BAAB"};
    for (int round = 0; round < 20000; ++round) {
        const std::string& hb = heartbeats[size_t(round) % heartbeats.size()];
        std::string chunk(rng() % 24, ' ');
        for (char& c : chunk)
            c = "ABHx"[rng() % 4];
        ASSERT_EQ(StripHeartbeat(chunk, hb), Literal(chunk, hb)) << "heartbeat " << hb << " chunk " << chunk;
    }
}

TEST(StripHeartbeat, AChunkOfManyRejoinedHeartbeatsTakesLinearTime)
{
    // A^n B^m: each removal takes the last A, a B and the B after it, and rejoins the next A
    // with the next B. The literal rule searches and shifts the whole chunk every time: on this
    // chunk it would run for many minutes, far past the test's time-out, where the one-pass
    // removal takes milliseconds (seconds under the sanitizers). No clock is read here.
    const size_t n = 1 << 19, m = 1 << 18;
    const std::string chunk = std::string(n, 'A') + std::string(m, 'B');
    EXPECT_EQ(StripHeartbeat(chunk, "AB"), std::string(n - m / 2, 'A'));
}

TEST(MemoFeed, LineBreaksAndOpenLines)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines; // the last one is the open line
    } cases[] = {
        {"CR LF ends a line", {"ab\r\ncd\r\n"}, {"ab", "cd", ""}},
        {"a lone CR and a lone LF end a line each", {"a\rb\nc\n\rd"}, {"a", "b", "c", "", "d"}},
        {"an open line is continued by the next chunk", {"abc", "def\r\n"}, {"abcdef", ""}},
        {"CR LF split between chunks is one break", {"ab\r", "\ncd"}, {"ab", "cd"}},
        {"CR then CR LF: an empty line", {"a\r", "\r\n"}, {"a", "", ""}},
        {"LF LF: two breaks", {"a\n", "\nb"}, {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        TMemoFeed feed(100);
        EXPECT_EQ(FeedAll(feed, c.chunks), c.lines) << c.name;
    }
}

TEST(MemoFeed, ALineLongerThanTheLimitKeepsItsNewestCharacters)
{
    TMemoFeed feed(8);
    // Across chunks: the open line loses its head.
    auto lines = FeedAll(feed, {"0123456", "789ab"});
    EXPECT_EQ(lines, (std::vector<std::string>{"456789ab"}));
    // Inside one chunk, also for a line that is completed there; the next line starts anew.
    TMemoFeed feed2(8);
    lines = FeedAll(feed2, {"xx", std::string(30, 'y') + "END\r\nshort"});
    EXPECT_EQ(lines, (std::vector<std::string>{"yyyyyEND", "short"}));
    // The edit reports the drop, and a line within the limit reports none.
    TMemoFeed feed3(8);
    EXPECT_TRUE(feed3.Feed(6, "abc").Truncated);
    EXPECT_EQ(feed3.Feed(6, "abc").TrimOpenHead, 1u);
    EXPECT_FALSE(feed3.Feed(5, "abc\n12345678").Truncated);
}
