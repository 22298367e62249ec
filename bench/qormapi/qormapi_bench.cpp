// One display-poll tick (seven reads) through the library against a simulated terminal, beside
// the same seven reads sent by a bare socket to the same terminal, in one run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qormapi/qormapi.h"
#include "qormapi/qormapi_wire.h"
#include "tools/qormsim/sim_process.h"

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

// The reference: one blocking socket that speaks the same wire protocol to the same simulated
// terminal, with none of the library's bookkeeping (no registry of terminals, no time-outs, no
// reconnect logic). Both sides pay the simulator's work alike.
int connectBare(const char* address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address, &sa.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
  return fd;
}

bool readFull(int fd, std::uint8_t* p, std::size_t n) {
  while (n) {
    ssize_t got = ::recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= std::size_t(got);
  }
  return true;
}

// One request frame, then its reply (header and payload); false on anything unexpected.
bool bareRequest(int fd, std::uint8_t kind, const std::uint8_t* payload, std::size_t length,
                 std::uint32_t id) {
  std::uint8_t frame[qormwire::kMaxRequestFrame];
  qormwire::putHeader(frame, {kind, 0, static_cast<std::uint16_t>(length), id});
  std::memcpy(frame + qormwire::kHeaderSize, payload, length);
  const std::size_t size = qormwire::kHeaderSize + length;
  if (::send(fd, frame, size, 0) != ssize_t(size)) return false;
  std::uint8_t reply[qormwire::kMaxReplyFrame];
  if (!readFull(fd, reply, qormwire::kHeaderSize)) return false;
  const qormwire::Header h = qormwire::getHeader(reply);
  if (h.id != id || h.status != qormwire::kOk || h.length > qormwire::kMaxReplyPayload) return false;
  return readFull(fd, reply + qormwire::kHeaderSize, h.length);
}

bool bareHello(int fd) {
  std::uint8_t hello[qormwire::kHelloSize];
  qormwire::putHello(hello);
  return bareRequest(fd, qormwire::kHello, hello, sizeof hello, 1);
}

bool bareTick(int fd, std::uint32_t& id) {
  for (const auto& r : kTick) {
    const char* name = r.path + 4;  // the field name after "/jN/"
    if (!bareRequest(fd, qormwire::kRead, reinterpret_cast<const std::uint8_t*>(name),
                     std::strlen(name), ++id))
      return false;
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
  int bare = connectBare("127.0.0.2", sim.dataPort());
  if (bare < 0 || !bareHello(bare)) {
    std::fprintf(stderr, "bare connection to qormsim failed\n");
    return 1;
  }
  std::uint32_t bareId = 1;

  std::vector<double> lib, ref;
  for (int r = 0; r < batches; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < ticks; ++i)
      if (tick(buffer)) return 1;
    lib.push_back(usSince(t0) / ticks);
    t0 = Clock::now();
    for (int i = 0; i < ticks; ++i)
      if (!bareTick(bare, bareId)) return 1;
    ref.push_back(usSince(t0) / ticks);
  }
  const double l = median(lib), e = median(ref);
  std::printf("poll tick (7 reads), median of %d alternating batches of %d ticks:\n", batches, ticks);
  std::printf("  libqormapi vs qormsim : %8.1f us/tick\n", l);
  std::printf("  bare socket vs qormsim: %8.1f us/tick\n", e);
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
  ::close(bare);
  return 0;
}
