// Command and reply texts of the FTP engine that need no connection: argument checks, the PORT
// command, the passive reply, the USER line through a proxy, transfer statistics, ports.
// (Dotted addresses are parsed by platform/net's ParseIPv4.)
#pragma once

#include "platform/net/NetAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorm::ftp {

// A command argument must not end the command line early or smuggle a second command.
bool ArgumentIsSafe(std::string_view arg);
inline constexpr const char* UnsafeArgumentText = "Command argument contains CR, LF or NUL";

// "PORT a1,a2,a3,a4,p1,p2" for a listener on address:port (IPv4 in host order).
std::string PortCommand(uint32_t address, uint16_t port);

// The port of a 227 reply: the first six comma-separated numbers (0..255) anywhere in the
// line. The address part is not returned: data connections go to the control peer.
std::optional<uint16_t> PassivePort(std::string_view reply);

// The byte count a 150 or 125 reply names as "(N bytes)" (the last such group; "byte" also
// taken); -1 when it names none or the number has more than 18 digits.
int64_t AnnouncedByteCount(std::string_view reply);

// The transfer type a quoted command line sets once accepted: 'I' for "TYPE I", 'A' for any
// other TYPE (the announced byte count then means nothing), `current` for other commands.
char QuotedType(std::string_view command, char current);

// Why the engine itself closed the control connection: a reply line that does not fit.
inline constexpr const char* ReplyTooLongText =
    "421 Reply line longer than 4095 bytes: connection closed";

// "USER " + name, or through an FTP proxy "USER name@host" and ":port" unless the port is the
// standard one ("ftp" or "21", any case).
std::string UserCommand(const std::string& userName, bool proxy, const std::string& hostName,
                        const std::string& port);

// "N bytes received/sent in S seconds", with " (R Bytes/sec)" when any time passed.
std::string TransferStatsText(int64_t bytes, int64_t milliseconds);

// A port text: a decimal number 1..65535 or a service name of the system's table; "ftp" (any
// case) is 21 even where the system has no table.
std::optional<uint16_t> ServicePort(const std::string& port);

// Dotted IPv4 text of an address in host order.
std::string FormatIPv4(uint32_t address);
inline constexpr uint32_t Loopback = 0x7F000001;

// Size of a local file in bytes; -1 when there is none.
int64_t LocalFileSize(const std::string& name);

} // namespace qorm::ftp
