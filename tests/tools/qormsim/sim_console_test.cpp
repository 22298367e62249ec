// The simulated terminal's Telnet console: its negotiation, its line shell and the kill line,
// on its own and inside a running qormsim together with the FTP file area.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/qormsim/sim_console.h"
#include "tools/qormsim/sim_process.h"
#include "tools/qormsim/sim_server.h"
#include "tests/tools/qormsim/sim_socket.h"

namespace fs = std::filesystem;
using qormsim::Console;
using qormsim::SimTerminal;
namespace tn = qormsim::telnet;

namespace {

using qormsim::test::connectTo;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qormcons-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void touch(const std::string& name, const std::string& text = "x") {
    std::ofstream(dir_ / name) << text;
  }

  SimTerminal terminal_{SimTerminal::Config{}};
  fs::path dir_;
};

TEST_F(ConsoleTest, OffersEchoAndAsksForTypeAndSizeThenDrawsTheStatusScreen) {
  Console c(terminal_, dir_, "127.0.0.2");
  const std::string first = c.start();
  EXPECT_EQ(first.rfind(bytes({255, 251, 1, 255, 251, 3, 255, 253, 24, 255, 253, 31}), 0), 0u);
  // Double-height title rows, a box in the line-drawing set, the address, the prompt.
  EXPECT_NE(first.find("\x1b#3"), std::string::npos);
  EXPECT_NE(first.find("\x1b#4"), std::string::npos);
  EXPECT_NE(first.find("\x1b(0lqq"), std::string::npos);
  EXPECT_NE(first.find("\x1b(B"), std::string::npos);
  EXPECT_NE(first.find("127.0.0.2"), std::string::npos);
  EXPECT_EQ(first.substr(first.size() - 4), "Q1> ");
}

TEST_F(ConsoleTest, NegotiationAnswers) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"WILL TTYPE asks for the type once", bytes({255, 251, 24, 255, 251, 24}),
       bytes({255, 250, 24, 1, 255, 240})},
      {"DO ECHO and DO SGA only agree", bytes({255, 253, 1, 255, 253, 3}), ""},
      {"DO of an unknown option is refused", bytes({255, 253, 39}), bytes({255, 252, 39})},
      {"WILL of an unknown option is refused", bytes({255, 251, 36}), bytes({255, 254, 36})},
      {"WILL NAWS waits for the size", bytes({255, 251, 31}), ""},
      {"a WONT changes nothing", bytes({255, 252, 24}), ""},
  };
  for (const Case& k : cases) {
    Console c(terminal_, dir_, "127.0.0.2");
    c.start();
    EXPECT_EQ(c.feed(k.in), k.out) << k.what;
  }
}

TEST_F(ConsoleTest, TakesTypeAndWindowSizeAndBoundsThem) {
  Console c(terminal_, dir_, "127.0.0.2");
  c.start();
  c.feed("di");
  c.feed(bytes({255, 250, 31, 0, 132, 0, 24, 255, 240}));
  // The first type redraws the screen with it, then the prompt and the line typed so far.
  const std::string redraw = c.feed(bytes({255, 250, 24, 0}) + "vt100" + bytes({255, 240}));
  EXPECT_NE(redraw.find("vt100, 132 x 24"), std::string::npos);
  EXPECT_EQ(redraw.substr(redraw.size() - 6), "Q1> di");
  EXPECT_EQ(c.termType(), "vt100");
  EXPECT_EQ(c.columns(), 132);
  EXPECT_EQ(c.rows(), 24);
  // An escaped 255 inside the size, then a huge size: kept to what the screen can show.
  c.feed(bytes({255, 250, 31, 255, 255, 255, 255, 0, 0, 255, 240}));
  EXPECT_EQ(c.columns(), 999);
  EXPECT_EQ(c.rows(), 24);  // 0 is "unknown"
  // A sub-negotiation longer than the console keeps is dropped whole, and the data after it
  // is data again.
  std::string longType = bytes({255, 250, 24, 0}) + std::string(5000, 'A') + bytes({255, 240});
  c.feed(longType);
  EXPECT_EQ(c.termType(), "vt100");
  EXPECT_NE(c.statusScreen().find("vt100, 999 x 24"), std::string::npos);
  EXPECT_EQ(c.feed("he"), "he");
}

