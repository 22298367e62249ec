#include "term/session/TelnetFilter.h"

#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorm::telnet {

namespace {

// Moves the plain bytes at src's start to out, up to the first IAC (or NUL, when stopAtNul)
// and returns how many. The scan and the move are one pass: the bytes are read once. out is
// src itself or lies before it (the filter writes behind what it reads).
size_t MovePlain(const char* src, size_t n, char* out, bool stopAtNul)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i iac = _mm_set1_epi8(char(IAC));
    const __m128i stop = stopAtNul ? _mm_setzero_si128() : iac;
    const bool move = out != src;
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, iac), _mm_cmpeq_epi8(a, stop)),
                                         _mm_or_si128(_mm_cmpeq_epi8(b, iac), _mm_cmpeq_epi8(b, stop)));
        if (_mm_movemask_epi8(hit) != 0)
            break; // the byte-wise loop finds it
        // Both halves are loaded before either is stored, and the stores end at or before
        // src + i + 32, so no byte still to be read is overwritten.
        if (move) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
        }
    }
#endif
    const size_t from = i;
    while (i < n && uint8_t(src[i]) != IAC && (src[i] != NUL || !stopAtNul))
        ++i;
    if (out != src)
        std::memmove(out + from, src + from, i - from);
    return i;
}

} // namespace

std::string DoubleChar(std::string_view bytes, uint8_t c)
{
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        out += b;
        if (uint8_t(b) == c)
            out += b;
    }
    return out;
}

TTelnetFilter::TTelnetFilter(ITelnetPeer& peer) : Peer(peer)
{
    for (uint8_t o : {OptBinary, OptSuppressGoAhead, OptStatus, OptTerminalType, OptNaws})
        LocalSupported.set(o);
    for (uint8_t o : {OptBinary, OptEcho, OptSuppressGoAhead})
        RemoteSupported.set(o);
}

size_t TTelnetFilter::Receive(char* b, size_t n)
{
    size_t start = 0;
    if (DroppingSub) {
        // The rest of an oversized subnegotiation: everything up to its IAC SE goes.
        for (; start < n && DroppingSub; ++start) {
            const uint8_t c = uint8_t(b[start]);
            if (DroppingAfterIac && c == SE)
                DroppingSub = false;
            DroppingAfterIac = c == IAC;
        }
        if (DroppingSub)
            return 0; // an IAC at the end may start the IAC SE of the next read
        DroppingAfterIac = false;
    }
    if (start == n)
        return 0;

    if (Tail.empty()) {
        // Filtered in place: the output never runs ahead of the input.
        size_t used = 0;
        const size_t o = Filter(b + start, n - start, b, used);
        Tail.assign(b + start + used, n - start - used);
        return o;
    }

    // A command waits from the last read: it comes first.
    std::string all = std::move(Tail);
    Tail.clear();
    all.append(b + start, n - start);
    size_t used = 0;
    const size_t o = Filter(all.data(), all.size(), b, used);
    assert(o <= n);
    Tail.assign(all, used, std::string::npos);
    return o;
}

size_t TTelnetFilter::Filter(const char* src, size_t n, char* out, size_t& used)
{
    size_t i = 0, o = 0;
    while (i < n) {
        const uint8_t c = uint8_t(src[i]);
        const bool binary = Remote[OptBinary]; // a command may just have switched it
        if (c == NUL && !binary) {
            // A NUL after a CR goes, any other stays.
            if (!AfterCR)
                out[o++] = char(c);
            AfterCR = false;
            ++i;
            continue;
        }
        if (c != IAC) {
            const size_t k = MovePlain(src + i, n - i, out + o, !binary);
            o += k;
            i += k;
            AfterCR = !binary && uint8_t(out[o - 1]) == CR;
            continue;
        }
        if (i + 1 >= n)
            break; // a lone IAC: the rest comes with the next read
        const uint8_t x = uint8_t(src[i + 1]);
        if (x == IAC) {
            AfterCR = false;
            out[o++] = char(IAC);
            i += 2;
            continue;
        }
        if (i + 2 >= n)
            break;
        AfterCR = false;
        if (x == SB) {
            const char* p = src + i + 2;
            const char* end = src + n;
            const char* se = nullptr;
            for (const char* q = p; q + 1 < end; ++q) {
                q = static_cast<const char*>(std::memchr(q, char(IAC), size_t(end - q - 1)));
                if (!q)
                    break;
                if (uint8_t(q[1]) == SE) {
                    se = q;
                    break;
                }
            }
            if (se) {
                if (size_t(se - p) <= MaxSubnegotiation)
                    HandleSubnegotiation(std::string_view(p, size_t(se - p)));
                i = size_t(se - src) + 2;
                continue;
            }
            // Unfinished: wait for the rest, unless the payload is already past the bound
            // (a last IAC may still be the start of its IAC SE).
            const bool lastIac = uint8_t(src[n - 1]) == IAC;
            if (size_t(end - p) - (lastIac ? 1 : 0) > MaxSubnegotiation) {
                DroppingSub = true;
                DroppingAfterIac = lastIac;
                i = n;
            }
            break;
        }
        i += HandleCommand(x, uint8_t(src[i + 2])) ? 3 : 2;
    }
    used = i;
    return o;
}

