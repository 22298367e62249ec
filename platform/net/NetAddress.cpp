/*
 * Converts IPv4 addresses and ports between host-order numbers, dotted text and sockaddr_in, and
 * parses the text forms the socket layer accepts. Parsing is strict and returns nothing rather
 * than a guess; ResolveFirstIPv4 walks the getaddrinfo list through the TSysCalls seam and keeps
 * the first IPv4 entry.
 */
#include "platform/net/NetAddress.h"

#include "platform/net/SocketError.h"
#include "platform/net/SysCalls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace qorm {

std::string TSockAddr::IpText() const
{
    const auto b = IpBytes();
    return std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) + '.' +
           std::to_string(b[3]);
}

std::array<uint8_t, 4> TSockAddr::IpBytes() const
{
    // The most significant byte comes first: 0x7F000001 gives {127, 0, 0, 1}.
    return {uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
}

sockaddr_in TSockAddr::ToSockaddr() const
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // htonl and htons turn the host-order fields into the network order the system expects.
    sa.sin_addr.s_addr = htonl(ip);
    sa.sin_port = htons(port);
    return sa;
}

TSockAddr TSockAddr::FromSockaddr(const sockaddr_in& sa)
{
    return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

std::optional<uint32_t> ParseIPv4(std::string_view text)
{
    uint32_t ip = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        const size_t start = pos;
        unsigned value = 0;
        // At most three digits are read per part, so "1234.0.0.1" stops after "123" and then fails
        // for want of a dot.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            value = value * 10 + unsigned(text[pos] - '0');
            ++pos;
        }
        const size_t digits = pos - start;
        // A lone "0" passes, while "010" is refused for its leading zero.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return std::nullopt;
        ip = (ip << 8) | value;
    }
    if (pos != text.size())
        return std::nullopt;
    return ip;
}

std::optional<uint16_t> ParsePort(std::string_view text)
{
    // The length cap bounds both the digit loop and the copy made for the service look-up.
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    bool numeric = true;
    for (char c : text)
        numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
        unsigned long value = 0;
        for (char c : text) {
            value = value * 10 + unsigned(c - '0');
            // The check runs after every digit, so the value can never overflow: "65536" fails on
            // its last digit, while "0080" gives 80.
            if (value > 65535)
                return std::nullopt;
        }
        return uint16_t(value);
    }
    // A service name: the system's services list, a local file.
    const std::string name(text);
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    if (getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return std::nullopt;
    // s_port arrives in network order and is turned back into host order.
    return ntohs(uint16_t(found->s_port));
}

int ResolveFirstIPv4(TSysCalls& sys, const std::string& name, uint32_t& ip)
{
    // An empty name fails without calling the system.
    if (name.empty())
        return WSAHOST_NOT_FOUND;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // errno is cleared so that the value handed to SocketErrorFromLookup comes from this call.
    errno = 0;
    const int rc = sys.GetAddrInfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0)
        return SocketErrorFromLookup(rc, errno);
    int code = WSANO_DATA;
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        // Entries that are not IPv4 or whose address is too short for sockaddr_in are skipped.
        if (ai->ai_family == AF_INET && ai->ai_addr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sa;
            std::memcpy(&sa, ai->ai_addr, sizeof sa);
            ip = ntohl(sa.sin_addr.s_addr);
            code = 0;
            break;
        }
    }
    if (result)
        sys.FreeAddrInfo(result);
    return code;
}

} // namespace qorm
