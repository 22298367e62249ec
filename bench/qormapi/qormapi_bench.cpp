// One display-poll tick (seven reads) through the library against a simulated terminal, beside
// the same seven request/reply round trips over a bare TCP echo on loopback, in one run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qormapi.h"
#include "sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double usSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

const struct {
  const char* path;
  int maxLength;
} kTick[] = {{"/j1/bd001", 51}, {"/j1/wt102", 51}, {"/j1/wt202", 51}, {"/j1/wt302", 51},
             {"/j1/wt402", 51}, {"/j1/bd030", 2},  {"/j1/bd031", 2}};

int tick(char* buffer) {
  int failed = 0;
  for (const auto& r : kTick) failed += QorReadC(r.path, r.maxLength, buffer, nullptr) != QORMAPI_OK;
  return failed;
}

// The reference: a blocking echo process, one connection, messages of the replies' sizes.
int startEcho(pid_t* pid) {
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(lfd, 1) != 0)
    return -1;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
  *pid = fork();
  if (*pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int c = ::accept(lfd, nullptr, nullptr);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) _exit(0);
      if (::send(c, buf, std::size_t(n), 0) != n) _exit(0);
    }
  }
  ::close(lfd);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
  return fd;
}

bool echoTick(int fd, const std::vector<std::string>& messages) {
  char buf[512];
  for (const std::string& m : messages) {
    if (::send(fd, m.data(), m.size(), 0) != ssize_t(m.size())) return false;
    std::size_t got = 0;
    while (got < m.size()) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got += std::size_t(n);
    }
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Small batches of each side alternate, so that a change of machine load hits both alike.
  const int batches = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
  const int ticks = 50;
  qormsim::SimProcess sim;
  std::string error;
  if (!sim.start(QORM_BIN_DIR "/qormsim",
                 {"--terminals", "1", "--first", "127.0.0.2", "--freeze", "--heartbeat-ms", "0", "--print-ms", "0"},
                 &error)) {
    std::fprintf(stderr, "qormsim: %s\n", error.c_str());
    return 1;
  }
  setenv("QORMAPI_PORT", std::to_string(sim.dataPort()).c_str(), 1);
  if (QorRegisterProcessC(1, "127.000.000.002", 1) != QORMAPI_OK) {
    std::fprintf(stderr, "registration failed\n");
    return 1;
  }
  char buffer[64];
  // The echo carries messages of the sizes of the seven replies (header + value).
  std::vector<std::string> messages;
  for (const auto& r : kTick) {
    if (QorReadC(r.path, r.maxLength, buffer, nullptr) != QORMAPI_OK) return 1;
    std::size_t value = r.maxLength == 2 ? 2 : std::char_traits<char>::length(buffer);
    messages.emplace_back(8 + value, 'x');
  }
  pid_t echoPid = -1;
  int echo = startEcho(&echoPid);
  if (echo < 0) return 1;

  std::vector<double> lib, ref;
  for (int r = 0; r < batches; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < ticks; ++i)
      if (tick(buffer)) return 1;
    lib.push_back(usSince(t0) / ticks);
    t0 = Clock::now();
    for (int i = 0; i < ticks; ++i)
      if (!echoTick(echo, messages)) return 1;
    ref.push_back(usSince(t0) / ticks);
  }
  const double l = median(lib), e = median(ref);
  std::printf("poll tick (7 reads), median of %d alternating batches of %d ticks:\n", batches, ticks);
  std::printf("  libqormapi vs qormsim : %8.1f us/tick\n", l);
  std::printf("  bare TCP echo         : %8.1f us/tick\n", e);
  std::printf("  ratio                 : %8.2f (goal <= 1.5)\n", l / e);

  // A terminal that stops answering: the first tick pays one time-out, later ones nothing.
  sim.command("hang 1");
  auto t0 = Clock::now();
  tick(buffer);
  const double first = usSince(t0) / 1000.0;
  double worst = 0;
  t0 = Clock::now();
  for (int i = 0; i < 200; ++i) {
    auto t1 = Clock::now();
    tick(buffer);
    worst = std::max(worst, usSince(t1) / 1000.0);
  }
  const double later = usSince(t0) / 200.0;
  std::printf("tick against a terminal that stopped answering (time-out %d ms):\n",
              QORMAPI_REQUEST_TIMEOUT_MS);
  std::printf("  first tick            : %8.1f ms\n", first);
  std::printf("  next 200 ticks        : %8.1f us/tick average, %.2f ms worst\n", later, worst);

  QorCloseProcessC();
  ::close(echo);
  waitpid(echoPid, nullptr, 0);
  return 0;
}
