// IPv4 addresses and ports as the socket layer takes and gives them. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <netinet/in.h>

namespace qorm {

class TSysCalls;

// An IPv4 address and TCP port, both in host order.
struct TSockAddr {
    uint32_t ip = 0;
    uint16_t port = 0;

    // "127.0.0.1"
    std::string IpText() const;
    // The four address bytes in wire order: 127.0.0.1 gives {127, 0, 0, 1}.
    std::array<uint8_t, 4> IpBytes() const;
    sockaddr_in ToSockaddr() const;
    static TSockAddr FromSockaddr(const sockaddr_in& sa);
    bool operator==(const TSockAddr&) const = default;
};

// A dotted IPv4 address of four decimal parts 0..255 ("10.0.0.5"); nothing else (no names,
// no short forms, no leading zeros, which some parsers would read as octal).
std::optional<uint32_t> ParseIPv4(std::string_view text);

// A port: decimal 0..65535, or a TCP service name from the system's services list ("ftp").
std::optional<uint16_t> ParsePort(std::string_view text);

// Resolves a host name through the seam (getaddrinfo, IPv4 only) and gives its first IPv4
// address. Result: 0, or the socket error number of the failure (11001 host not found, ...).
// Blocking: the socket layer calls it on its look-up worker.
int ResolveFirstIPv4(TSysCalls& sys, const std::string& name, uint32_t& ip);

} // namespace qorm
