/*
 * Turns a simulated terminal's Telnet session into a line shell without touching sockets. feed()
 * runs the received bytes through a Telnet state machine (in_), answers option requests, collects
 * sub-negotiations for the terminal type and window size, and passes plain bytes to dataByte().
 * dataByte() edits and echoes the command line and, at CR or LF, hands it to runLine(). The status
 * screen is built from the terminal model's display and fields each time it is drawn, so it always
 * shows the current state. Commands that ran pile up in log_ until the server takes them with
 * takeLog().
 */
#include "tools/qormsim/sim_console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qormsim {

namespace {

using namespace telnet;

// A received terminal type is cut to this many printable characters.
constexpr std::size_t kMaxTermType = 40;
constexpr const char* kEscape = "\x1b";

// Drops blanks and tabs at both ends; other whitespace is kept.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// ASCII letters only, so command words compare without regard to case.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// VT100 cursor position, 1-based: at(4, 3) gives ESC [ 4 ; 3 H.
std::string at(int row, int col) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, col);
  return buf;
}

std::string iac(std::uint8_t verb, std::uint8_t opt) {
  return std::string{char(IAC), char(verb), char(opt)};
}

// Eight dashes stand in for a field the model cannot read, so the box row is never empty.
std::string field(const SimTerminal& t, const char* name) {
  std::string v;
  return t.read(name, v) ? trim(v) : std::string("--------");
}

}  // namespace

Console::Console(const SimTerminal& terminal, std::string files, std::string address)
    : terminal_(terminal), files_(std::move(files)), address_(std::move(address)) {}

// Negotiation first, so the client knows the echo rule before the first prompt. The screen drawn
// here shows the default 80 x 24 and an unknown type until the sub-negotiations arrive.
std::string Console::start() {
  // The console echoes and needs no go-ahead; it asks for the terminal type and window size.
  std::string out = iac(WILL, ECHO) + iac(WILL, SGA) + iac(DO, TTYPE) + iac(DO, NAWS);
  out += statusScreen();
  out += prompt();
  return out;
}

// For example "Q3> " for terminal 3.
std::string Console::prompt() const {
  return "Q" + std::to_string(terminal_.config().number) + "> ";
}

// Swapping with an empty string hands over the text and leaves log_ empty for the next round.
std::string Console::takeLog() {
  std::string s;
  s.swap(log_);
  return s;
}

// The weight, lower display line and flags come from fixed offsets of the model's display text
// (kWeightAt, kLowerAt, kFlagNet, kFlagMotion); a flag counts as set only when its byte is '1'.
std::string Console::statusScreen() const {
  const SimTerminal& t = terminal_;
  std::string display;
  t.display(display);
  const std::string weight = trim(display.substr(kWeightAt, kWeightLength));
  const std::string lowerLine = display.substr(kLowerAt, kLowerLength);
  const bool net = display[kFlagNet] == '1';
  const bool motion = display[kFlagMotion] == '1';
  const std::string title = "QORMIRA TERMINAL " + std::to_string(t.config().number);

  // Attributes off, cursor home, screen cleared, so each redraw starts from a blank screen.
  std::string s = std::string(kEscape) + "[0m" + kEscape + "[H" + kEscape + "[2J";
  // Double-height title: the same text on two rows, top half then bottom half.
  s += at(1, 1) + kEscape + "#3" + kEscape + "[1m" + title + kEscape + "[0m";
  s += at(2, 1) + kEscape + "#4" + kEscape + "[1m" + title + kEscape + "[0m";

  // A box in the line-drawing set (G0 switched to it, then back to ASCII).
  constexpr int kLeft = 3, kWidth = 60, kTop = 4;
  // The Scale row shows A to D for selected scales 0 to 3 and S for any other value.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Address", address_},
      {"Software ID", field(t, "qor11")},
      {"Scale ID", field(t, "cs118")},
      {"Part number", field(t, "bd005")},
      {"Calibrated", field(t, "cs130")},
      {"Scale", std::string(1, t.selected() < 4 ? char('A' + t.selected()) : 'S')},
      {"Display", lowerLine},
      {"Session", (termType_.empty() ? std::string("unknown") : termType_) + ", " +
                      std::to_string(columns_) + " x " + std::to_string(rows_)},
  };
  // In the DEC line-drawing set 'q' is a horizontal line, 'l', 'k', 'm', 'j' the corners and 'x'
  // the vertical side; the inner width is kWidth - 2 = 58 columns.
  const std::string bar(std::size_t(kWidth - 2), 'q');
  s += at(kTop, kLeft) + kEscape + "(0" + "l" + bar + "k" + kEscape + "(B";
  int row = kTop + 1;
  for (const auto& [name, value] : rows) {
    // The label is padded to 14 columns, then the row is cut or padded to exactly 58 so the right
    // side lines up: " Address" plus 7 blanks puts the value at column 16 of the row.
    std::string text = " " + name + std::string(std::size_t(14 - int(name.size())), ' ') + value;
    if (text.size() > std::size_t(kWidth - 2)) text.resize(std::size_t(kWidth - 2));
    text += std::string(std::size_t(kWidth - 2) - text.size(), ' ');
    s += at(row, kLeft) + kEscape + "(0x" + kEscape + "(B" + text + kEscape + "(0x" + kEscape + "(B";
    ++row;
  }
  s += at(row, kLeft) + kEscape + "(0" + "m" + bar + "j" + kEscape + "(B";
  row += 2;
  // The weight in double width, reverse while the scale moves.
  s += at(row, 1) + kEscape + "#6" + (motion ? std::string(kEscape) + "[7m" : "") + " " + weight + " " +
       t.config().unit + (net ? " NET" : " G") + kEscape + "[0m";
  row += 2;
  s += at(row, 1) + "Commands: status, dir, kill \"NAME, help, exit";
  s += at(row + 2, 1);
  return s;
}

