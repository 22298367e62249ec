// The terminal-access library: one non-blocking TCP connection per registered terminal, every
// wait bounded by poll(). No threads: reconnects advance inside the calls themselves.
#include "qormapi/qormapi.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "qormapi/qormapi_wire.h"

namespace {

using namespace qormwire;

enum class Link { Down, Connecting, Handshake, Up };

struct Terminal {
  sockaddr_in addr{};
  int fd = -1;
  Link link = Link::Down;
  std::int64_t attemptMs = 0;  // start of the last connection attempt, or the last failure
  std::uint32_t nextId = 1;
  std::uint32_t helloId = 0;
  std::size_t inLen = 0;
  std::uint8_t in[kMaxReplyFrame];  // one whole frame always fits
};

struct Session {
  bool registered = false;
  int count = 0;
  Terminal terminals[QORMAPI_MAX_TERMINALS];
};

Session g;

std::int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- addresses and paths --------------------------------------------------------------------

// "ddd.ddd.ddd.ddd": four parts of one to three decimal digits, each at most 255. Leading zeros
// are padding, never an octal prefix.
bool parseAddress(std::string_view s, in_addr* out) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t digits = 0;
    unsigned part = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
      part = part * 10 + unsigned(s[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || part > 255) return false;
    value = (value << 8) | part;
    ++parts;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  if (i != s.size()) return false;
  out->s_addr = htonl(value);
  return true;
}

// Caller text is bounded before it is parsed. An address "ddd.ddd.ddd.ddd" and its comma take at
// most 16 characters; a list of the most terminals must stay below this many per terminal.
constexpr std::size_t kMaxListTextPerTerminal = 17;
constexpr std::size_t kMaxListText = std::size_t(QORMAPI_MAX_TERMINALS) * kMaxListTextPerTerminal;
// "/j" + terminal number + "/" + a field name of at most kMaxFieldName: far below this.
constexpr std::size_t kMaxPathText = 64;

// Splits the list at "," into exactly count addresses.
bool parseList(const char* list, int count, Terminal* terminals) {
  if (!list || count < 1 || count > QORMAPI_MAX_TERMINALS) return false;
  std::string_view rest(list, strnlen(list, kMaxListText));
  if (rest.size() >= kMaxListText) return false;
  int n = 0;
  for (;;) {
    std::size_t comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    if (n >= count) return false;
    in_addr a{};
    if (!parseAddress(entry, &a)) return false;
    terminals[n].addr.sin_family = AF_INET;
    terminals[n].addr.sin_addr = a;
    ++n;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return n == count;
}

std::uint16_t dataPort() {
  const char* env = std::getenv("QORMAPI_PORT");
  if (env && *env) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(env, &end, 10);
    if (errno == 0 && *end == '\0' && v >= 1 && v <= 65535) return std::uint16_t(v);
  }
  return QORMAPI_DEFAULT_PORT;
}

// "/j" + terminal number + "/" + field name. A malformed path names no field.
int16_t parsePath(const char* path, int* terminal, std::string_view* field) {
  std::string_view p(path, strnlen(path, kMaxPathText + 1));
  if (p.size() > kMaxPathText || p.size() < 4 || p[0] != '/' || p[1] != 'j') return QORMAPI_ERR_UNKNOWN_FIELD;
  std::size_t i = 2;
  long n = 0;
  while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
    if (n < 100000) n = n * 10 + (p[i] - '0');
    ++i;
  }
  if (i == 2 || i >= p.size() || p[i] != '/') return QORMAPI_ERR_UNKNOWN_FIELD;
  std::string_view name = p.substr(i + 1);
  if (!isFieldName(name)) return QORMAPI_ERR_UNKNOWN_FIELD;
  if (n < 1 || n > g.count) return QORMAPI_ERR_RANGE;
  *terminal = int(n);
  *field = name;
  return QORMAPI_OK;
}

// ---- connection life -------------------------------------------------------------------------

