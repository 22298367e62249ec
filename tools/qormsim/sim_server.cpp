/*
 * Runs the simulated terminals in one thread. open() validates the configuration, builds one Term
 * per terminal with its own SimTerminal model and loopback address, binds the data, print and
 * Telnet ports (the same port on every address), makes the file areas and starts the FTP helper,
 * which receives the FTP sockets. run() is a poll loop: each round tick() advances the models and
 * sends tickets, heartbeats and delayed replies, then the ready sockets are dispatched through
 * parallel pollfd and Ref lists, and closed connections are removed at the end of the round.
 * Control lines change the models, inject faults into data replies and stop, start or hang
 * terminals; log() keeps a bounded in-memory record that the control "log" command returns.
 */
#include "tools/qormsim/sim_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Text.h"
#include "qormapi/qormapi_wire.h"

namespace qormsim {

namespace {

using namespace qormwire;

// Per-terminal caps on open connections of each kind; a connection beyond the cap is accepted and
// closed at once.
constexpr std::size_t kMaxDataConns = 16;
constexpr std::size_t kMaxPrintConns = 8;
constexpr std::size_t kMaxControlConns = 4;
constexpr std::size_t kMaxConsoleConns = 8;
constexpr int kFtpHelperStartMs = 10000;
// A peer whose unsent output grows past this while its socket is full gets dropped.
constexpr std::size_t kMaxOut = 65536;       // a peer that stops reading is dropped
constexpr std::size_t kMaxControlLine = 4096;
// The in-memory log keeps at most this many lines, dropping the oldest.
constexpr std::size_t kMaxLog = 20000;

// Set by the signal handler and requestStop(); run() checks it every round.
volatile std::sig_atomic_t gStop = 0;

std::int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// addr is in host byte order. Port 0 lets the kernel choose, and *chosen receives the bound port
// from getsockname. errno is kept across close so the caller's strerror reports the bind or listen
// failure.
int listenOn(std::uint32_t addr, int port, int* chosen) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(addr);
  sa.sin_port = htons(std::uint16_t(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  *chosen = ntohs(sa.sin_port);
  return fd;
}

// TCP_NODELAY sends small reply frames at once instead of waiting to combine them.
int acceptOn(int listenFd) {
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// Takes one waiting connection into `list`; beyond `max` connections it is closed at once.
template <class Conn>
void acceptInto(int listenFd, std::vector<Conn>& list, std::size_t max) {
  if (listenFd < 0) return;
  int fd = acceptOn(listenFd);
  if (fd < 0) return;
  // The surplus connection is accepted before it is closed; left in the backlog, it would keep the
  // listener readable and poll would report it every round.
  if (list.size() >= max) {
    ::close(fd);
    return;
  }
  list.emplace_back();
  list.back().fd = fd;
}

// Leaves -1 behind, so a second call does nothing and the run loop can find closed entries.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// One read of what the peer sent, appended to `in` (dropped when in is null). False when
// nothing came; a peer that closed or failed is closed here.
bool pull(int& fd, std::string* in) {
  char buf[4096];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  // n == 0 is an orderly close by the peer. EAGAIN and EINTR return false but keep the socket
  // open.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    closeFd(fd);
    return false;
  }
  if (n < 0) return false;
  if (in) in->append(buf, std::size_t(n));
  return true;
}

std::string addrText(in_addr a) {
  char buf[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// The length field is v.size() cut to 16 bits.
std::string frame(std::uint8_t kind, std::uint8_t status, std::uint32_t id, const std::string& v) {
  std::string f(kHeaderSize, '\0');
  putHeader(reinterpret_cast<std::uint8_t*>(f.data()),
            Header{kind, status, std::uint16_t(v.size()), id});
  return f + v;
}

}  // namespace

// Undoes escape(): \\, \n, \r, \t, \s and \xHH; a trailing lone backslash or any other escape
// fails. For example "a\sb" becomes "a b".
bool unescape(const std::string& in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      *out += in[i];
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case '\\': *out += '\\'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 's': *out += ' '; break;
      case 'x': {
        // Two hex digits must follow the x.
        if (i + 2 >= in.size()) return false;
        int hi = qorm::HexDigitValue(in[i + 1]), lo = qorm::HexDigitValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += char(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Printable ASCII except space and backslash stays as is; space becomes \s and every other byte
// \xHH in upper case, so the result never contains whitespace and fits one reply line.
std::string escape(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c > ' ' && c < 127) {
      out += char(c);
    } else if (c == ' ') {
      out += "\\s";
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

Server::Server() = default;

// The FTP helper is sent SIGTERM and reaped; the file-area root is removed only when open() made
// it as a temporary folder.
Server::~Server() {
  for (Term& t : terms_) {
    closeTerm(t);
    closeFd(t.ftpFd);
  }
  closeFd(controlFd_);
  for (ControlConn& c : control_) closeFd(c.fd);
  if (logFile_) std::fclose(logFile_);
  if (ftpPid_ > 0) {
    ::kill(ftpPid_, SIGTERM);
    ::waitpid(ftpPid_, nullptr, 0);
  }
  if (ownFilesRoot_) {
    std::error_code ec;
    std::filesystem::remove_all(filesRoot_, ec);
  }
}

void Server::requestStop() { gStop = 1; }

// slot picks the descriptor field of each Term. With requested 0, the first address might get port
// 40123 and every other address must bind 40123 too; if one of them has it in use, all are closed
// and the whole set tries again, up to 64 times. With a fixed port, the first failure is final.
bool Server::bindPorts(int requested, int Term::*slot, int* chosen, std::string* error) {
  // With port 0 the first address picks a free port and the others must take the same one;
  // when one of them has it in use already, the whole set tries again.
  for (int attempt = 0; attempt < 64; ++attempt) {
    int port = requested;
    bool ok = true;
    for (Term& t : terms_) {
      int got = 0;
      int fd = listenOn(ntohl(t.addr.s_addr), port, &got);
      if (fd < 0) {
        if (requested != 0) {
          *error = "cannot listen on " + addrText(t.addr) + ":" + std::to_string(port) + ": " +
                   std::strerror(errno);
          return false;
        }
        ok = false;
        break;
      }
      t.*slot = fd;
      port = got;
    }
    if (ok) {
      *chosen = port;
      return true;
    }
    for (Term& t : terms_) closeFd(t.*slot);
  }
  *error = "no port is free on every terminal address";
  return false;
}

// The order matters: terms_ must exist before bindPorts walks it, the file areas before the helper
// that serves them, and the FTP sockets before the helper that inherits them.
bool Server::open(const ServerConfig& config, std::string* error) {
  config_ = config;
  if (config_.terminals < 1 || config_.terminals > 250) {
    *error = "the number of terminals must be 1..250";
    return false;
  }
  // Loopback only: every terminal address stays inside 127.0.0.0/8.
  const std::uint64_t last = std::uint64_t(config_.first) + std::uint64_t(config_.terminals) - 1;
  if ((config_.first >> 24) != 127 || (last >> 24) != 127 || (config_.first & 0xFFFFFF) == 0 ||
      (last & 0xFFFFFF) == 0xFFFFFF) {
    *error = "terminal addresses must lie inside 127.0.0.0/8";
    return false;
  }
  if (!config_.logFile.empty()) {
    // Opened for appending, so successive runs add to one file.
    logFile_ = std::fopen(config_.logFile.c_str(), "a");
    if (!logFile_) {
      *error = "cannot open the log file " + config_.logFile;
      return false;
    }
  }
  const std::int64_t now = nowMs();
  lastStepMs_ = now;
  terms_.resize(std::size_t(config_.terminals));
  for (int i = 0; i < config_.terminals; ++i) {
    Term& t = terms_[std::size_t(i)];
    SimTerminal::Config c;
    c.number = i + 1;
    c.unit = config_.unit;
    c.softwareId = config_.softwareId;
    // The capacity in lb is 10000, in kg 5000.
    c.capacity = config_.unit == "lb" ? 10000 : 5000;
    c.seed = config_.seed;
    t.model = std::make_unique<SimTerminal>(c);
    t.model->setFrozen(config_.frozen);
    t.addr.s_addr = htonl(config_.first + std::uint32_t(i));
    t.heartbeat = config_.heartbeat;
    // The first heartbeat and timed ticket come one interval after open.
    t.nextHeartbeatMs = now + config_.heartbeatMs;
    t.nextPrintMs = now + config_.printMs;
  }
  if (!bindPorts(config_.dataPort, &Term::dataFd, &dataPort_, error)) return false;
  if (!bindPorts(config_.printPort, &Term::printFd, &printPort_, error)) return false;
  if (!bindPreferred(config_.telnetPort, 23, &Term::telnetFd, &telnetPort_, error)) return false;
  if (config_.ftpPort != -1) {
    if (!bindPreferred(config_.ftpPort, 21, &Term::ftpFd, &ftpPort_, error)) return false;
  }
  // The console's dir and kill and the FTP helper both work on the file areas, so they are made
  // only if one of them runs.
  if ((telnetPort_ >= 0 || ftpPort_ >= 0) && !makeFileAreas(error)) return false;
  if (ftpPort_ >= 0 && !startFtpHelper(error)) return false;
  if (config_.controlPort >= 0) {
    controlFd_ = listenOn(0x7F000001, config_.controlPort, &controlPort_);
    if (controlFd_ < 0) {
      *error = "cannot listen on the control port: " + std::string(std::strerror(errno));
      return false;
    }
  }
  return true;
}

// -1 means no such port. kPreferred first tries the standard port quietly and falls back to any
// free port if it cannot be bound on every address; any other value is bound as given.
bool Server::bindPreferred(int requested, int standard, int Term::*slot, int* chosen,
                           std::string* error) {
  if (requested == -1) {
    *chosen = -1;
    return true;
  }
  if (requested == kPreferred) {
    // The standard port needs the right to bind it; without that, any free port will do.
    std::string ignored;
    if (bindPorts(standard, slot, chosen, &ignored)) return true;
    for (Term& t : terms_) closeFd(t.*slot);
    requested = 0;
  }
  return bindPorts(requested, slot, chosen, error);
}

// terminal is 1-based: terminal 3's area is root/T3.
std::string Server::filesOf(int terminal) const {
  return filesRoot_ + "/T" + std::to_string(terminal);
}

namespace {

// A few files a terminal keeps: a program, a text, binary data (every byte value, line ends
// among them, so a transfer in the wrong type shows), a log, and a name with a blank.
void seedFiles(const std::string& dir, int number) {
  // Files are written in binary mode, so the line ends stay exactly as given.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  };
  const std::string n = std::to_string(number);
  write("PROGRAM.BAS",
        "10 REM QorBASIC sample of terminal " + n +
            "\r\n"
            "20 OPEN \"CON:\" FOR OUTPUT AS #1\r\n"
            "30 PRINT #1, \"GROSS \"; WEIGHT(1)\r\n"
            "40 IF MOTION(1) THEN GOTO 30\r\n"
            "50 CLOSE #1\r\n"
            "60 END\r\n");
  write("SETUP.TXT", "Terminal " + n + "\nUnit kg\nCapacity 5000\nIntervals 3\n");
  std::string data;
  // Four rounds of all 256 byte values, each shifted by round * 7 + number, so every terminal's
  // data differs; with CR LF LF CR added the file is 1028 bytes.
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) data += char((b + round * 7 + number) & 0xFF);
  data += "\r\n\n\r";
  write("TICKETS.DAT", data);
  write("EVENTS.LOG", "2024-03-01 08:00:00 power on\n2024-03-01 08:00:02 scale A zeroed\n");
  write("SCALE A.CFG", "capacity=5000\ninterval=1\n");
}

}  // namespace

// mkdtemp fills in the XXXXXX of the template in place, and ownFilesRoot_ makes the destructor
// remove the folder. A given folder is made absolute so the path printed in the ready line does
// not depend on the working folder.
bool Server::makeFileAreas(std::string* error) {
  std::error_code ec;
  if (config_.files.empty()) {
    std::string templ = (std::filesystem::temp_directory_path(ec) / "qormsim-files-XXXXXX").string();
    if (ec || !::mkdtemp(templ.data())) {
      *error = "cannot make a folder for the file areas";
      return false;
    }
    filesRoot_ = templ;
    ownFilesRoot_ = true;
  } else {
    filesRoot_ = std::filesystem::absolute(config_.files, ec).string();
  }
  for (int i = 1; i <= int(terms_.size()); ++i) {
    const std::string dir = filesOf(i);
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      *error = "cannot make the file area " + dir + ": " + ec.message();
      return false;
    }
    // A file area that holds files already keeps them (a demo run goes on where it ended).
    if (std::filesystem::is_empty(dir, ec)) seedFiles(dir, i);
  }
  return true;
}

// The default helper script sits next to the executable, found through /proc/self/exe. Its
// arguments are the ready pipe's write end and one "FD:FOLDER" per terminal.
bool Server::startFtpHelper(std::string* error) {
  std::string helper = config_.ftpHelper;
  if (helper.empty()) {
    std::error_code ec;
    helper = (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "qormsim-ftp.py").string();
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  std::vector<std::string> args = {"/usr/bin/python3", helper, std::to_string(ready[1])};
  for (int i = 0; i < int(terms_.size()); ++i)
    args.push_back(std::to_string(terms_[std::size_t(i)].ftpFd) + ":" + filesOf(i + 1));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t self = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The helper ends with the simulator, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Checks whether the parent died before prctl took effect.
    if (::getppid() != self) ::_exit(127);
    ::fcntl(ready[1], F_SETFD, 0);
    for (Term& t : terms_) ::fcntl(t.ftpFd, F_SETFD, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  // Runs before the fork result is checked, so the parent's copies close whether or not the helper
  // started.
  for (Term& t : terms_) closeFd(t.ftpFd);  // the helper holds them now
  if (pid < 0) {
    ::close(ready[0]);
    *error = "cannot start the FTP helper";
    return false;
  }
  ftpPid_ = pid;
  // It says "ready" once every server listens; anything else is a failed start.
  std::string said;
  pollfd p{ready[0], POLLIN, 0};
  const std::int64_t end = nowMs() + kFtpHelperStartMs;
  while (said.find('\n') == std::string::npos) {
    const std::int64_t left = end - nowMs();
    // A timeout, poll error or EOF ends the wait; the check below then fails the start.
    if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
    char buf[64];
    const ssize_t n = ::read(ready[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, std::size_t(n));
  }
  ::close(ready[0]);
  if (said.rfind("ready", 0) != 0) {
    *error = "the FTP helper (" + helper + ", python3-pyftpdlib) did not start";
    return false;
  }
  return true;
}

// Binds only the listeners that are closed, on the ports chosen at open; errno is from the last
// failure. FTP is not rebound, since the helper holds those sockets.
bool Server::listenTerm(Term& t, std::string* error) {
  int got = 0;
  if (t.dataFd < 0) t.dataFd = listenOn(ntohl(t.addr.s_addr), dataPort_, &got);
  if (t.printFd < 0) t.printFd = listenOn(ntohl(t.addr.s_addr), printPort_, &got);
  if (t.telnetFd < 0 && telnetPort_ >= 0) t.telnetFd = listenOn(ntohl(t.addr.s_addr), telnetPort_, &got);
  if (t.dataFd < 0 || t.printFd < 0 || (telnetPort_ >= 0 && t.telnetFd < 0)) {
    *error = std::string("cannot listen again: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Closes the listeners and every connection of the terminal; the FTP socket is left alone.
void Server::closeTerm(Term& t) {
  closeFd(t.dataFd);
  closeFd(t.printFd);
  closeFd(t.telnetFd);
  for (DataConn& c : t.data) closeFd(c.fd);
  for (PrintConn& c : t.print) closeFd(c.fd);
  for (ConsoleConn& c : t.consoles) closeFd(c.fd);
  t.data.clear();
  t.print.clear();
  t.consoles.clear();
}

// acceptInto may take nothing or close a surplus connection at once; only a newly added entry has
// no console yet, and that is the one set up here.
void Server::acceptConsole(int term) {
  Term& t = terms_[std::size_t(term)];
  acceptInto(t.telnetFd, t.consoles, kMaxConsoleConns);
  if (t.consoles.empty() || t.consoles.back().console) return;
  ConsoleConn& c = t.consoles.back();
  c.console = std::make_unique<Console>(*t.model, filesOf(term + 1), addrText(t.addr));
  log("T" + std::to_string(term + 1) + " TELNET open");
  c.out = c.console->start();
  flush(c.fd, c.out);
}

// Each command the console ran is logged on its own line; the connection closes after its last
// output, "Bye." included, has been sent.
void Server::readConsole(int term, ConsoleConn& c) {
  std::string in;
  if (!pull(c.fd, &in)) return;
  c.out += c.console->feed(in);
  std::istringstream commands(c.console->takeLog());
  for (std::string line; std::getline(commands, line);)
    log("T" + std::to_string(term + 1) + " TELNET " + line);
  flush(c.fd, c.out);
  if (c.console->closed()) closeFd(c.fd);
}

// The file is flushed after each line so a reader sees it at once.
void Server::log(std::string line) {
  if (logFile_) {
    std::fprintf(logFile_, "%s\n", line.c_str());
    std::fflush(logFile_);
  }
  log_.push_back(std::move(line));
  if (log_.size() > kMaxLog) log_.pop_front();
}

// Sends until the buffer is empty or the socket is full. A full socket with more than kMaxOut
// pending, or any error other than EINTR, closes the connection.
void Server::flush(int& fd, std::string& out) {
  while (fd >= 0 && !out.empty()) {
    ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out.erase(0, std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (out.size() > kMaxOut) closeFd(fd);
      return;
    } else {
      closeFd(fd);
    }
  }
}

// A reply with pending ones before it takes at least the last one's due time: due 100 behind a
// pending reply due 500 becomes 500.
void Server::queueReply(DataConn& c, Reply r) {
  // Replies leave in the order of their requests, each not before its due time.
  if (!c.pending.empty()) r.due = std::max(r.due, c.pending.back().due);
  if (c.pending.empty() && r.due <= nowMs()) {
    c.out += r.bytes;
    if (r.close) {
      flush(c.fd, c.out);
      closeFd(c.fd);
      return;
    }
    flush(c.fd, c.out);
    return;
  }
  c.pending.push_back(std::move(r));
}

// The first entry for the field or "*" with a non-zero count wins. A positive count is used up one
// reply at a time, a negative count never runs out, and a count of 0 is skipped.
Server::Injection* Server::injection(Term& t, const std::string& field) {
  for (auto& [name, inj] : t.inject) {
    if ((name == field || name == "*") && inj.count != 0) {
      if (inj.count > 0) --inj.count;
      return &inj;
    }
  }
  return nullptr;
}

// The reply kind is the request kind with kReplyBit set, and the reply carries the request's id.
// The common reply reuses value_ and is written straight into the output; injected or queued ones
// go through queueReply.
void Server::handleFrame(int term, DataConn& c, const std::uint8_t* f, std::size_t length) {
  Term& t = terms_[std::size_t(term)];
  const Header h = getHeader(f);
  const std::uint8_t* p = f + kHeaderSize;
  const std::uint8_t rk = std::uint8_t(h.kind | kReplyBit);
  const std::string tag = "T" + std::to_string(term + 1) + " ";
  std::string field;
  std::string& value = value_;  // reused: the common reply allocates nothing
  value.clear();
  std::uint8_t status = kOk;
  switch (h.kind) {
    case kHello:
      field = "hello";
      if (!isHello(p, length)) status = kBadRequest;
      else value.assign(reinterpret_cast<const char*>(p), length);
      log(tag + "HELLO");
      break;
    case kRead:
      field.assign(reinterpret_cast<const char*>(p), length);
      if (!isFieldName(field)) {
        status = kBadRequest;
        log(tag + "READ (bad name)");
      } else {
        log(tag + "READ " + field);
        if (!t.model->read(field, value)) status = kUnknownField;
      }
      break;
    case kKey:
      field = "key";
      if (length != kKeySize) {
        status = kBadRequest;
        log(tag + "KEY (bad)");
      } else {
        const int mode = p[0];
        // The key code is a signed 32-bit value carried in four bytes.
        const int code = int(std::int32_t(getU32(p + 1)));
        log(tag + "KEY " + std::to_string(mode) + " " + std::to_string(code));
        t.model->key(mode, code);
      }
      break;
    default:
      status = kBadRequest;
      log(tag + "UNKNOWN REQUEST");
      break;
  }
  // Error replies carry no value.
  if (status != kOk) value.clear();

  // Only OK replies are subject to injection, under the name "hello", "key" or the field read.
  Injection* inj = status == kOk && !t.inject.empty() ? injection(t, field) : nullptr;
  // Without pending replies, a reply written now cannot overtake an earlier one.
  if (!inj && c.pending.empty()) {
    // The common case: the reply goes straight into the connection's output.
    const std::size_t at = c.out.size();
    c.out.resize(at + kHeaderSize);
    putHeader(reinterpret_cast<std::uint8_t*>(c.out.data() + at),
              Header{rk, status, std::uint16_t(value.size()), h.id});
    c.out += value;
    flush(c.fd, c.out);
    return;
  }
  Reply r;
  r.due = nowMs();
  if (inj) {
    log(tag + "INJECT " + field + " " + inj->kind);
    const std::string& k = inj->kind;
    if (k == "unknown") {
      status = kUnknownField;
      value.clear();
    } else if (k == "fail") {
      status = kFailed;
      value.clear();
    } else if (k == "long") {
      // A bit field gets 3 bytes, any other field 200 characters.
      value = isBitField(field) ? std::string(3, '\x01') : std::string(200, 'X');
    } else if (k == "garbage") {
      // 11 raw bytes that are not a valid reply frame.
      r.bytes = std::string("\x7F\x00\x00\x00GARBAGE", 11);
    } else if (k == "huge") {
      r.bytes = frame(rk, kOk, h.id, "");
      // Header bytes 2 and 3 are set to 0xFF, and only ten bytes follow.
      r.bytes[2] = '\xFF';
      r.bytes[3] = '\xFF';
      r.bytes += "0123456789";
    } else if (k == "stale") {
      // A late reply to an earlier request arrives first.
      r.bytes = frame(rk, kOk, h.id - 1, isBitField(field) ? std::string("\x0F\x0F", 2) : "STALE");
    } else if (k == "drop") {
      // Earlier replies still go out, then the connection closes.
      r.close = true;
      queueReply(c, std::move(r));
      return;
    } else if (k == "silent") {
      // No reply is ever sent for this request.
      return;
    } else if (k == "delay") {
      r.due += inj->delayMs;
    }
    // For garbage and huge the bytes built above are the whole reply, with no regular frame after
    // them.
    if (k == "garbage" || k == "huge") {
      queueReply(c, std::move(r));
      return;
    }
  }
  // Bytes already set by an injection come first and the regular frame follows.
  r.bytes += frame(rk, status, h.id, value);
  queueReply(c, std::move(r));
}

// Every complete frame in c.in is handled in order; a partial one stays for the next read. c.fd is
// checked each time because a drop injection can close the connection in the middle.
void Server::readData(int term, DataConn& c) {
  if (!pull(c.fd, &c.in)) return;
  std::size_t off = 0;
  while (c.fd >= 0) {
    const auto* f = reinterpret_cast<const std::uint8_t*>(c.in.data() + off);
    Header h;
    const Scan s = scanFrame(f, c.in.size() - off, false, h);
    if (s == Scan::Need) break;
    if (s == Scan::Bad) {
      // Not a request of this protocol: the peer is dropped, the terminal goes on.
      log("T" + std::to_string(term + 1) + " BAD FRAME, connection closed");
      closeFd(c.fd);
      return;
    }
    handleFrame(term, c, f, h.length);
    off += kHeaderSize + h.length;
  }
  c.in.erase(0, off);
}

void Server::broadcast(Term& t, const std::string& bytes) {
  for (PrintConn& c : t.print) {
    c.out += bytes;
    flush(c.fd, c.out);
  }
}

// Models step at most once per stepMs, and a step covers no more than 1000 ms: after a 3 s stall
// dt is 1000. A timed ticket is skipped while the scale moves, but its interval restarts anyway.
void Server::tick(std::int64_t now) {
  if (now - lastStepMs_ >= config_.stepMs) {
    const int dt = int(std::min<std::int64_t>(now - lastStepMs_, 1000));
    lastStepMs_ = now;
    for (Term& t : terms_) t.model->step(dt);
  }
  for (Term& t : terms_) {
    if (config_.printMs > 0 && now >= t.nextPrintMs) {
      t.nextPrintMs = now + config_.printMs;
      if (!t.model->motion()) t.model->printTicket();
    }
    if (t.model->hasTicket()) {
      // Tickets are taken even while stopped, so they are dropped instead of piling up.
      std::string tickets = t.model->takeTickets();
      if (!t.stopped) broadcast(t, tickets);
    }
    if (config_.heartbeatMs > 0 && now >= t.nextHeartbeatMs) {
      t.nextHeartbeatMs = now + config_.heartbeatMs;
      if (!t.heartbeat.empty() && !t.stopped) broadcast(t, t.heartbeat + "\n");
    }
    // A hung terminal holds its pending replies until it resumes.
    if (t.hung) continue;
    for (DataConn& c : t.data) {
      while (c.fd >= 0 && !c.pending.empty() && c.pending.front().due <= now) {
        Reply r = std::move(c.pending.front());
        c.pending.pop_front();
        c.out += r.bytes;
        flush(c.fd, c.out);
        if (r.close) closeFd(c.fd);
      }
    }
  }
}

// Each complete line runs as a command, with a trailing CR removed; an unfinished line longer than
// kMaxControlLine is thrown away with an error.
void Server::readControl(ControlConn& c) {
  if (!pull(c.fd, &c.in)) return;
  std::size_t nl;
  while ((nl = c.in.find('\n')) != std::string::npos) {
    std::string line = c.in.substr(0, nl);
    c.in.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    c.out += command(line);
  }
  if (c.in.size() > kMaxControlLine) {
    c.out += "ERR line too long\n";
    c.in.clear();
  }
  flush(c.fd, c.out);
}

// ping, quit, log and clearlog need no terminal; every other command names one. Replies end with a
// newline, and "log" adds one line per entry after "OK N".
std::string Server::command(const std::string& line) {
  std::istringstream is(line);
  std::string verb, who;
  is >> verb;
  auto err = [](const std::string& why) { return "ERR " + why + "\n"; };
  if (verb == "ping") return "OK\n";
  if (verb == "quit") {
    quit_ = true;
    return "OK\n";
  }
  if (verb == "log") {
    std::string out = "OK " + std::to_string(log_.size()) + "\n";
    for (const std::string& l : log_) out += l + "\n";
    return out;
  }
  if (verb == "clearlog") {
    log_.clear();
    return "OK\n";
  }
  // Every other command names a terminal (1-based) or "*" for all of them.
  is >> who;
  std::vector<int> targets;
  if (who == "*") {
    for (int i = 0; i < int(terms_.size()); ++i) targets.push_back(i);
  } else {
    char* end = nullptr;
    long n = std::strtol(who.c_str(), &end, 10);
    // The terminal must be a whole decimal number from 1 to the number of terminals.
    if (who.empty() || *end || n < 1 || n > long(terms_.size())) return err("no such terminal");
    targets.push_back(int(n - 1));
  }
  // The rest of the line after one blank is a value, taken verbatim.
  auto restOf = [&](std::istringstream& s) {
    std::string rest;
    std::getline(s, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return rest;
  };
  std::string field;
  if (verb == "set") {
    is >> field;
    std::string value;
    if (field.empty() || !unescape(restOf(is), &value)) return err("usage: set T FIELD VALUE");
    for (int i : targets) terms_[std::size_t(i)].model->fix(field, value);
    return "OK\n";
  }
  if (verb == "release") {
    is >> field;
    for (int i : targets) terms_[std::size_t(i)].model->release(field);
    return "OK\n";
  }
  if (verb == "get") {
    is >> field;
    std::string value;
    // get works on one terminal only, so "*" is refused.
    if (targets.size() != 1 || !terms_[std::size_t(targets[0])].model->read(field, value))
      return err("no such field");
    return "OK " + escape(value) + "\n";
  }
  if (verb == "inject") {
    std::string kind;
    int count = -1;
    is >> field >> kind;
    // Without a count the injection lasts until replaced.
    if (!(is >> count)) count = -1;
    Injection inj;
    inj.count = count;
    if (kind.rfind("delay:", 0) == 0) {
      inj.kind = "delay";
      // delay:MS is clamped to 0..60000 ms.
      inj.delayMs = std::max(0, std::min(60000, std::atoi(kind.c_str() + 6)));
    } else if (kind == "unknown" || kind == "fail" || kind == "garbage" || kind == "long" ||
               kind == "huge" || kind == "stale" || kind == "drop" || kind == "silent" ||
               kind == "none") {
      inj.kind = kind;
    } else {
      return err("usage: inject T FIELD unknown|fail|garbage|long|huge|stale|drop|silent|delay:MS|none [COUNT]");
    }
    if (field.empty()) return err("no field");
    for (int i : targets) {
      auto& list = terms_[std::size_t(i)].inject;
      // A new injection replaces the field's earlier one; "none" only removes it.
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const auto& e) { return e.first == field; }),
                 list.end());
      if (inj.kind != "none") list.emplace_back(field, inj);
    }
    return "OK\n";
  }
  if (verb == "stop" || verb == "start" || verb == "hang" || verb == "resume" || verb == "drop") {
    for (int i : targets) {
      Term& t = terms_[std::size_t(i)];
      if (verb == "stop") {
        closeTerm(t);
        t.stopped = true;
        log("T" + std::to_string(i + 1) + " STOPPED");
      } else if (verb == "start") {
        std::string e;
        // A failure stops the loop: terminals earlier in the list stay started.
        if (!listenTerm(t, &e)) return err(e);
        t.stopped = false;
        log("T" + std::to_string(i + 1) + " STARTED");
      } else if (verb == "hang" || verb == "resume") {
        // hang and resume only flip the flag; run() then leaves the data listener and connections
        // unpolled and tick() holds their replies.
        t.hung = verb == "hang";
      } else {
        for (DataConn& c : t.data) closeFd(c.fd);
      }
    }
    return "OK\n";
  }
  if (verb == "load") {
    int scale = -1, weight = 0;
    // Scales 1 to 4 map to model indexes 0 to 3.
    if (!(is >> scale >> weight) || scale < 1 || scale > 4) return err("usage: load T SCALE(1-4) WEIGHT");
    for (int i : targets) terms_[std::size_t(i)].model->placeLoad(scale - 1, weight, true);
    return "OK\n";
  }
  if (verb == "freeze") {
    std::string on;
    is >> on;
    // Anything but "off", a missing word included, freezes.
    for (int i : targets) terms_[std::size_t(i)].model->setFrozen(on != "off");
    return "OK\n";
  }
  if (verb == "print") {
    for (int i : targets) terms_[std::size_t(i)].model->printTicket();
    return "OK\n";
  }
  if (verb == "heartbeat") {
    std::string value;
    if (!unescape(restOf(is), &value)) return err("usage: heartbeat T TEXT");
    // An empty text turns the heartbeat off, since tick() skips empty ones.
    for (int i : targets) terms_[std::size_t(i)].heartbeat = value;
    return "OK\n";
  }
  if (verb == "key") {
    int mode = 0, code = 0;
    if (!(is >> mode >> code)) return err("usage: key T MODE CODE");
    for (int i : targets) terms_[std::size_t(i)].model->key(mode, code);
    return "OK\n";
  }
  return err("unknown command");
}

// The handler only sets gStop. Without SA_RESTART, poll returns EINTR and the loop sees the flag
// at once; SIGPIPE is ignored so a send to a closed peer only fails.
void Server::catchSignals() {
  struct sigaction sa{};
  sa.sa_handler = [](int) { gStop = 1; };
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Signals are caught here too, so a Server used directly also stops on SIGINT and SIGTERM.
void Server::run() {
  catchSignals();

  std::vector<pollfd> fds;
  std::vector<Ref> refs;
  while (!quit_ && !gStop) {
    std::int64_t now = nowMs();
    tick(now);
    fds.clear();
    refs.clear();
    auto add = [&](int fd, short ev, Slot s, int term, int conn) {
      fds.push_back(pollfd{fd, ev, 0});
      refs.push_back(Ref{s, term, conn});
    };
    // Poll wakes for the next model step, the earliest heartbeat or timed ticket, or the earliest
    // pending reply, and waits at most 1000 ms.
    std::int64_t wake = lastStepMs_ + config_.stepMs;
    if (controlFd_ >= 0) add(controlFd_, POLLIN, Slot::ControlListen, -1, -1);
    for (int k = 0; k < int(control_.size()); ++k)
      add(control_[std::size_t(k)].fd, short(POLLIN | (control_[std::size_t(k)].out.empty() ? 0 : POLLOUT)),
          Slot::Control, -1, k);
    for (int i = 0; i < int(terms_.size()); ++i) {
      Term& t = terms_[std::size_t(i)];
      if (config_.heartbeatMs > 0) wake = std::min(wake, t.nextHeartbeatMs);
      if (config_.printMs > 0) wake = std::min(wake, t.nextPrintMs);
      // A stopped terminal has no sockets, but its timers still count toward the wake time.
      if (t.stopped) continue;
      // While hung, the data listener is not polled, so new connections wait in the backlog.
      if (!t.hung && t.dataFd >= 0) add(t.dataFd, POLLIN, Slot::DataListen, i, -1);
      if (t.printFd >= 0) add(t.printFd, POLLIN, Slot::PrintListen, i, -1);
      if (t.telnetFd >= 0) add(t.telnetFd, POLLIN, Slot::TelnetListen, i, -1);
      for (int k = 0; k < int(t.consoles.size()); ++k)
        add(t.consoles[std::size_t(k)].fd,
            short(POLLIN | (t.consoles[std::size_t(k)].out.empty() ? 0 : POLLOUT)), Slot::Console, i, k);
      for (int k = 0; k < int(t.data.size()); ++k) {
        DataConn& c = t.data[std::size_t(k)];
        if (t.hung) continue;
        if (!c.pending.empty()) wake = std::min(wake, c.pending.front().due);
        add(c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), Slot::Data, i, k);
      }
      for (int k = 0; k < int(t.print.size()); ++k)
        add(t.print[std::size_t(k)].fd, short(POLLIN | (t.print[std::size_t(k)].out.empty() ? 0 : POLLOUT)),
            Slot::Print, i, k);
    }
    int timeout = int(std::max<std::int64_t>(0, std::min<std::int64_t>(wake - now, 1000)));
    int r = ::poll(fds.data(), nfds_t(fds.size()), timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // refs[k] names the list and index behind fds[k]; nothing is handled when poll timed out.
    for (std::size_t k = 0; k < fds.size() && r > 0; ++k) {
      const short ev = fds[k].revents;
      if (!ev) continue;
      const Ref& ref = refs[k];
      Term* t = ref.term >= 0 ? &terms_[std::size_t(ref.term)] : nullptr;
      // One connection of a list: what waits goes out, what came is read.
      auto serve = [&](auto& list, auto&& read) {
        // Indexes stay valid because connections leave their lists only after the round; an entry
        // closed earlier in the round is skipped by its fd.
        if (ref.conn >= int(list.size())) return;
        auto& c = list[std::size_t(ref.conn)];
        if (c.fd < 0) return;
        if (ev & POLLOUT) flush(c.fd, c.out);
        if (c.fd >= 0 && (ev & (POLLIN | POLLHUP | POLLERR))) read(c);
      };
      switch (ref.slot) {
        case Slot::ControlListen:
          acceptInto(controlFd_, control_, kMaxControlConns);
          break;
        case Slot::Control: {
          ControlConn& c = control_[std::size_t(ref.conn)];
          if (ev & POLLOUT) flush(c.fd, c.out);
          if (c.fd >= 0 && (ev & (POLLIN | POLLHUP | POLLERR))) readControl(c);
          break;
        }
        case Slot::DataListen:
          acceptInto(t->dataFd, t->data, kMaxDataConns);
          break;
        case Slot::PrintListen:
          acceptInto(t->printFd, t->print, kMaxPrintConns);
          break;
        case Slot::Data:
          serve(t->data, [&](DataConn& c) { readData(ref.term, c); });
          break;
        case Slot::TelnetListen:
          acceptConsole(ref.term);
          break;
        case Slot::Console:
          serve(t->consoles, [&](ConsoleConn& c) { readConsole(ref.term, c); });
          break;
        case Slot::Print:
          // What a print client sends is read and dropped.
          serve(t->print, [&](PrintConn& c) { pull(c.fd, nullptr); });
          break;
      }
    }
    // Closed connections leave their lists only here, after every event of this round.
    control_.erase(std::remove_if(control_.begin(), control_.end(), [](const ControlConn& c) { return c.fd < 0; }),
                   control_.end());
    for (Term& t : terms_) {
      t.data.erase(std::remove_if(t.data.begin(), t.data.end(), [](const DataConn& c) { return c.fd < 0; }),
                   t.data.end());
      t.print.erase(std::remove_if(t.print.begin(), t.print.end(), [](const PrintConn& c) { return c.fd < 0; }),
                    t.print.end());
      t.consoles.erase(std::remove_if(t.consoles.begin(), t.consoles.end(),
                                      [](const ConsoleConn& c) { return c.fd < 0; }),
                       t.consoles.end());
    }
  }
  // Answers to a "quit" still go out before the end.
  for (ControlConn& c : control_) flush(c.fd, c.out);
}

}  // namespace qormsim
