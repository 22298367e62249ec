// The Qt-free parts of the socket layer: error numbers and texts, address and port parsing,
// first-IPv4 resolution through the seam, and the send buffer.
#include "platform/net/NetAddress.h"
#include "platform/net/SendBuffer.h"
#include "platform/net/SocketError.h"
#include "platform/net/SysCalls.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <random>
#include <set>
#include <string>

using namespace qorm;

// Each errno must map to its number, and that number must have the expected text. EAGAIN and
// EWOULDBLOCK share one number. ENOENT falls back to the general failure number rather than to a
// neighbour's.
TEST(SocketError, ErrnoMapsToTheNumbersTheTextsExpect)
{
    struct Case {
        int err;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "No error"},
        {EAGAIN, 10035, "Operation would block"},
        {EWOULDBLOCK, 10035, "Operation would block"},
        {ECONNRESET, 10054, "Connection reset by peer"},
        {ENOTCONN, 10057, "Socket is not connected"},
        {ETIMEDOUT, 10060, "Connection timed out"},
        {ECONNREFUSED, 10061, "Connection refused"},
        {EHOSTUNREACH, 10065, "No route to host"},
        {EADDRINUSE, 10048, "Address already in use"},
        {EMFILE, 10024, "Too many open files"},
        {ENOPROTOOPT, 10042, "Protocol not available"},
        {EINVAL, 10022, "Invalid argument"},
        {EPIPE, 10058, "Cannot send after socket shutdown"},
        // No number of its own: a failure, never a number that means something else.
        {ENOENT, 10107, "System call failure"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags any failure in this pass with the errno being checked.
        SCOPED_TRACE(c.err);
        EXPECT_EQ(SocketErrorFromErrno(c.err), c.code);
        EXPECT_STREQ(SocketErrorDesc(c.code), c.text);
    }
}

// Sweeps errno 1 to 139: every errno, mapped or falling back, must reach a number that has a text.
// Only a number outside the table, such as 12345, gives "Unknown error".
TEST(SocketError, EveryMappedErrnoHasADescription)
{
    for (int err = 1; err < 140; ++err) {
        const int code = SocketErrorFromErrno(err);
        EXPECT_STRNE(SocketErrorDesc(code), "Unknown error") << "errno " << err << " -> " << code;
    }
    EXPECT_STREQ(SocketErrorDesc(12345), "Unknown error");
}

// Lookup results map to their own numbers. EAI_NODATA and EAI_ADDRFAMILY share 11004. EAI_SYSTEM
// goes through the errno table when an errno is given (ETIMEDOUT gives 10060, as in the errno
// table), and otherwise falls to 11003 like EAI_FAIL.
TEST(SocketError, LookupFailuresMapToHostErrors)
{
    struct Case {
        int gai;
        int sysErrno;
        int code;
    };
    const Case cases[] = {
        {0, 0, 0},
        {EAI_NONAME, 0, 11001},
        {EAI_AGAIN, 0, 11002},
        {EAI_FAIL, 0, 11003},
        {EAI_NODATA, 0, 11004},
        {EAI_ADDRFAMILY, 0, 11004},
        {EAI_MEMORY, 0, 10055},
        {EAI_SYSTEM, ETIMEDOUT, 10060},
        {EAI_SYSTEM, 0, 11003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gai);
        EXPECT_EQ(SocketErrorFromLookup(c.gai, c.sysErrno), c.code);
    }
    EXPECT_STREQ(SocketErrorDesc(11001), "Host not found");
}

// The exception keeps the number and the API name, and what() yields the text of that number.
TEST(SocketError, ExceptionCarriesCodeApiAndText)
{
    const ESocketException e(10048, "bind");
    EXPECT_EQ(e.Code(), 10048);
    EXPECT_EQ(e.Api(), "bind");
    EXPECT_STREQ(e.what(), "Address already in use");
}

TEST(NetAddress, ParseIPv4AcceptsOnlyPlainDottedQuads)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t ip;
    };
    const Case cases[] = {
        {"127.0.0.1", true, 0x7F000001},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"192.168.1.5", true, 0xC0A80105},
        {"256.0.0.1", false, 0},
        {"192.168.001.005", false, 0}, // padded form: would read as octal elsewhere
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.", false, 0},
        {"1..2.3", false, 0},
        {"localhost", false, 0},
        {"", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"1234.1.1.1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ip = ParseIPv4(c.text);
        // ASSERT ends the loop at the first mismatch, so *ip below is never read from an empty
        // optional.
        ASSERT_EQ(ip.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*ip, c.ip);
        }
    }
}

