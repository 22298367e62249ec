// Hostile bytes through the Telnet filter and its negotiation, split into reads anywhere. The
// first two bytes pick the read sizes. What is handed on must equal the reference filter's,
// and the replies must not depend on how the stream was split.
#include "tests/term/session/RefTelnet.h"
#include "term/session/TelnetFilter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qorm::telnet;

namespace {

class Peer final : public ITelnetPeer {
public:
    void TelnetSend(std::string_view bytes) override { Replies.append(bytes); }
    std::string TelnetTermType() override { return "vt\xff"
                                                   "100"; }
    std::string TelnetTermSize() override { return std::string("\0\xff\0\x18", 4); }
    void TelnetRemoteEcho(bool on) override { Replies += on ? "[echo]" : "[noecho]"; }
    std::string Replies;
};

std::string Run(Peer& peer, const uint8_t* data, size_t size, uint8_t a, uint8_t b)
{
    TTelnetFilter filter(peer);
    std::string out;
    std::vector<char> buf;
    size_t pos = 0, round = 0;
    while (pos < size) {
        // Read sizes from 1 byte up to well past the subnegotiation bound.
        const uint8_t k = (round++ % 2) ? a : b;
        const size_t step = k == 0 ? 5000 : k < 128 ? k
                                                    : size_t(k - 127) * 64;
        const size_t n = std::min(step, size - pos);
        buf.assign(data + pos, data + pos + n);
        const size_t got = filter.Receive(buf.data(), n);
        if (got > n || filter.TailLength() > TTelnetFilter::MaxSubnegotiation + 8)
            std::abort();
        out.append(buf.data(), got);
        pos += n;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t a = data[0], b = data[1];
    data += 2;
    size -= 2;
    Peer whole, split;
    const std::string all = Run(whole, data, size, 0, 0); // reads of 5000 bytes
    const std::string parts = Run(split, data, size, a, b);
    const std::string ref =
        test::ReferenceFilter(std::string_view(reinterpret_cast<const char*>(data), size));
    if (all != ref || parts != ref || whole.Replies != split.Replies)
        std::abort();
    return 0;
}
