// qormsim as a process: its protocol bytes, its print port, its control commands, and how it
// stands hostile peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "qormapi/qormapi_wire.h"
#include "tools/qormsim/sim_process.h"
#include "tests/tools/qormsim/sim_socket.h"
#include "tools/qormsim/sim_server.h"

using qormsim::SimProcess;
namespace w = qormwire;

namespace {

using qormsim::test::connectTo;

// Reads until `n` bytes arrived, the peer closed, or two seconds passed.
std::string readBytes(int fd, std::size_t n, int timeoutMs = 2000) {
  // The deadline is fixed once, and the time left is recomputed on each pass, so many short reads
  // still stop within timeoutMs in total.
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < n) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    char buf[4096];
    // At most the missing count is requested, so the result never runs past n and the bytes of a
    // following reply stay in the socket.
    ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - got.size()), 0);
    if (r <= 0) break;
    got.append(buf, std::size_t(r));
  }
  return got;
}

// True only when the socket turns readable within two seconds and recv reports an orderly close;
// data arriving instead, or no event at all, gives false.
bool closedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 2000) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

// Builds a frame whose header holds the kind, a zero second field, the payload size cut to 16 bits
// and the id, followed by the payload itself.
std::string request(std::uint8_t kind, std::uint32_t id, const std::string& payload) {
  std::string f(w::kHeaderSize, '\0');
  w::putHeader(reinterpret_cast<std::uint8_t*>(f.data()), w::Header{kind, 0, std::uint16_t(payload.size()), id});
  return f + payload;
}

std::string hello() { return std::string("QORM\x01", 5); }

class SimServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim.start(QORM_BIN_DIR "/qormsim",
                          {"--terminals", "2", "--first", "127.0.0.2", "--freeze", "--heartbeat",
                           "HB!", "--heartbeat-ms", "100", "--print-ms", "0"},
                          &error))
        << error;
  }
  SimProcess sim;
};

}  // namespace

TEST_F(SimServer, AnswersTheProtocolByteForByte) {
  int fd = connectTo("127.0.0.3", sim.dataPort());
  ASSERT_GE(fd, 0);
  // In the control command, \s stands for a space and \x01 for that byte, so the field later reads
  // back as "ID", a space and byte 1.
  ASSERT_EQ(sim.command("set 2 cs118 ID\\s\\x01"), "OK");
  // The four requests go out in one send, so the simulator has to split them into frames itself
  // and answer them in order.
  std::string out = request(w::kHello, 7, hello()) + request(w::kRead, 8, "cs118") +
                    request(w::kRead, 9, "nosuch") + request(w::kKey, 10, std::string("\x02\xFF\xFF\xFF\xE9", 5));
  ASSERT_EQ(::send(fd, out.data(), out.size(), 0), ssize_t(out.size()));
  // The hello reply carries back the same five bytes, cs118 its stored value, the unknown name an
  // empty payload with a nonzero second header byte, and the key an empty payload.
  const std::string expect = std::string("\x81\x00\x00\x05\x00\x00\x00\x07QORM\x01", 13) +
                             std::string("\x82\x00\x00\x04\x00\x00\x00\x08ID \x01", 12) +
                             std::string("\x82\x01\x00\x00\x00\x00\x00\x09", 8) +
                             std::string("\x83\x00\x00\x00\x00\x00\x00\x0A", 8);
  EXPECT_EQ(readBytes(fd, expect.size()), expect);
  ::close(fd);
  bool logged = false;
  // The log line shows the key payload split into a mode of 2 and a signed code of -23.
  for (const std::string& l : sim.log()) logged = logged || l == "T2 KEY 2 -23";
  EXPECT_TRUE(logged);
}

TEST_F(SimServer, HostileFramesCloseThatConnectionOnly) {
  // Each of these must make the simulator close that connection.
  const std::string bad[] = {
      std::string("\x02\x00\xFF\xFF\x00\x00\x00\x01", 8),   // length beyond any request
      std::string("\x82\x00\x00\x00\x00\x00\x00\x01", 8),   // a reply sent to the terminal
  };
  for (const std::string& b : bad) {
    int fd = connectTo("127.0.0.2", sim.dataPort());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, b.data(), b.size(), 0), ssize_t(b.size()));
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
  }
  // A malformed field name is refused with a status, the connection stays.
  int fd = connectTo("127.0.0.2", sim.dataPort());
  // The malformed name gets a status reply, and the next request on the same connection is still
  // answered, which shows the connection stayed open.
  std::string out = request(w::kRead, 3, "bd/01") + request(w::kRead, 4, "wt103");
  ASSERT_EQ(::send(fd, out.data(), out.size(), 0), ssize_t(out.size()));
  EXPECT_EQ(readBytes(fd, 18), std::string("\x82\x02\x00\x00\x00\x00\x00\x03", 8) +
                                   std::string("\x82\x00\x00\x02\x00\x00\x00\x04kg", 10));
  ::close(fd);
  // The control channel still answers, so the bad frames did not take the process down.
  EXPECT_EQ(sim.command("ping"), "OK");
}