// Bytes are taken one at a time across calls, so an IAC sequence split between two reads still
// parses; once closed_ is set, the rest of the input is ignored.
std::string Console::feed(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    if (closed_) break;
    const auto c = std::uint8_t(ch);
    switch (in_) {
      // Only a LF or NUL right after CR is swallowed, so CR LF and CR NUL end one line; any other
      // byte falls through and is handled as data.
      case In::AfterCr:
        in_ = In::Data;
        if (c == '\n' || c == 0) break;  // CR LF and CR NUL end one line
        [[fallthrough]];
      case In::Data:
        if (c == IAC)
          in_ = In::Iac;
        else
          dataByte(c, out);
        break;
      case In::Iac:
        // IAC IAC is the escaped data byte 255.
        if (c == IAC) {
          in_ = In::Data;
          dataByte(c, out);
        } else if (c == WILL || c == WONT || c == DO || c == DONT) {
          verb_ = c;
          in_ = In::Option;
        } else if (c == SB) {
          sub_.clear();
          subOverflow_ = false;
          in_ = In::Sub;
        } else {
          in_ = In::Data;  // NOP, GA, AYT ...: nothing to do
        }
        break;
      case In::Option:
        option(verb_, c, out);
        in_ = In::Data;
        break;
      // Bytes past kConsoleMaxSub are not stored, and the overflow flag makes the whole
      // sub-negotiation be ignored at SE.
      case In::Sub:
        if (c == IAC)
          in_ = In::SubIac;
        else if (sub_.size() < kConsoleMaxSub)
          sub_ += char(c);
        else
          subOverflow_ = true;
        break;
      // IAC SE ends the sub-negotiation, IAC IAC adds a literal 255, and any other byte after IAC
      // is dropped while collecting goes on.
      case In::SubIac:
        if (c == SE) {
          in_ = In::Data;
          if (!subOverflow_) subnegotiation(out);
        } else {
          if (c == IAC) {
            if (sub_.size() < kConsoleMaxSub)
              sub_ += char(c);
            else
              subOverflow_ = true;
          }
          in_ = In::Sub;
        }
        break;
    }
  }
  return out;
}

// DO ECHO and DO SGA get no reply because WILL was already sent; answering again would start a
// negotiation loop. WILL NAWS is accepted silently since DO NAWS was sent at the start; other
// WILLs are refused with DONT, and WONT needs no answer.
void Console::option(std::uint8_t verb, std::uint8_t opt, std::string& out) {
  switch (verb) {
    case DO:
      // ECHO and SGA were offered at the start: a DO only agrees. Anything else is refused.
      if (opt != ECHO && opt != SGA) out += iac(WONT, opt);
      break;
    case DONT:
      break;  // nothing else was offered; echo stays on, as a line shell needs it
    case WILL:
      if (opt == TTYPE) {
        // The SEND request goes out once, even if the client repeats WILL TTYPE.
        if (!askedType_) {
          askedType_ = true;
          out += std::string{char(IAC), char(SB), char(TTYPE), char(SEND), char(IAC), char(SE)};
        }
      } else if (opt == SGA) {
        out += iac(DO, SGA);
      } else if (opt != NAWS) {
        out += iac(DONT, opt);
      }
      break;
    default:  // WONT
      break;
  }
}

// sub_ starts with the option byte. For NAWS it must hold 5 bytes, with width and height each
// big-endian: bytes 0 80 0 24 give 80 x 24.
void Console::subnegotiation(std::string& out) {
  if (sub_.empty()) return;
  const auto opt = std::uint8_t(sub_[0]);
  if (opt == TTYPE && sub_.size() >= 2 && std::uint8_t(sub_[1]) == IS) {
    std::string name;
    for (std::size_t i = 2; i < sub_.size() && name.size() < kMaxTermType; ++i) {
      const char c = sub_[i];
      if (c > ' ' && c < 127) name += c;
    }
    const bool first = termType_.empty();
    termType_ = name;
    // The screen drawn at the start did not know the type yet: draw it again, line kept.
    if (first && !termType_.empty()) out += statusScreen() + prompt() + line_;
  } else if (opt == NAWS && sub_.size() == 5) {
    const int w = std::uint8_t(sub_[1]) * 256 + std::uint8_t(sub_[2]);
    const int h = std::uint8_t(sub_[3]) * 256 + std::uint8_t(sub_[4]);
    // Zero means "unknown"; the rest is shown, so keep it to a sane range.
    if (w > 0) columns_ = std::min(w, 999);
    if (h > 0) rows_ = std::min(h, 999);
  }
}