// TSockAddr keeps address and port in host order. ToSockaddr converts both to network order, which
// inet_ntop and ntohs confirm, and FromSockaddr gives back an equal value.
TEST(NetAddress, SockAddrRoundTripsThroughTheSystemForm)
{
    const TSockAddr a{0x7F000002, 1749};
    EXPECT_EQ(a.IpText(), "127.0.0.2");
    EXPECT_EQ(a.IpBytes(), (std::array<uint8_t, 4>{127, 0, 0, 2}));
    const sockaddr_in sa = a.ToSockaddr();
    char text[INET_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "127.0.0.2");
    EXPECT_EQ(ntohs(sa.sin_port), 1749);
    EXPECT_EQ(TSockAddr::FromSockaddr(sa), a);
}

TEST(NetAddress, ParsePortTakesNumbersAndServiceNames)
{
    struct Case {
        const char* text;
        int port; // -1: refused
    };
    // Numbers above 65535 are refused rather than wrapped, including 99999999999. Trailing junk
    // and signs are refused. Names such as ftp and telnet give their service ports.
    const Case cases[] = {
        {"0", 0},          {"21", 21},         {"1749", 1749}, {"65535", 65535},
        {"65536", -1},     {"99999999999", -1}, {"", -1},       {"-1", -1},
        {"21a", -1},       {"ftp", 21},        {"telnet", 23}, {"no-such-service-here", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto port = ParsePort(c.text);
        if (c.port < 0)
            EXPECT_FALSE(port.has_value());
        else
            EXPECT_EQ(port, std::optional<uint16_t>(uint16_t(c.port)));
    }
}

namespace {

// Answers getaddrinfo() from a table, building the result lists itself.
class TTableResolver : public TSysCalls {
public:
    int gaiResult = 0;
    std::vector<std::pair<int, uint32_t>> entries; // family, IPv4 address
    int allocated = 0;
    std::string asked;
    int askedFamily = -1;

    // Records the name and family asked for. A non-zero gaiResult is returned without building any
    // list.
    int GetAddrInfo(const char* node, const char*, const addrinfo* hints, addrinfo** result) override
    {
        asked = node;
        askedFamily = hints ? hints->ai_family : -1;
        if (gaiResult)
            return gaiResult;
        addrinfo* head = nullptr;
        // Walks the table backwards and prepends each node, so the list comes out in table order.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            auto* ai = new addrinfo{};
            ai->ai_family = it->first;
            // IPv4 entries carry their address with port 0. Any other family gets a zeroed
            // sockaddr_in6 of the right length.
            if (it->first == AF_INET) {
                auto* sa = new sockaddr_in(TSockAddr{it->second, 0}.ToSockaddr());
                ai->ai_addr = reinterpret_cast<sockaddr*>(sa);
                ai->ai_addrlen = sizeof *sa;
            } else {
                auto* sa6 = new sockaddr_in6{};
                sa6->sin6_family = AF_INET6;
                ai->ai_addr = reinterpret_cast<sockaddr*>(sa6);
                ai->ai_addrlen = sizeof *sa6;
            }
            ai->ai_next = head;
            head = ai;
            ++allocated;
        }
        *result = head;
        return 0;
    }
    void FreeAddrInfo(addrinfo* list) override
    {
        while (list) {
            addrinfo* next = list->ai_next;
            // Each address is deleted as the type it was allocated as, chosen by the node's
            // family.
            if (list->ai_family == AF_INET)
                delete reinterpret_cast<sockaddr_in*>(list->ai_addr);
            else
                delete reinterpret_cast<sockaddr_in6*>(list->ai_addr);
            delete list;
            // allocated rises per node built and falls per node freed, so 0 after a resolve shows
            // the whole list was released.
            --allocated;
            list = next;
        }
    }
};

} // namespace