TEST_F(ConsoleTest, LineEditingEndsLinesOnceAndBoundsThem) {
  Console c(terminal_, dir_, "127.0.0.2");
  c.start();
  // CR LF and CR NUL each end one line: one prompt each, no empty extra line.
  EXPECT_EQ(c.feed("\r\n"), "\r\nQ1> ");
  EXPECT_EQ(c.feed(std::string("\r\0", 2)), "\r\nQ1> ");
  EXPECT_EQ(c.feed("hx\bi\r"), "hx\b \bi\r\nUnknown command: hi\r\nQ1> ");
  // Beyond the longest line the terminal rings instead of taking more.
  const std::string flood(qormsim::kConsoleMaxLine + 5, 'z');
  const std::string echoed = c.feed(flood);
  EXPECT_EQ(echoed, std::string(qormsim::kConsoleMaxLine, 'z') + std::string(5, '\a'));
}

TEST_F(ConsoleTest, KillLineDeletesTheNamedFile) {
  struct Case {
    const char* line;
    const char* file;  // made before the line
    const char* reply;
    bool gone;
  };
  const Case cases[] = {
      {"kill \"PROGRAM.BAS\r", "PROGRAM.BAS", "Deleted PROGRAM.BAS", true},
      {"KILL \"SCALE A.CFG\"\r", "SCALE A.CFG", "Deleted SCALE A.CFG", true},
      {"kill NOTES.TXT\r", "NOTES.TXT", "Deleted NOTES.TXT", true},
      {"kill \"MISSING.DAT\r", nullptr, "File not found: MISSING.DAT", false},
      {"kill \"../outside\r", nullptr, "Invalid file name", false},
      {"kill \"/etc/passwd\r", nullptr, "Invalid file name", false},
      {"kill \"..\r", nullptr, "Invalid file name", false},
      {"kill \"\r", nullptr, "Invalid file name", false},
  };
  for (const Case& k : cases) {
    if (k.file) touch(k.file);
    Console c(terminal_, dir_, "127.0.0.2");
    c.start();
    const std::string out = c.feed(k.line);
    EXPECT_NE(out.find(std::string("\r\n") + k.reply + "\r\n"), std::string::npos) << k.line << out;
    if (k.file) {
      EXPECT_EQ(fs::exists(dir_ / k.file), !k.gone) << k.line;
    }
  }
  // The parent folder is untouched by the refused names.
  EXPECT_TRUE(fs::exists(dir_.parent_path()));
}

TEST_F(ConsoleTest, KillRemovesAPlantedLinkNotItsTarget) {
  const fs::path target = dir_.string() + "-target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, dir_ / "LINK.DAT");
  EXPECT_EQ(Console::killFile(dir_, "LINK.DAT"), "Deleted LINK.DAT");
  EXPECT_FALSE(fs::is_symlink(dir_ / "LINK.DAT"));
  EXPECT_EQ(slurp(target), "keep");
  fs::remove(target);
}

TEST_F(ConsoleTest, DirListsTheFileAreaAndExitEndsTheSession) {
  touch("B.TXT", "12345");
  touch("A.BAS", "1");
  Console c(terminal_, dir_, "127.0.0.2");
  c.start();
  const std::string out = c.feed("dir\r\n");
  EXPECT_NE(out.find("         1  A.BAS\r\n         5  B.TXT\r\n2 file(s)\r\n"), std::string::npos) << out;
  EXPECT_EQ(c.feed("exit\r\n"), "exit\r\nBye.\r\n");
  EXPECT_TRUE(c.closed());
  EXPECT_EQ(c.feed("help\r"), "");
}

// ---- The console and the file area inside a running qormsim.