// Both CR and bare LF end a line. Backspace and DEL remove one character, with "\b \b" erasing it
// on screen. Printable ASCII and bytes from 0xA0 up are stored; other control bytes are dropped.
void Console::dataByte(std::uint8_t c, std::string& out) {
  if (c == '\r' || c == '\n') {
    if (c == '\r') in_ = In::AfterCr;
    out += "\r\n";
    runLine(out);
    line_.clear();
    // After exit no prompt is sent, so "Bye." is the last line.
    if (!closed_) out += prompt();
  } else if (c == 8 || c == 127) {
    if (!line_.empty()) {
      line_.pop_back();
      out += "\b \b";
    }
  } else if (c == 3) {  // Ctrl-C drops the line
    line_.clear();
    out += "^C\r\n" + prompt();
  } else if ((c >= ' ' && c < 127) || c >= 0xA0) {
    // A full line rings the bell and keeps what was typed.
    if (line_.size() >= kConsoleMaxLine) {
      out += '\a';
      return;
    }
    line_ += char(c);
    out += char(c);
    // An echoed 255 must be doubled, or the client would read it as the start of a command.
    if (c == IAC) out += char(IAC);
  }
}

// The first word, lowercased, picks the command and the trimmed rest is its argument. A blank line
// only gets a new prompt and is not logged; log_ entries are separated by newlines.
void Console::runLine(std::string& out) {
  const std::string line = trim(line_);
  if (line.empty()) return;
  const std::size_t sp = line.find(' ');
  const std::string verb = lower(line.substr(0, sp));
  const std::string rest = sp == std::string::npos ? std::string() : trim(line.substr(sp + 1));
  log_ += (log_.empty() ? "" : "\n") + verb;
  if (verb == "help" || verb == "?") {
    out +=
        "status       the terminal's status screen\r\n"
        "dir          the files of the terminal\r\n"
        "kill \"NAME   deletes the file NAME\r\n"
        "exit         ends the session\r\n";
  } else if (verb == "status") {
    out += statusScreen();
  } else if (verb == "dir" || verb == "files") {
    std::vector<std::pair<std::string, std::uintmax_t>> list;
    std::error_code ec;
    // Only regular files are listed, sorted by name, with the size right-aligned in 10 columns. A
    // folder that cannot be read gives an empty list and "0 file(s)".
    for (const auto& e : std::filesystem::directory_iterator(files_, ec)) {
      std::error_code sec;
      if (e.is_regular_file(sec)) list.emplace_back(e.path().filename().string(), e.file_size(sec));
    }
    std::sort(list.begin(), list.end());
    for (const auto& [name, size] : list) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%10ju  ", size);
      out += buf + name + "\r\n";
    }
    out += std::to_string(list.size()) + " file(s)\r\n";
  } else if (verb == "kill") {
    // The terminal's own syntax: kill "NAME, the closing quote optional.
    std::string name = rest;
    // The name runs up to the next quote: kill "SCALE A.CFG and kill "SCALE A.CFG" both name SCALE
    // A.CFG; without a leading quote the whole rest is the name.
    if (!name.empty() && name.front() == '"') {
      name.erase(0, 1);
      if (const std::size_t q = name.find('"'); q != std::string::npos) name.resize(q);
    }
    log_ += " " + name;
    out += killFile(files_, name) + "\r\n";
  } else if (verb == "exit" || verb == "logout" || verb == "quit") {
    out += "Bye.\r\n";
    closed_ = true;
  } else {
    out += "Unknown command: " + verb + "\r\n";
  }
}

// Refuses empty names, "." and "..", names over 255 bytes, and any slash or control byte, so the
// name stays one entry of the folder. Any unlink failure other than ENOENT, such as a folder,
// gives "Cannot delete".
std::string Console::killFile(const std::string& folder, const std::string& name) {
  bool bad = name.empty() || name == "." || name == ".." || name.size() > 255;
  for (char c : name)
    if (c == '/' || std::uint8_t(c) < ' ' || c == 127) bad = true;
  if (bad) return "Invalid file name";
  // unlink removes a link planted at the name, never what it points to.
  if (::unlink((folder + "/" + name).c_str()) == 0) return "Deleted " + name;
  if (errno == ENOENT) return "File not found: " + name;
  return "Cannot delete " + name;
}

}  // namespace qormsim