TEST_F(SimServer, PrintPortCarriesTicketsAndHeartbeat) {
  int fd = connectTo("127.0.0.2", sim.printPort());
  ASSERT_GE(fd, 0);
  // Following the usage text, this puts 1234 on scale 1 of terminal 1, and print 1 then makes that
  // terminal print a ticket.
  ASSERT_EQ(sim.command("load 1 1 1234"), "OK");
  ASSERT_EQ(sim.command("print 1"), "OK");
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Reads one byte at a time with 200 ms waits until both the ticket and a heartbeat have arrived
  // or three seconds are up; with a 100 ms heartbeat, a few should come well before that.
  while (std::chrono::steady_clock::now() < until &&
         (got.find("TICKET 0001") == std::string::npos || got.find("HB!\n") == std::string::npos))
    got += readBytes(fd, 1, 200);
  EXPECT_NE(got.find("GROSS       1234 kg\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("HB!\n"), std::string::npos) << got;
  ::close(fd);
  // Terminal 2's printer saw none of terminal 1's ticket.
  int other = connectTo("127.0.0.3", sim.printPort());
  // Only heartbeats may reach terminal 2's print port in these 400 ms, not terminal 1's ticket.
  std::string heard = readBytes(other, 64, 400);
  EXPECT_EQ(heard.find("TICKET"), std::string::npos) << heard;
  ::close(other);
}

TEST_F(SimServer, StopRefusesAndStartListensAgain) {
  // Stopping terminal 2 closes both of its listeners while terminal 1 keeps its own; after start 2
  // a hello again gets a full reply of the same length as in the first test.
  ASSERT_EQ(sim.command("stop 2"), "OK");
  EXPECT_LT(connectTo("127.0.0.3", sim.dataPort()), 0);
  EXPECT_LT(connectTo("127.0.0.3", sim.printPort()), 0);
  int fd = connectTo("127.0.0.2", sim.dataPort());
  EXPECT_GE(fd, 0) << "terminal 1 must keep listening";
  ::close(fd);
  ASSERT_EQ(sim.command("start 2"), "OK");
  fd = connectTo("127.0.0.3", sim.dataPort());
  ASSERT_GE(fd, 0);
  std::string h = request(w::kHello, 1, hello());
  ::send(fd, h.data(), h.size(), 0);
  EXPECT_EQ(readBytes(fd, 13).size(), 13u);
  ::close(fd);
}

TEST_F(SimServer, ControlCommandsAreCheckedAndEscaped) {
  // get escapes the stored bytes the same way set reads them, so the value set first comes back in
  // identical text; an unknown escape or a cut-short \x is a usage error.
  const std::pair<const char*, const char*> cases[] = {
      {"set 1 zz001 a\\sb\\x00\\\\", "OK"},
      {"get 1 zz001", "OK a\\sb\\x00\\\\"},
      {"get 1 nosuch", "ERR no such field"},
      {"set 3 bd001 x", "ERR no such terminal"},
      {"set 1 bd001 bad\\q", "ERR usage: set T FIELD VALUE"},
      {"set 1 bd001 cut\\x4", "ERR usage: set T FIELD VALUE"},
      {"inject 1 bd001 nonsense", "ERR usage: inject T FIELD unknown|fail|garbage|long|huge|stale|drop|silent|delay:MS|none [COUNT]"},
      {"load 1 5 100", "ERR usage: load T SCALE(1-4) WEIGHT"},
      {"frobnicate 1", "ERR unknown command"},
      {"get 2 wt103", "OK kg"},
  };
  for (auto [cmd, reply] : cases) EXPECT_EQ(sim.command(cmd), reply) << cmd;
}

TEST(SimServerOptions, RefusesAddressesOutsideLoopback) {
  qormsim::Server s;
  qormsim::ServerConfig c;
  std::string error;
  c.first = 0x0A000001;  // 10.0.0.1
  EXPECT_FALSE(s.open(c, &error));
  // 0x7FFFFFFE plus one gives 0x7FFFFFFF for the second terminal, so two terminals starting here
  // are refused.
  c.first = 0x7FFFFFFE;  // 127.255.255.254: the second terminal would leave 127/8's hosts
  c.terminals = 2;
  EXPECT_FALSE(s.open(c, &error));
  EXPECT_NE(error.find("127.0.0.0/8"), std::string::npos);
}