bool TTelnetFilter::HandleCommand(uint8_t command, uint8_t option)
{
    switch (command) {
    case DO:
    case DONT:
        // The host asks this side to perform the option, or to stop.
        if (Request(Local, LocalSupported, command == DO, WILL, WONT, option) > 0 &&
            option == OptNaws) {
            LastSize.clear(); // a new agreement hears the size again
            SendTerminalSize();
        }
        return true;
    case WILL:
    case WONT:
        // The host offers to perform the option, or stops.
        if (const int change = Request(Remote, RemoteSupported, command == WILL, DO, DONT, option);
            change != 0 && option == OptEcho)
            Peer.TelnetRemoteEcho(change > 0);
        return true;
    default:
        return false; // NOP, GA, DM, AYT, a lone SE, ...: two bytes, dropped
    }
}

int TTelnetFilter::Request(std::bitset<256>& enabled, const std::bitset<256>& supported,
                           bool enable, uint8_t agree, uint8_t refuse, uint8_t option)
{
    // Only a change is answered, so a repeated request never starts a loop; an option not
    // supported is refused each time it is asked for.
    if (enable) {
        if (enabled[option])
            return 0;
        if (!supported[option]) {
            SendCommand(refuse, option);
            return 0;
        }
        enabled.set(option);
        SendCommand(agree, option);
        return 1;
    }
    if (!enabled[option])
        return 0;
    enabled.reset(option);
    SendCommand(refuse, option);
    return -1;
}

void TTelnetFilter::HandleSubnegotiation(std::string_view p)
{
    if (p.size() < 2 || uint8_t(p[1]) != SEND)
        return;
    if (uint8_t(p[0]) == OptStatus)
        SendStatus();
    else if (uint8_t(p[0]) == OptTerminalType)
        SendTerminalType();
}

void TTelnetFilter::SendCommand(uint8_t command, uint8_t option)
{
    const char reply[3] = {char(IAC), char(command), char(option)};
    Peer.TelnetSend(std::string_view(reply, 3));
}

void TTelnetFilter::SendStatus()
{
    if (!Local[OptStatus])
        return;
    std::string r = {char(IAC), char(SB), char(OptStatus), char(IS)};
    for (int o = 0; o < 50; ++o) {
        if (Local[size_t(o)])
            r += {char(WILL), char(o)};
        if (Remote[size_t(o)])
            r += {char(DO), char(o)};
    }
    r += {char(IAC), char(SE)};
    Peer.TelnetSend(r);
}

void TTelnetFilter::SendTerminalType()
{
    if (!Local[OptTerminalType])
        return;
    std::string name = Peer.TelnetTermType();
    if (name.empty())
        name = "dumb";
    std::string r = {char(IAC), char(SB), char(OptTerminalType), char(IS)};
    r += DoubleChar(name, IAC);
    r += {char(IAC), char(SE)};
    Peer.TelnetSend(r);
}

void TTelnetFilter::SendTerminalSize()
{
    if (!Local[OptNaws])
        return;
    std::string size = Peer.TelnetTermSize();
    if (size.size() != 4 || size == LastSize)
        return;
    LastSize = size;
    std::string r = {char(IAC), char(SB), char(OptNaws)};
    r += DoubleChar(size, IAC);
    r += {char(IAC), char(SE)};
    Peer.TelnetSend(r);
}

} // namespace qorm::telnet
