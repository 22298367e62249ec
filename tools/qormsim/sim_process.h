// Starts a qormsim process for a test or a benchmark and talks to its control port.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qormsim {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts `program` with `args` plus a control port and free data and Telnet ports unless the
  // arguments name them (no FTP server unless they name "--ftp-port"), a free print port too
  // when `freePrintPort`, and waits (bounded) for its ready line.
  bool start(const std::string& program, const std::vector<std::string>& args, std::string* error,
             bool freePrintPort = true);
  void stop();

  int dataPort() const { return dataPort_; }
  int printPort() const { return printPort_; }
  int telnetPort() const { return telnetPort_; }
  int ftpPort() const { return ftpPort_; }
  // Root of the terminals' file areas (terminal N's is filesRoot() + "/TN").
  const std::string& filesRoot() const { return filesRoot_; }

  // One control command; the reply line(s) without the final line break ("OK ...", "ERR ...").
  std::string command(const std::string& line);
  // The simulator's log of requests and keystrokes.
  std::vector<std::string> log();

 private:
  bool readLine(std::string* line, int timeoutMs);

  pid_t pid_ = -1;
  int out_ = -1;
  int control_ = -1;
  int dataPort_ = 0;
  int printPort_ = 0;
  int controlPort_ = 0;
  int telnetPort_ = -1;
  int ftpPort_ = -1;
  std::string filesRoot_;
  std::string buffer_;
};

}  // namespace qormsim