void closeLink(Terminal& t) {
  if (t.fd >= 0) ::close(t.fd);
  t.fd = -1;
  t.link = Link::Down;
  t.inLen = 0;
}

void markDown(Terminal& t, std::int64_t now) {
  closeLink(t);
  t.attemptMs = now;
}

std::uint32_t takeId(Terminal& t) {
  std::uint32_t id = t.nextId++;
  if (t.nextId == 0) t.nextId = 1;
  return id;
}

void sendHello(Terminal& t, std::int64_t now) {
  std::uint8_t frame[kHeaderSize + kHelloSize];
  t.helloId = takeId(t);
  putHeader(frame, Header{kHello, 0, std::uint16_t(kHelloSize), t.helloId});
  putHello(frame + kHeaderSize);
  // A fresh connection always has room for thirteen bytes.
  ssize_t n = ::send(t.fd, frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n != ssize_t(sizeof frame)) {
    markDown(t, now);
    return;
  }
  t.link = Link::Handshake;
}

// False when the system gives no socket (descriptors or memory exhausted).
bool startConnect(Terminal& t, std::int64_t now) {
  closeLink(t);
  t.attemptMs = now;
  t.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (t.fd < 0) return false;
  int one = 1;
  setsockopt(t.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(t.fd, reinterpret_cast<const sockaddr*>(&t.addr), sizeof t.addr) == 0) {
    sendHello(t, now);
  } else if (errno == EINPROGRESS) {
    t.link = Link::Connecting;
  } else {
    markDown(t, now);
  }
  return true;
}

void consume(Terminal& t, std::size_t n) {
  std::memmove(t.in, t.in + n, t.inLen - n);
  t.inLen -= n;
}

enum class Reply { Need, Found, Bad };

// Looks for the reply to `id` among the bytes received so far. Replies to other ids are late
// answers to requests that timed out: they are dropped, never taken for this one.
Reply scanReply(Terminal& t, std::uint32_t id, Header& h) {
  for (;;) {
    Scan s = scanFrame(t.in, t.inLen, true, h);
    if (s != Scan::Complete) return s == Scan::Need ? Reply::Need : Reply::Bad;
    if (h.id == id) return Reply::Found;
    consume(t, kHeaderSize + h.length);
  }
}

// Reads what the socket holds: >0 bytes, 0 end of stream, -1 nothing yet, -2 failure.
ssize_t receive(Terminal& t) {
  for (;;) {
    ssize_t n = ::recv(t.fd, t.in + t.inLen, sizeof t.in - t.inLen, MSG_DONTWAIT);
    if (n > 0) {
      t.inLen += std::size_t(n);
      return n;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : -2;
  }
}

// Moves a connection attempt on by what poll() reported, without waiting.
void progress(Terminal& t, short revents, std::int64_t now) {
  if (t.link == Link::Connecting && (revents & (POLLOUT | POLLERR | POLLHUP))) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(t.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      markDown(t, now);
      return;
    }
    sendHello(t, now);
  } else if (t.link == Link::Handshake && (revents & (POLLIN | POLLERR | POLLHUP))) {
    ssize_t n = receive(t);
    if (n == 0 || n == -2) {
      markDown(t, now);
      return;
    }
    Header h;
    Reply s = scanReply(t, t.helloId, h);
    if (s == Reply::Bad ||
        (s == Reply::Found && (h.kind != (kHello | kReplyBit) || h.status != kOk ||
                              !isHello(t.in + kHeaderSize, h.length)))) {
      markDown(t, now);
      return;
    }
    if (s == Reply::Found) {
      consume(t, kHeaderSize + h.length);
      t.link = Link::Up;
      return;
    }
  }
  if (t.link != Link::Up && t.link != Link::Down && now - t.attemptMs >= QORMAPI_CONNECT_TIMEOUT_MS)
    markDown(t, now);
}

short wanted(const Terminal& t) { return t.link == Link::Connecting ? POLLOUT : POLLIN; }

