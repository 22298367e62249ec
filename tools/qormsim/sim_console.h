// The Telnet console of a simulated terminal: a small line shell of its own. It negotiates
// ECHO and SUPPRESS-GO-AHEAD (it echoes), asks for the terminal type and the window size,
// draws a VT100 status screen of its terminal (line drawing, double-size title) and runs a
// few commands, among them `kill "NAME`, which deletes a file of the terminal's file area.
// No sockets here: the server feeds it received bytes and sends what it returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/qormsim/sim_terminal.h"

namespace qormsim {

// Telnet bytes and the options the console knows.
namespace telnet {
inline constexpr std::uint8_t SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254,
                              IAC = 255;
inline constexpr std::uint8_t ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;
inline constexpr std::uint8_t IS = 0, SEND = 1;
}  // namespace telnet

// Longest command line and sub-negotiation kept; what comes beyond is dropped.
inline constexpr std::size_t kConsoleMaxLine = 200;
inline constexpr std::size_t kConsoleMaxSub = 64;

class Console {
 public:
  // `files`: the terminal's file area (a folder); `address`: its address as text.
  Console(const SimTerminal& terminal, std::string files, std::string address);

  // The first bytes to send: the negotiation, the status screen and the prompt.
  std::string start();
  // Takes received bytes, returns the answer (echo, negotiation replies, command output).
  std::string feed(std::string_view bytes);

  bool closed() const { return closed_; }  // the user logged out
  const std::string& termType() const { return termType_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Commands run so far, for the simulator's log ("kill NAME", "status", ...); taken empties it.
  std::string takeLog();

  // The VT100 status screen of the terminal (exposed for the tests).
  std::string statusScreen() const;

  // Deletes one file of a file area; the reply line. Names that could leave the folder
  // (a slash, "." and "..") or hold control bytes are refused.
  static std::string killFile(const std::string& folder, const std::string& name);

 private:
  enum class In {
    Data,
    Iac,
    Option,
    Sub,
    SubIac,
    AfterCr
  };
  void option(std::uint8_t verb, std::uint8_t opt, std::string& out);
  void subnegotiation(std::string& out);
  void dataByte(std::uint8_t c, std::string& out);
  void runLine(std::string& out);
  std::string prompt() const;

  const SimTerminal& terminal_;
  std::string files_;
  std::string address_;
  In in_ = In::Data;
  std::uint8_t verb_ = 0;
  std::string sub_;
  bool subOverflow_ = false;
  std::string line_;
  std::string termType_;
  int columns_ = 80;
  int rows_ = 24;
  bool closed_ = false;
  bool askedType_ = false;
  std::string log_;
};

}  // namespace qormsim
