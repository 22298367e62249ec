/*
 * Runs qormsim as a child process for a test and drives it over its control port. start() forks
 * and execs the program with stdout on a pipe, reads the ready line to learn the ports and the
 * file-area root, then drops the pipe and connects to the control port on 127.0.0.1. command() and
 * log() send one line each and read their replies through readLine(), which shares buffer_ between
 * the pipe and the control socket. stop() asks the child to quit, waits briefly and kills it if
 * needed; the destructor calls it.
 */
#include "tools/qormsim/sim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qormsim {

namespace {

// Bounds both the wait for the ready line and each control reply.
constexpr int kReplyTimeoutMs = 10000;

long long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Reads the number right after key, e.g. "telnet=2323" gives 2323 and "control=-1" gives -1; -1
// also when the key is absent.
int portOf(const std::string& line, const char* key) {
  std::size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + std::strlen(key));
}

// Only an exact argument counts; a "--data-port=5" form is not recognized.
bool hasOption(const std::vector<std::string>& args, const char* name) {
  for (const std::string& a : args)
    if (a == name) return true;
  return false;
}

}  // namespace

SimProcess::~SimProcess() { stop(); }

// Any earlier child is stopped first, so start() may be called again. The added options come after
// the caller's, and qormsim keeps the last value of a repeated option, so the appended
// "--control-port 0" always wins.
bool SimProcess::start(const std::string& program, const std::vector<std::string>& args,
                       std::string* error, bool freePrintPort) {
  stop();
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  if (!hasOption(args, "--data-port")) all.insert(all.end(), {"--data-port", "0"});
  if (freePrintPort && !hasOption(args, "--print-port")) all.insert(all.end(), {"--print-port", "0"});
  if (!hasOption(args, "--telnet-port")) all.insert(all.end(), {"--telnet-port", "0"});
  // The file server is a Python process: started only for the tests that ask for it.
  if (!hasOption(args, "--ftp-port")) all.insert(all.end(), {"--ftp-port", "-1"});
  all.insert(all.end(), {"--control-port", "0"});
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  // O_CLOEXEC closes both pipe ends at exec; dup2 makes a copy on stdout without that flag, so
  // stdout is the child's only write end.
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  // The parent's pid is taken before fork so the child can tell whether the parent died before
  // prctl took effect.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    // The simulator never outlives the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    dup2(pipefd[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(pipefd[1]);
  out_ = pipefd[0];
  std::string line;
  if (!readLine(&line, kReplyTimeoutMs) || line.rfind("qormsim ready", 0) != 0) {
    *error = "qormsim did not start: " + line;
    stop();
    return false;
  }
  dataPort_ = portOf(line, "data=");
  printPort_ = portOf(line, "print=");
  controlPort_ = portOf(line, "control=");
  telnetPort_ = portOf(line, "telnet=");
  ftpPort_ = portOf(line, "ftp=");
  // " files=" is 7 characters; the path is the rest of the line, so it may hold blanks.
  if (std::size_t f = line.find(" files="); f != std::string::npos) filesRoot_ = line.substr(f + 7);
  ::close(out_);
  out_ = -1;
  control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(std::uint16_t(controlPort_));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (control_ < 0 || ::connect(control_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    *error = "cannot reach the control port";
    stop();
    return false;
  }
  // Bytes left over from the pipe must not be mistaken for control replies.
  buffer_.clear();
  return true;
}

// Reads from the pipe while it is open, otherwise from the control socket. Bytes after the
// returned line stay in buffer_ for the next call, which log() needs for its multi-line reply.
// Returns false on timeout, EOF or a read error.
bool SimProcess::readLine(std::string* line, int timeoutMs) {
  const int fd = out_ >= 0 ? out_ : control_;
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    long long left = deadline - nowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, std::size_t(n));
  }
}

// MSG_NOSIGNAL turns a send to a dead child into an error instead of SIGPIPE; a short send also
// counts as a failure. Only the first reply line is returned.
std::string SimProcess::command(const std::string& line) {
  if (control_ < 0) return "ERR not running";
  std::string msg = line + "\n";
  if (::send(control_, msg.data(), msg.size(), MSG_NOSIGNAL) != ssize_t(msg.size()))
    return "ERR send failed";
  std::string reply;
  if (!readLine(&reply, kReplyTimeoutMs)) return "ERR no reply";
  return reply;
}

// The reply is "OK N" followed by N lines; reading stops early if a line does not arrive in time.
std::vector<std::string> SimProcess::log() {
  std::vector<std::string> lines;
  std::string head = command("log");
  if (head.rfind("OK ", 0) != 0) return lines;
  long n = std::strtol(head.c_str() + 3, nullptr, 10);
  for (long i = 0; i < n; ++i) {
    std::string l;
    if (!readLine(&l, kReplyTimeoutMs)) break;
    lines.push_back(l);
  }
  return lines;
}

// May be called repeatedly. "quit" ends the child's loop; it gets up to 200 polls of 10 ms (about
// 2 s) to exit before SIGKILL, and waitpid reaps it either way.
void SimProcess::stop() {
  if (control_ >= 0) {
    command("quit");
    ::close(control_);
    control_ = -1;
  }
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
  if (pid_ > 0) {
    // Bounded wait for the quit, then the signal.
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

}  // namespace qormsim