// The background reconnect: called for a terminal that is not up, returns at once.
void advance(Terminal& t) {
  std::int64_t now = nowMs();
  if (t.link == Link::Down) {
    if (now - t.attemptMs < QORMAPI_RECONNECT_INTERVAL_MS) return;
    startConnect(t, now);
  }
  if (t.link == Link::Connecting || t.link == Link::Handshake) {
    pollfd p{t.fd, wanted(t), 0};
    int r = ::poll(&p, 1, 0);
    progress(t, r > 0 ? p.revents : short(0), now);
  }
}

// Waits for `events` on the terminal's socket until deadline: true when ready.
bool waitFor(Terminal& t, short events, std::int64_t deadline) {
  for (;;) {
    std::int64_t left = deadline - nowMs();
    if (left <= 0) return false;
    pollfd p{t.fd, events, 0};
    int r = ::poll(&p, 1, int(left));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // the following call reports the failure
  }
}

// One request and its reply. On QORMAPI_OK the reply frame is at t.in (header h); the caller
// consumes it. Any failure of the link marks the terminal down.
int16_t transact(Terminal& t, std::uint8_t kind, const std::uint8_t* payload, std::size_t len,
                 Header& h) {
  const std::int64_t deadline = nowMs() + QORMAPI_REQUEST_TIMEOUT_MS;
  std::uint8_t frame[kMaxRequestFrame];
  const std::uint32_t id = takeId(t);
  putHeader(frame, Header{kind, 0, std::uint16_t(len), id});
  std::memcpy(frame + kHeaderSize, payload, len);
  const std::size_t total = kHeaderSize + len;
  std::size_t off = 0;
  while (off < total) {
    ssize_t n = ::send(t.fd, frame + off, total - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += std::size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(t, POLLOUT, deadline)) {
        markDown(t, nowMs());
        return QORMAPI_ERR_TIMEOUT;
      }
    } else {
      markDown(t, nowMs());
      return QORMAPI_ERR_NOT_CONNECTED;
    }
  }
  for (;;) {
    Reply s = scanReply(t, id, h);
    if (s == Reply::Found) {
      if (h.kind != (kind | kReplyBit)) {
        markDown(t, nowMs());
        return QORMAPI_ERR_PROTOCOL;
      }
      return QORMAPI_OK;
    }
    if (s == Reply::Bad) {
      markDown(t, nowMs());
      return QORMAPI_ERR_PROTOCOL;
    }
    if (!waitFor(t, POLLIN, deadline)) {
      markDown(t, nowMs());
      return QORMAPI_ERR_TIMEOUT;
    }
    ssize_t n = receive(t);
    if (n == 0 || n == -2) {
      markDown(t, nowMs());
      return QORMAPI_ERR_NOT_CONNECTED;
    }
  }
}

int16_t statusCode(std::uint8_t status) {
  switch (status) {
    case kOk: return QORMAPI_OK;
    case kUnknownField: return QORMAPI_ERR_UNKNOWN_FIELD;
    case kFailed: return QORMAPI_ERR_TERMINAL;
    default: return QORMAPI_ERR_PROTOCOL;
  }
}

Terminal* ready(int terminal) {
  Terminal& t = g.terminals[terminal - 1];
  if (t.link != Link::Up) advance(t);
  return t.link == Link::Up ? &t : nullptr;
}

int16_t readField(const char* path, int maxLength, char* buffer) {
  if (!g.registered) return QORMAPI_ERR_NOT_REGISTERED;
  if (!path || !buffer || maxLength < 0) return QORMAPI_ERR_ARGUMENT;
  int n = 0;
  std::string_view field;
  if (int16_t rc = parsePath(path, &n, &field); rc != QORMAPI_OK) return rc;
  Terminal* t = ready(n);
  if (!t) return QORMAPI_ERR_NOT_CONNECTED;
  Header h;
  int16_t rc = transact(*t, kRead, reinterpret_cast<const std::uint8_t*>(field.data()),
                        field.size(), h);
  if (rc != QORMAPI_OK) return rc;
  rc = statusCode(h.status);
  const std::uint8_t* value = t->in + kHeaderSize;
  if (rc == QORMAPI_OK) {
    if (isBitField(field)) {
      if (h.length != 2)
        rc = QORMAPI_ERR_PROTOCOL;
      else if (maxLength < 2)
        rc = QORMAPI_ERR_TOO_LONG;
      else
        std::memcpy(buffer, value, 2);
    } else if (h.length > maxLength) {
      rc = QORMAPI_ERR_TOO_LONG;
    } else {
      std::memcpy(buffer, value, h.length);
      buffer[h.length] = '\0';
    }
  }
  consume(*t, kHeaderSize + h.length);
  return rc;
}

}  // namespace

