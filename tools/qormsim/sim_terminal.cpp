/*
 * Simulates a terminal with four scales that move only when step() is called. Each step moves
 * every scale's raw reading toward a randomly chosen target load. The display string, I/O bytes,
 * field reads and tickets are all computed on demand from that scale state, together with the
 * selection, the keyed entry and a timed message. key() sends keystrokes to the tare, zero, clear
 * and enter handlers, which edit the per-scale zero and tare offsets. A seeded xorshift generator
 * repeats the whole run exactly for the same seed, terminal number and sequence of step and key
 * calls.
 */
#include "tools/qormsim/sim_terminal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qormsim {

namespace {

constexpr int kMessageMs = 3000;
constexpr const char* kScaleNames = "ABCD";

// Only shortens: a string of n characters or fewer comes back unchanged, and padding is left to
// display().
std::string fit(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// A keyed-in number ("120", "12.5"): digits with at most one point.
bool parseEntry(const std::string& s, double* value) {
  // Accepts "12." and ".5" but rejects "." and "1.2.3". A keypad space fails this check, so an
  // entry containing a space never becomes a preset tare.
  if (s.empty()) return false;
  int points = 0, digits = 0;
  for (char c : s) {
    if (c == '.') ++points;
    else if (c >= '0' && c <= '9') ++digits;
    else return false;
  }
  if (points > 1 || digits == 0) return false;
  *value = std::strtod(s.c_str(), nullptr);
  return true;
}

}  // namespace

SimTerminal::SimTerminal(Config config) : config_(std::move(config)) {
  const int n = config_.number;
  char buf[32];
  if (config_.scaleId.empty()) {
    // The modulo keeps the default ID to two digits, so terminal 104 gets "SCALE-04".
    std::snprintf(buf, sizeof buf, "SCALE-%02d", n % 100);
    config_.scaleId = buf;
  }
  if (config_.calibrationDate.empty()) {
    // Terminals pad their text fields; readers trim them.
    std::snprintf(buf, sizeof buf, "2024-03-%02d  ", 1 + n % 28);
    config_.calibrationDate = buf;
  }
  if (config_.softwareId.empty())
    config_.softwareId = (n % 2) ? "QORMR 4.12.07" : "QM-X 3.08.21";
  if (config_.partNumber.empty()) {
    std::snprintf(buf, sizeof buf, "QP-71204-%03d", n % 1000);
    config_.partNumber = buf;
  }
  if (config_.unit.empty()) config_.unit = "kg";
  // step() draws from randomIn(cap / 20, cap * 9 / 10), which needs lo <= hi; with this floor the
  // range is at least 0..9.
  if (config_.capacity < 10) config_.capacity = 10;
  // Must be seeded before the randomIn calls below, because they advance this state.
  rng_ = config_.seed * 2654435761u + std::uint32_t(n) * 40503u + 1u;
  for (std::size_t s = 0; s < scales_.size(); ++s)
    scales_[s].nextChangeMs = randomIn(500, 4000) + std::int64_t(s) * 700;
  nextInputMs_ = randomIn(2000, 6000);
}

std::uint32_t SimTerminal::random() {
  // xorshift32: deterministic per terminal and seed.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return rng_;
}

int SimTerminal::randomIn(int lo, int hi) {
  // Inclusive on both ends and needs hi >= lo; randomIn(2000, 6000) takes random() modulo 4001,
  // giving 2000..6000.
  return lo + int(random() % std::uint32_t(hi - lo + 1));
}

int SimTerminal::gross(int s) const {
  // Rounds before subtracting the zero offset: raw 124.6 with zero 3 gives 125 - 3 = 122.
  return int(std::lround(scales_[s].raw)) - scales_[s].zero;
}

int SimTerminal::shown(int s) const {
  const Scale& sc = scales_[s];
  return sc.net ? gross(s) - sc.tare : gross(s);
}

int SimTerminal::displayValue() const {
  // The sum adds each scale's shown value, so it mixes net and gross readings when only some
  // scales are tared.
  if (selected_ < 4) return shown(selected_);
  int sum = 0;
  for (int s = 0; s < 4; ++s) sum += shown(s);
  return sum;
}

bool SimTerminal::scaleMoving(int s) const {
  // Uses the same 0.5 threshold that step() uses to snap raw to target, so a scale reported still
  // is exactly on its target.
  return std::fabs(scales_[s].target - scales_[s].raw) >= 0.5;
}

bool SimTerminal::motion() const {
  if (selected_ < 4) return scaleMoving(selected_);
  for (int s = 0; s < 4; ++s)
    if (scaleMoving(s)) return true;
  return false;
}

void SimTerminal::step(int ms) {
  // A non-positive ms leaves even the clock untouched.
  if (ms <= 0) return;
  clockMs_ += ms;
  // The clock still advances while frozen, so messages expire and overdue load changes fire on the
  // first step after unfreezing.
  if (frozen_) return;
  const int cap = config_.capacity;
  for (int s = 0; s < 4; ++s) {
    Scale& sc = scales_[s];
    if (clockMs_ >= sc.nextChangeMs) {
      // A load is put on or taken off now and then.
      sc.target = (random() % 5 < 2) ? 0.0 : double(randomIn(cap / 20, cap * 9 / 10) / 5 * 5);
      sc.nextChangeMs = clockMs_ + randomIn(4000, 12000);
    }
    const double diff = sc.target - sc.raw;
    if (std::fabs(diff) < 0.5) {
      sc.raw = sc.target;  // settled: the reading stands still
    } else {
      // The jitter is uniform within plus or minus min(3, 10% of the gap), so it shrinks as the
      // reading approaches its target.
      const double jitter = (double(random() % 2001) / 1000.0 - 1.0) * std::min(3.0, std::fabs(diff) * 0.1);
      // Closes 35% of the gap per 100 ms, capped at the whole gap from 286 ms on. From 0 toward
      // 1000 in a 100 ms step, raw moves about 350 plus jitter.
      sc.raw += diff * std::min(1.0, 0.35 * ms / 100.0) + jitter;
    }
  }
  if (clockMs_ >= nextInputMs_) {
    // Toggles one of the four low input bits at random.
    inputs_ ^= std::uint8_t(1u << (random() % 4));
    nextInputMs_ = clockMs_ + randomIn(2000, 6000);
  }
}

void SimTerminal::placeLoad(int scale, int weight, bool settled) {
  if (scale < 0 || scale > 3) return;
  Scale& sc = scales_[scale];
  sc.target = weight;
  if (settled) sc.raw = weight;
  // Holds the placed load for 60 s of simulated time before a random change may replace it.
  sc.nextChangeMs = clockMs_ + 60000;
}

std::string SimTerminal::ioBytes(bool outputs) const {
  // Both forms return two bytes with the second byte zero; the inputs keep only their low four
  // bits.
  std::uint8_t b = inputs_ & 0x0F;
  if (outputs) {
    // Outputs follow the weights: two set points on scale A, motion, net mode.
    const int cap = config_.capacity;
    const int a = gross(0);
    b = 0;
    // The set points always use scale A's gross, whatever is selected; with capacity 5000 they
    // trip at 1666 and 3333.
    if (a >= cap / 3) b |= 1;
    if (a >= cap * 2 / 3) b |= 2;
    if (motion()) b |= 4;
    if (selected_ < 4 && scales_[selected_].net) b |= 8;
  }
  return std::string{char(b), '\0'};
}

std::string SimTerminal::display() const {
  std::string d;
  display(d);
  return d;
}

void SimTerminal::display(std::string& d) const {
  d.assign(kDisplayLength, '0');
  const int value = displayValue();
  char w[24];
  // Right-aligned in 8 characters, minus sign included; a value that needs more, such as
  // -10000000, fills the field with dashes instead.
  const int wn = std::snprintf(w, sizeof w, "%*d", int(kWeightLength), value);
  if (wn > int(kWeightLength))
    d.replace(kWeightAt, kWeightLength, kWeightLength, '-');
  else
    d.replace(kWeightAt, kWeightLength, w, kWeightLength);
  std::string_view lower;
  char idle[8] = "SCALE A";
  // Priority is the keyed entry first, then a message that has not expired, then the scale name.
  if (!entry_.empty()) {
    lower = entry_;
  } else if (!message_.empty() && clockMs_ < messageUntilMs_) {
    lower = message_;
  } else if (selected_ < 4) {
    idle[6] = kScaleNames[selected_];
    lower = idle;
  } else {
    lower = "SUM A-D";
  }
  lower = lower.substr(0, kLowerLength);
  d.replace(kLowerAt, lower.size(), lower.data(), lower.size());
  // Pads with spaces to 16 characters. Positions no flag writes, such as 31 and 47..50, keep the
  // '0' from the initial fill.
  d.replace(kLowerAt + lower.size(), kLowerLength - lower.size(), kLowerLength - lower.size(), ' ');

  auto flag = [&](std::size_t at, bool lit) { d[at] = lit ? '1' : '0'; };
  const bool net = selected_ < 4 && scales_[selected_].net;
  const bool pt = selected_ < 4 && scales_[selected_].presetTare;
  // Centre of zero needs no motion and a gross of exactly 0; on the sum, all four scales must be
  // at 0.
  bool centre = !motion();
  if (selected_ < 4)
    centre = centre && gross(selected_) == 0;
  else
    for (int s = 0; s < 4; ++s) centre = centre && gross(s) == 0;
  flag(kFlagG, !net);
  flag(kFlagNet, net);
  flag(kFlagPt, pt);
  flag(kFlagLb, config_.unit == "lb");
  flag(kFlagKg, config_.unit == "kg");
  flag(kFlagZero, centre);
  flag(kFlagMotion, motion());
  for (int k = 0; k < 6; ++k) flag(kFlagQor1 + std::size_t(k), config_.number == k + 1);
  // Four internal scales: E stays dark, the sum has its own flag.
  for (int k = 0; k < 5; ++k) flag(kFlagScaleA + std::size_t(k), k < 4 && selected_ == k);
  flag(kFlagSum, selected_ == 4);
  // Multi-interval scale: the interval follows the weight on the shown scale.
  const int cap = config_.capacity;
  const int mag = std::abs(value);
  // Follows the magnitude of the displayed value, which is net when tared, and the sum lights no
  // interval. With capacity 5000: up to 1666 is interval 1, up to 3333 is interval 2, and above
  // that is interval 3.
  const int interval = selected_ == 4 ? 0 : (mag <= cap / 3 ? 1 : (mag <= cap * 2 / 3 ? 2 : 3));
  for (int k = 0; k < 3; ++k) flag(kFlagW1 + std::size_t(k), interval == k + 1);
}

bool SimTerminal::read(std::string_view field, std::string& out) const {
  // A fixed value shadows any field, including the display and weights.
  if (auto it = fixed_.find(field); it != fixed_.end()) {
    out = it->second;
    return true;
  }
  if (field == "bd001") display(out);
  else if (field.size() == 5 && field.substr(0, 2) == "wt" && field.substr(3) == "02" &&
           field[2] >= '1' && field[2] <= '4')
    out = std::to_string(shown(field[2] - '1'));
  else if (field == "bd030") out = ioBytes(false);
  else if (field == "bd031") out = ioBytes(true);
  else if (field == "cs118") out = config_.scaleId;
  else if (field == "cs130") out = config_.calibrationDate;
  else if (field == "qor11") out = config_.softwareId;
  else if (field == "bd005") out = config_.partNumber;
  else if (field == "wt103") out = config_.unit;
  else return false;
  return true;
}

void SimTerminal::release(std::string_view field) {
  if (auto it = fixed_.find(field); it != fixed_.end()) fixed_.erase(it);
}

void SimTerminal::say(std::string text) {
  message_ = fit(std::move(text), kLowerLength);
  // The message lasts 3000 ms of simulated time, so it only expires as step() advances the clock.
  messageUntilMs_ = clockMs_ + kMessageMs;
}

void SimTerminal::typed(char c) {
  // Characters beyond 16 are silently dropped.
  if (entry_.size() < kLowerLength) entry_ += c;
}

void SimTerminal::tare() {
  if (selected_ == 4) {
    say("NO TARE ON SUM");
    return;
  }
  Scale& sc = scales_[selected_];
  double v = 0;
  // A valid entry sets a preset tare even while the scale is moving or empty. lround turns "12.5"
  // into 13.
  if (parseEntry(entry_, &v)) {
    sc.tare = int(std::lround(v));
    sc.presetTare = true;
    sc.net = true;
    entry_.clear();
    say("PT " + std::to_string(sc.tare));
    return;
  }
  // An entry that does not parse is discarded, and the key then acts as a plain tare.
  entry_.clear();
  if (scaleMoving(selected_)) {
    say("MOTION");
  } else if (gross(selected_) <= 0) {
    say("NO TARE");
  } else {
    sc.tare = gross(selected_);
    sc.presetTare = false;
    sc.net = true;
    say("TARE " + std::to_string(sc.tare));
  }
}

void SimTerminal::zero() {
  entry_.clear();
  const int cap = config_.capacity;
  // Every scale is checked before any offset changes, so zeroing the sum is all or nothing.
  int scales[4], n = 0;
  if (selected_ < 4) scales[n++] = selected_;
  else
    for (int s = 0; s < 4; ++s) scales[n++] = s;
  for (int k = 0; k < n; ++k) {
    if (scaleMoving(scales[k])) {
      say("MOTION");
      return;
    }
    // With capacity 5000, zero is refused beyond plus or minus 100.
    if (std::abs(gross(scales[k])) > cap / 50) {
      say("ZERO RANGE");
      return;
    }
  }
  // Adding the current gross to the offset makes that scale's gross read 0 afterwards.
  for (int k = 0; k < n; ++k) scales_[scales[k]].zero += gross(scales[k]);
  say("ZERO");
}

void SimTerminal::clear() {
  // The first C only discards the entry; a second press removes the tare. On the sum it just shows
  // the message.
  if (!entry_.empty()) {
    entry_.clear();
    return;
  }
  if (selected_ < 4) {
    Scale& sc = scales_[selected_];
    sc.tare = 0;
    sc.net = false;
    sc.presetTare = false;
  }
  say("GROSS");
}

void SimTerminal::enter() {
  if (!entry_.empty()) {
    // The entry becomes the ID printed on later tickets until another one is entered.
    lastId_ = entry_;
    entry_.clear();
    say("ID " + lastId_);
    return;
  }
  if (motion()) {
    say("MOTION");
    return;
  }
  printTicket();
  say("PRINTING");
}

void SimTerminal::printTicket() {
  char line[64];
  std::string t;
  const std::string& u = config_.unit;
  std::snprintf(line, sizeof line, "QORMIRA TERMINAL %d\r\n", config_.number);
  t += line;
  t += selected_ < 4 ? std::string("SCALE ") + kScaleNames[selected_] + "\r\n" : "SUM A-D\r\n";
  t += "ID: " + (lastId_.empty() ? std::string("-") : lastId_) + "\r\n";
  if (selected_ < 4 && scales_[selected_].net) {
    const int g = gross(selected_), tr = scales_[selected_].tare;
    std::snprintf(line, sizeof line, "GROSS %10d %s\r\n", g, u.c_str());
    t += line;
    std::snprintf(line, sizeof line, "TARE  %10d %s%s\r\n", tr, u.c_str(),
                  scales_[selected_].presetTare ? " PT" : "");
    t += line;
    std::snprintf(line, sizeof line, "NET   %10d %s\r\n", g - tr, u.c_str());
  } else {
    std::snprintf(line, sizeof line, "GROSS %10d %s\r\n", displayValue(), u.c_str());
  }
  t += line;
  // The number is incremented before printing and shown modulo 10000, so ticket 10000 prints as
  // 0000.
  std::snprintf(line, sizeof line, "TICKET %04d\r\n\r\n", ++ticketNumber_ % 10000);
  t += line;
  // A printer that nobody reads must not grow without end.
  if (tickets_.size() + t.size() <= 65536) tickets_ += t;
}

std::string SimTerminal::takeTickets() {
  std::string t;
  // Swapping hands back the pending output and leaves the buffer empty.
  t.swap(tickets_);
  return t;
}

void SimTerminal::key(int mode, int code) {
  if (mode == 2) {
    // Typed characters: the typing line's mapping, Latin-1 as signed 8-bit codes.
    if (code == 13) return enter();
    if (code == 127) {
      if (!entry_.empty()) entry_.pop_back();
      return;
    }
    if (code == 2) return key(1, kEsc);
    if (code == 5) return key(1, kSelect);
    // Codes -128..-1 are the signed form of bytes 128..255, and the mask turns them back into
    // those bytes.
    if ((code >= 32 && code <= 126) || (code >= -128 && code <= -1))
      typed(char(static_cast<unsigned char>(code & 0xFF)));
    return;
  }
  if (mode != 1) return;
  if ((code >= '0' && code <= '9') || code == '.' || code == ' ') return typed(char(code));
  switch (code) {
    case kF: say("FUNCTION"); break;
    case kEsc: entry_.clear(); say("ESCAPE"); break;
    case kM: say("MEMORY " + std::to_string(displayValue())); break;
    case kT: tare(); break;
    case kSelect:
      entry_.clear();
      // Cycles A, B, C, D, then the sum, then back to A.
      selected_ = (selected_ + 1) % 5;
      say(selected_ < 4 ? std::string("SCALE ") + kScaleNames[selected_] : "SUM A-D");
      break;
    case kC: clear(); break;
    case kZero: zero(); break;
    case kEnter: enter(); break;
    default: break;
  }
}

}  // namespace qormsim
