// Frame layout of the terminal-access protocol (see PROTOCOL.md), shared by the library and
// the simulated terminals so that both ends agree on every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qormwire {

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kMaxReplyPayload = 256;   // longest value a terminal may send
inline constexpr std::size_t kMaxRequestPayload = 32;  // longest request a terminal accepts
inline constexpr std::size_t kMaxFieldName = 16;
inline constexpr std::size_t kMaxReplyFrame = kHeaderSize + kMaxReplyPayload;
inline constexpr std::size_t kMaxRequestFrame = kHeaderSize + kMaxRequestPayload;
inline constexpr std::size_t kHelloSize = 5;
inline constexpr std::size_t kKeySize = 5;
inline constexpr std::uint8_t kVersion = 1;
inline constexpr char kMagic[4] = {'Q', 'O', 'R', 'M'};

enum Kind : std::uint8_t { kHello = 0x01, kRead = 0x02, kKey = 0x03, kReplyBit = 0x80 };
enum Status : std::uint8_t { kOk = 0, kUnknownField = 1, kBadRequest = 2, kFailed = 3 };

struct Header {
  std::uint8_t kind = 0;
  std::uint8_t status = 0;
  std::uint16_t length = 0;
  std::uint32_t id = 0;
};

inline void putU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline std::uint16_t getU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t getU32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

inline void putHeader(std::uint8_t* p, const Header& h) {
  p[0] = h.kind;
  p[1] = h.status;
  putU16(p + 2, h.length);
  putU32(p + 4, h.id);
}
inline Header getHeader(const std::uint8_t* p) {
  return Header{p[0], p[1], getU16(p + 2), getU32(p + 4)};
}

enum class Scan { Need, Complete, Bad };

// Judges the frame at the start of n received bytes: Complete when all of it is there (h holds
// its header), Need when more must come, Bad when it cannot be a frame of this protocol in that
// direction (requests go to the terminal, replies come back). The length is checked before it
// is ever used to size or skip anything.
inline Scan scanFrame(const std::uint8_t* p, std::size_t n, bool reply, Header& h) {
  if (n < kHeaderSize) return Scan::Need;
  h = getHeader(p);
  const bool isReply = (h.kind & kReplyBit) != 0;
  const std::uint8_t kind = std::uint8_t(h.kind & ~kReplyBit);
  if (isReply != reply || h.length > (reply ? kMaxReplyPayload : kMaxRequestPayload))
    return Scan::Bad;
  if (reply && (kind < kHello || kind > kKey || h.status > kFailed)) return Scan::Bad;
  return n - kHeaderSize >= h.length ? Scan::Complete : Scan::Need;
}

// HELLO payload, the same in both directions: magic and protocol version.
inline void putHello(std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(kMagic[i]);
  p[4] = kVersion;
}
inline bool isHello(const std::uint8_t* p, std::size_t n) {
  if (n != kHelloSize) return false;
  for (int i = 0; i < 4; ++i)
    if (p[i] != static_cast<std::uint8_t>(kMagic[i])) return false;
  return p[4] == kVersion;
}

// A field name: 1..16 of A-Z, a-z, 0-9 and "_".
inline bool isFieldName(std::string_view s) {
  if (s.empty() || s.size() > kMaxFieldName) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

// The two bit fields: exactly two raw bytes, never a text.
inline bool isBitField(std::string_view s) { return s == "bd030" || s == "bd031"; }

}  // namespace qormwire
