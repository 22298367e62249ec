// The network side of qormsim: every terminal listens on its own loopback address on the
// data port (the terminal-access protocol), on the print port (tickets and heartbeat), on the
// Telnet port (its console) and on the FTP port (its file area, served by a pyftpdlib helper
// process that takes over the listening sockets); one control port on 127.0.0.1 lets tests
// script the terminals. One thread, one poll loop.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/qormsim/sim_console.h"
#include "tools/qormsim/sim_terminal.h"

namespace qormsim {

inline constexpr int kPreferred = -2;

struct ServerConfig {
  int terminals = 1;
  std::uint32_t first = 0x7F000002;  // 127.0.0.2, host order
  int dataPort = 0;                  // 0: any free port, the same on every address
  int printPort = 1749;
  int controlPort = -1;              // -1: no control port; 0: any free port
  // Console and file area: kPreferred takes the standard port where it may be bound, else a
  // free one; -1: none; 0: any free port; else exactly that port.
  int telnetPort = kPreferred;
  int ftpPort = kPreferred;
  std::string files;      // root of the file areas; empty: a temporary folder
  std::string ftpHelper;  // the FTP helper script; empty: beside the program
  std::string unit = "kg";
  std::string softwareId;            // empty: each terminal's default
  std::string heartbeat = "*HEARTBEAT*";
  int heartbeatMs = 5000;            // 0: no heartbeat
  int printMs = 30000;               // 0: no timed tickets
  int stepMs = 100;
  std::uint32_t seed = 1;
  bool frozen = false;
  std::string logFile;
};

// Parses the value syntax of the control port: \\, \n, \r, \t, \s (blank) and \xHH escapes.
bool unescape(const std::string& in, std::string* out);
std::string escape(const std::string& in);

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool open(const ServerConfig& config, std::string* error);
  int dataPort() const { return dataPort_; }
  int printPort() const { return printPort_; }
  int controlPort() const { return controlPort_; }
  int telnetPort() const { return telnetPort_; }  // -1 when there is no console
  int ftpPort() const { return ftpPort_; }        // -1 when there is no file server
  const std::string& filesRoot() const { return filesRoot_; }
  // The file area of terminal 1..N.
  std::string filesOf(int terminal) const;

  // Serves until a "quit" on the control port or a call of requestStop().
  void run();
  static void requestStop();
  // SIGINT and SIGTERM end run() (and so clean up) instead of the process; run() installs
  // this itself, a caller may do it earlier so that a signal during open() is not lost.
  static void catchSignals();

 private:
  struct Reply {
    std::int64_t due = 0;
    std::string bytes;
    bool close = false;
  };
  struct DataConn {
    int fd = -1;
    std::string in;
    std::string out;
    std::deque<Reply> pending;
  };
  struct PrintConn {
    int fd = -1;
    std::string out;
  };
  struct ConsoleConn {
    int fd = -1;
    std::string out;
    std::unique_ptr<Console> console;
  };
  struct ControlConn {
    int fd = -1;
    std::string in;
    std::string out;
  };
  struct Injection {
    std::string kind;  // unknown, fail, garbage, long, huge, stale, drop, silent, delay
    int delayMs = 0;
    int count = -1;    // applications left; -1 for ever
  };
  struct Term {
    std::unique_ptr<SimTerminal> model;
    in_addr addr{};
    int dataFd = -1;
    int printFd = -1;
    int telnetFd = -1;
    int ftpFd = -1;
    bool stopped = false;
    bool hung = false;
    std::vector<DataConn> data;
    std::vector<PrintConn> print;
    std::vector<ConsoleConn> consoles;
    std::vector<std::pair<std::string, Injection>> inject;
    std::string heartbeat;
    std::int64_t nextHeartbeatMs = 0;
    std::int64_t nextPrintMs = 0;
  };
  enum class Slot {
    ControlListen,
    Control,
    DataListen,
    PrintListen,
    Data,
    Print,
    TelnetListen,
    Console
  };
  struct Ref {
    Slot slot;
    int term;
    int conn;
  };

  bool bindPorts(int requested, int Term::*slot, int* chosen, std::string* error);
  bool bindPreferred(int requested, int standard, int Term::*slot, int* chosen, std::string* error);
  bool makeFileAreas(std::string* error);
  bool startFtpHelper(std::string* error);
  void acceptConsole(int term);
  void readConsole(int term, ConsoleConn& c);
  bool listenTerm(Term& t, std::string* error);
  void closeTerm(Term& t);
  void readData(int term, DataConn& c);
  void handleFrame(int term, DataConn& c, const std::uint8_t* frame, std::size_t length);
  void queueReply(DataConn& c, Reply r);
  void flush(int& fd, std::string& out);
  void broadcast(Term& t, const std::string& bytes);
  void readControl(ControlConn& c);
  std::string command(const std::string& line);
  Injection* injection(Term& t, const std::string& field);
  void log(std::string line);
  void tick(std::int64_t now);

  ServerConfig config_;
  std::vector<Term> terms_;
  int controlFd_ = -1;
  std::vector<ControlConn> control_;
  int dataPort_ = 0;
  int printPort_ = 0;
  int controlPort_ = 0;
  int telnetPort_ = -1;
  int ftpPort_ = -1;
  std::string filesRoot_;
  bool ownFilesRoot_ = false;
  pid_t ftpPid_ = -1;
  bool quit_ = false;
  std::int64_t lastStepMs_ = 0;
  std::deque<std::string> log_;
  std::string value_;
  std::FILE* logFile_ = nullptr;
};

}  // namespace qormsim