// Resolution asks with an AF_INET hint and skips the leading IPv6 entry. It takes 0x7F000005, not
// the later 0x7F000006, and frees the list.
TEST(NetAddress, ResolveTakesTheFirstIPv4AndFreesTheList)
{
    TTableResolver sys;
    sys.entries = {{AF_INET6, 0}, {AF_INET, 0x7F000005}, {AF_INET, 0x7F000006}};
    uint32_t ip = 0;
    EXPECT_EQ(ResolveFirstIPv4(sys, "terminal-a", ip), 0);
    EXPECT_EQ(ip, 0x7F000005u);
    EXPECT_EQ(sys.asked, "terminal-a");
    EXPECT_EQ(sys.askedFamily, AF_INET);
    EXPECT_EQ(sys.allocated, 0);

    // A list with no IPv4 entry yields 11004 and is still freed.
    sys.entries = {{AF_INET6, 0}};
    EXPECT_EQ(ResolveFirstIPv4(sys, "v6-only", ip), 11004);
    EXPECT_EQ(sys.allocated, 0);

    // With the lookup failing as EAI_NONAME, any name yields 11001, the empty name included.
    sys.gaiResult = EAI_NONAME;
    EXPECT_EQ(ResolveFirstIPv4(sys, "no-such-terminal.invalid", ip), 11001);
    EXPECT_EQ(ResolveFirstIPv4(sys, "", ip), 11001);
}

// model holds every byte appended and out every byte drained, so Size must always equal their
// difference. About a third of the rounds append up to 200000 bytes, the rest under 3000.
TEST(SendBuffer, KeepsOrderAcrossBlocksAgainstAModel)
{
    std::mt19937 rng(1749);
    TSendBuffer buf;
    std::string model;
    std::string out;
    uint8_t next = 0;
    for (int round = 0; round < 400; ++round) {
        const size_t add = rng() % 3 == 0 ? rng() % 200000 : rng() % 3000;
        std::string chunk(add, '\0');
        // Bytes come from a wrapping counter times 7 plus 3, so a lost, doubled or swapped run
        // shows up in the final comparison.
        for (auto& c : chunk)
            c = char(next++ * 7 + 3);
        buf.Append(chunk.data(), chunk.size());
        model += chunk;
        ASSERT_EQ(buf.Size(), model.size() - out.size());
        // Drain a random amount, the way a socket takes bytes: whatever the head block holds,
        // sometimes only part of it.
        size_t take = rng() % 150000;
        while (take > 0 && !buf.Empty()) {
            const auto front = buf.Front();
            ASSERT_FALSE(front.empty());
            // Takes the least of the head block, the round's budget and a random cap. The drain
            // therefore sometimes stops partway into a block.
            const size_t n = std::min<size_t>({front.size(), take, 1 + rng() % 70000});
            out.append(front.data(), n);
            buf.Consume(n);
            take -= n;
        }
    }
    while (!buf.Empty()) {
        const auto front = buf.Front();
        out.append(front.data(), front.size());
        buf.Consume(front.size());
    }
    // Front of an empty buffer is an empty span, not an error.
    EXPECT_TRUE(buf.Front().empty());
    ASSERT_EQ(out.size(), model.size());
    // Compared through == so that a mismatch reports a failure without printing both long strings.
    EXPECT_TRUE(out == model);
}

// With 2*kBlockSize+10 bytes, consuming kBlockSize+5 leaves kBlockSize+5 bytes. The head then
// holds only the kBlockSize-5 left in the second block, so Front never spans blocks. Consuming
// more than Size empties the buffer, and a buffer emptied by Clear takes new data normally.
TEST(SendBuffer, ConsumeBeyondSizeAndClearEmptyIt)
{
    TSendBuffer buf;
    const std::string big(TSendBuffer::kBlockSize * 2 + 10, 'x');
    buf.Append(big.data(), big.size());
    buf.Consume(TSendBuffer::kBlockSize + 5);
    EXPECT_EQ(buf.Size(), TSendBuffer::kBlockSize + 5);
    EXPECT_EQ(buf.Front().size(), TSendBuffer::kBlockSize - 5);
    buf.Consume(big.size());
    EXPECT_TRUE(buf.Empty());
    buf.Append("abc", 3);
    buf.Clear();
    EXPECT_TRUE(buf.Empty());
    buf.Append("def", 3);
    ASSERT_EQ(buf.Front().size(), 3u);
    EXPECT_EQ(std::string(buf.Front().data(), 3), "def");
}