// Reads until `until` appears in what came, the peer closed, or five seconds passed.
std::string readUntil(int fd, const std::string& until) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find(until) == std::string::npos) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                             end - std::chrono::steady_clock::now())
                             .count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    char buf[4096];
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, std::size_t(r));
  }
  return got;
}

TEST(QormsimConsole, EachTerminalHasItsConsoleAndFileAreaOnItsOwnAddress) {
  qormsim::SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.start(QORM_BIN_DIR "/qormsim",
                        {"--terminals", "2", "--first", "127.0.0.2", "--ftp-port", "0"}, &error))
      << error;
  ASSERT_GT(sim.telnetPort(), 0);
  ASSERT_GT(sim.ftpPort(), 0);
  // Sample files in each file area.
  EXPECT_TRUE(fs::exists(sim.filesRoot() + "/T2/TICKETS.DAT"));

  // Terminal 2's console: its own status screen, and the kill line deletes from its own area.
  const int t = connectTo("127.0.0.3", sim.telnetPort());
  ASSERT_GE(t, 0);
  EXPECT_NE(readUntil(t, "Q2> ").find("QORMIRA TERMINAL 2"), std::string::npos);
  const std::string kill = "kill \"SETUP.TXT\r";
  ASSERT_EQ(::send(t, kill.data(), kill.size(), 0), ssize_t(kill.size()));
  EXPECT_NE(readUntil(t, "Deleted SETUP.TXT").find("Deleted SETUP.TXT"), std::string::npos);
  EXPECT_FALSE(fs::exists(sim.filesRoot() + "/T2/SETUP.TXT"));
  EXPECT_TRUE(fs::exists(sim.filesRoot() + "/T1/SETUP.TXT"));
  ::close(t);
  bool logged = false;
  for (const std::string& l : sim.log()) logged |= l == "T2 TELNET kill SETUP.TXT";
  EXPECT_TRUE(logged);

  // Its FTP server greets and lets the anonymous user in.
  const int f = connectTo("127.0.0.3", sim.ftpPort());
  ASSERT_GE(f, 0);
  EXPECT_EQ(readUntil(f, "\r\n").substr(0, 4), "220 ");
  const std::string login = "USER anonymous\r\nPASS ftp@example.com\r\n";
  ::send(f, login.data(), login.size(), 0);
  EXPECT_NE(readUntil(f, "230").find("230"), std::string::npos);
  ::close(f);

  // The temporary file areas go with the simulator.
  const std::string root = sim.filesRoot();
  sim.stop();
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace

namespace {

// Whether this process may listen on addr:port right now.
bool canListen(const char* addr, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(std::uint16_t(port));
  inet_pton(AF_INET, addr, &sa.sin_addr);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

qormsim::ServerConfig consoleOnly(const char* first) {
  qormsim::ServerConfig c;
  in_addr a{};
  inet_pton(AF_INET, first, &a);
  c.first = ntohl(a.s_addr);
  c.dataPort = 0;
  c.printPort = 0;
  c.ftpPort = -1;
  return c;
}

TEST(QormsimConsole, TakesPort23WhereItMayElseAFreeOne) {
  // An address no other test uses.
  const char* addr = "127.0.0.77";
  const bool may = canListen(addr, 23);
  {
    qormsim::Server server;
    std::string error;
    ASSERT_TRUE(server.open(consoleOnly(addr), &error)) << error;
    EXPECT_EQ(server.telnetPort() == 23, may);
    EXPECT_GT(server.telnetPort(), 0);
  }
  if (!may) return;  // without the right to bind 23 the fallback was just seen
  // Port 23 taken by someone else: a free port instead, and no failure.
  const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(23);
  inet_pton(AF_INET, addr, &sa.sin_addr);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  qormsim::Server server;
  std::string error;
  ASSERT_TRUE(server.open(consoleOnly(addr), &error)) << error;
  EXPECT_NE(server.telnetPort(), 23);
  EXPECT_GT(server.telnetPort(), 0);
  ::close(blocker);
}

}  // namespace