extern "C" {

int16_t QorRegisterProcessC(int mode, const char* ipList, int count) {
  QorCloseProcessC();
  if (mode != 1) return QORMAPI_ERR_ARGUMENT;
  if (!parseList(ipList, count, g.terminals)) return QORMAPI_ERR_LIST;
  const std::uint16_t port = htons(dataPort());
  const std::int64_t start = nowMs();
  bool systemFailure = false;
  for (int i = 0; i < count; ++i) {
    Terminal& t = g.terminals[i];
    t.addr.sin_port = port;
    t.nextId = 1;
    if (!startConnect(t, start)) systemFailure = true;
  }
  // All attempts run side by side; wait until each has answered or failed, or the time is up.
  pollfd fds[QORMAPI_MAX_TERMINALS];
  int index[QORMAPI_MAX_TERMINALS];
  for (;;) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
      Terminal& t = g.terminals[i];
      if (t.link == Link::Connecting || t.link == Link::Handshake) {
        fds[n] = pollfd{t.fd, wanted(t), 0};
        index[n++] = i;
      }
    }
    std::int64_t left = start + QORMAPI_CONNECT_TIMEOUT_MS - nowMs();
    if (n == 0 || left <= 0) break;
    int r = ::poll(fds, nfds_t(n), int(left));
    if (r < 0 && errno != EINTR) break;
    std::int64_t now = nowMs();
    for (int k = 0; k < n; ++k)
      progress(g.terminals[index[k]], r > 0 ? fds[k].revents : short(0), now);
  }
  bool any = false;
  for (int i = 0; i < count; ++i) any = any || g.terminals[i].link == Link::Up;
  if (!any) {
    QorCloseProcessC();
    return systemFailure ? QORMAPI_ERR_SYSTEM : QORMAPI_ERR_NOT_CONNECTED;
  }
  // Attempts still under way go on in the background, under their own time-out.
  g.count = count;
  g.registered = true;
  return QORMAPI_OK;
}

int16_t QorReadC(const char* path, int maxLength, char* buffer, int16_t* result) {
  int16_t rc = readField(path, maxLength, buffer);
  if (result) *result = rc;
  return rc;
}

int16_t QorSendKeystrokeC(int terminal, int mode, int key) {
  if (!g.registered) return QORMAPI_ERR_NOT_REGISTERED;
  if (terminal < 1 || terminal > g.count) return QORMAPI_ERR_RANGE;
  if (mode != QORMAPI_KEY_KEYPAD && mode != QORMAPI_KEY_TYPED) return QORMAPI_ERR_ARGUMENT;
  Terminal* t = ready(terminal);
  if (!t) return QORMAPI_ERR_NOT_CONNECTED;
  std::uint8_t payload[kKeySize];
  payload[0] = std::uint8_t(mode);
  putU32(payload + 1, std::uint32_t(key));
  Header h;
  int16_t rc = transact(*t, kKey, payload, sizeof payload, h);
  if (rc != QORMAPI_OK) return rc;
  rc = statusCode(h.status);
  consume(*t, kHeaderSize + h.length);
  return rc;
}

int16_t QorCloseProcessC(void) {
  for (Terminal& t : g.terminals) {
    closeLink(t);
    t.attemptMs = 0;
  }
  g.count = 0;
  g.registered = false;
  return QORMAPI_OK;
}

}  // extern "C"
