// One simulated Qormira terminal: four internal scales whose loads drift and settle, the
// keypad, the discrete I/O, the identification fields and the print output. No sockets and no
// clock of its own: the server moves it on with step() so that tests can drive it exactly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qormsim {

// Positions (0-based) inside the 51-character display field.
inline constexpr std::size_t kDisplayLength = 51;
inline constexpr std::size_t kWeightAt = 0, kWeightLength = 8;
inline constexpr std::size_t kLowerAt = 8, kLowerLength = 16;
// The panel reads the identification fields (software ID among them) 16 characters long.
inline constexpr std::size_t kIdentLength = 16;
inline constexpr std::size_t kFlagG = 24, kFlagNet = 25, kFlagPt = 26, kFlagLb = 27,
                             kFlagKg = 28, kFlagZero = 29, kFlagMotion = 30;
inline constexpr std::size_t kFlagQor1 = 32;    // 32..37: terminal 1..6
inline constexpr std::size_t kFlagScaleA = 38;  // 38..42: scale A..E
inline constexpr std::size_t kFlagSum = 43;
inline constexpr std::size_t kFlagW1 = 44;      // 44..46: weight interval 1..3

// Keypad key codes (mode 1); digits, point and space send their characters.
enum Key : int { kF = 1, kEsc = 2, kM = 3, kT = 4, kSelect = 5, kC = 6, kZero = 7, kEnter = 8 };

class SimTerminal {
 public:
  struct Config {
    int number = 1;  // position of the terminal, 1-based (its "Qor" annunciator)
    std::string unit = "kg";
    std::string scaleId, calibrationDate, softwareId, partNumber;  // empty: defaults
    int capacity = 5000;
    std::uint32_t seed = 1;
  };

  explicit SimTerminal(Config config);

  // Moves simulated time on: loads change now and then, weights drift and settle, inputs
  // change, outputs follow the weights. With `frozen` set nothing moves but the clock.
  void step(int ms);
  void setFrozen(bool frozen) { frozen_ = frozen; }

  // A keystroke as the library delivers it: mode 1 keypad code, mode 2 typed character.
  void key(int mode, int code);

  // The value of a field, false for a field the terminal does not have.
  bool read(std::string_view field, std::string& out) const;
  // A fixed value replaces the live one until it is released; a fixed unknown name becomes a
  // readable field.
  void fix(std::string_view field, std::string value) { fixed_[std::string(field)] = std::move(value); }
  void release(std::string_view field);

  // Puts a load on scale 0..3 (A..D); settled at once when `settled`.
  void placeLoad(int scale, int weight, bool settled);

  std::string display() const;
  void display(std::string& out) const;  // into a caller's buffer, no allocation once it has room
  std::string ioBytes(bool outputs) const;

  // Print output waiting to go to the print port.
  bool hasTicket() const { return !tickets_.empty(); }
  std::string takeTickets();
  void printTicket();

  const Config& config() const { return config_; }
  int selected() const { return selected_; }  // 0..3 scales A..D, 4 the sum
  bool motion() const;

 private:
  struct Scale {
    double raw = 0;     // load on the platform, in display units
    double target = 0;  // where the load is heading
    int zero = 0;       // zero offset
    int tare = 0;
    bool net = false;
    bool presetTare = false;
    std::int64_t nextChangeMs = 0;
  };

  int gross(int s) const;
  int shown(int s) const;  // net or gross as the scale shows it
  int displayValue() const;
  bool scaleMoving(int s) const;
  void say(std::string text);
  void typed(char c);
  void tare();
  void zero();
  void clear();
  void enter();
  std::uint32_t random();
  int randomIn(int lo, int hi);

  Config config_;
  std::array<Scale, 4> scales_{};
  int selected_ = 0;
  bool frozen_ = false;
  std::int64_t clockMs_ = 0;
  std::string entry_;
  std::string message_;
  std::int64_t messageUntilMs_ = 0;
  std::string lastId_;
  int ticketNumber_ = 0;
  std::string tickets_;
  std::uint8_t inputs_ = 0;
  std::int64_t nextInputMs_ = 0;
  std::uint32_t rng_;
  std::map<std::string, std::string, std::less<>> fixed_;
};

}  // namespace qormsim
