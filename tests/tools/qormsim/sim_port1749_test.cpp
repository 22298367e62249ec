// Without a print-port option the terminals offer their print stream on port 1749, where the
// net scan looks for them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tools/qormsim/sim_process.h"

TEST(SimPort1749, TerminalsListenOnThePrintPortByDefault) {
  qormsim::SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.start(QORM_BIN_DIR "/qormsim", {"--terminals", "2", "--first", "127.0.0.20"}, &error, false))
      << error;
  EXPECT_EQ(sim.printPort(), 1749);
  for (const char* addr : {"127.0.0.20", "127.0.0.21"}) {
    // The scan's way: connect, send nothing, close.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(1749);
    inet_pton(AF_INET, addr, &sa.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << addr;
    ::close(fd);
  }
  EXPECT_EQ(sim.command("ping"), "OK");
}
