/*
 * Checks the simulated weighing terminal directly, without a network. Most cases build a frozen
 * terminal, place a load on a scale, press keys with key(mode, code) and compare the 51-character
 * display: an 8-character weight, a 16-character lower line, then flag characters at fixed
 * positions. The cases that need motion, expiring messages or changing inputs use an unfrozen
 * terminal and advance it with step in milliseconds. Other cases cover printed tickets, field
 * reads through read, overrides through fix and release, and the input and output fields bd030 and
 * bd031.
 */
#include "tools/qormsim/sim_terminal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using qormsim::SimTerminal;

namespace {

// Positions of the 22 annunciator flags, 1-based as readers of the display field count them.
const std::vector<int> kFlagPositions = {25, 26, 27, 28, 29, 30, 31, 33, 34, 35, 36,
                                         37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};

// Returned by value, so each case gets its own terminal with the given number and unit.
SimTerminal frozen(int number, const std::string& unit = "kg") {
  SimTerminal::Config c;
  c.number = number;
  c.unit = unit;
  SimTerminal t(c);
  t.setFrozen(true);
  return t;
}

// The weight is the first 8 characters and the lower line the next 16; pad16 expects text of at
// most 16 characters.
std::string weightOf(const std::string& d) { return d.substr(0, 8); }
std::string lowerOf(const std::string& d) { return d.substr(8, 16); }
std::string pad16(const std::string& s) { return s + std::string(16 - s.size(), ' '); }

// Flag position p is index p - 1, so position 25 is d[24]; only a '1' counts as lit.
std::set<int> litFlags(const std::string& d) {
  std::set<int> lit;
  for (int p : kFlagPositions)
    if (d[std::size_t(p - 1)] == '1') lit.insert(p);
  return lit;
}

// Every key in the list is sent with the same mode, mode 1 unless one is given.
void press(SimTerminal& t, std::initializer_list<int> keys, int mode = 1) {
  for (int k : keys) t.key(mode, k);
}

}  // namespace

// One display case: the terminal number and unit, a load placed settled on scale 0, keys as (mode,
// code) pairs, and the expected weight, lower line and set of lit flags.
struct LayoutCase {
  const char* name;
  int number;
  const char* unit;
  int load;
  std::vector<std::pair<int, int>> keys;  // mode, code
  const char* weight;
  const char* lower;
  std::set<int> lit;
};

TEST(SimTerminalDisplay, FieldsStandAtTheirPositions) {
  using qormsim::kT;
  using qormsim::kSelect;
  // Each case differs from the first in a few flags, which ties them to what the case name
  // changes; for example kg lights 29 where lb lights 28. In the preset tare case the keys 1, 5, 0
  // and then T give 1000 - 150 = 850 net, with PT 150 below; four Selects go from A through B, C
  // and D to the sum.
  const std::vector<LayoutCase> cases = {
      {"empty scale, terminal 1", 1, "kg", 0, {}, "       0", "SCALE A", {25, 29, 30, 33, 39, 45}},
      {"pound unit", 1, "lb", 0, {}, "       0", "SCALE A", {25, 28, 30, 33, 39, 45}},
      {"second interval, terminal 2", 2, "kg", 2000, {}, "    2000", "SCALE A", {25, 29, 34, 39, 46}},
      {"third interval, terminal 6", 6, "kg", 4000, {}, "    4000", "SCALE A", {25, 29, 38, 39, 47}},
      {"tare switches to net", 1, "kg", 1200, {{1, kT}}, "       0", "TARE 1200", {26, 29, 33, 39, 45}},
      {"preset tare", 1, "kg", 1000, {{1, '1'}, {1, '5'}, {1, '0'}, {1, kT}}, "     850", "PT 150",
       {26, 27, 29, 33, 39, 45}},
      {"select scale B", 3, "kg", 0, {{1, kSelect}}, "       0", "SCALE B", {25, 29, 30, 35, 40, 45}},
      {"sum of the scales", 3, "kg", 300, {{1, kSelect}, {1, kSelect}, {1, kSelect}, {1, kSelect}},
       "     300", "SUM A-D", {25, 29, 35, 44}},
      {"terminal 7 lights no terminal flag", 7, "kg", 0, {}, "       0", "SCALE A", {25, 29, 30, 39, 45}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimTerminal t = frozen(c.number, c.unit);
    // Passing true makes the placed load show at once, with no steps needed.
    t.placeLoad(0, c.load, true);
    for (auto [mode, code] : c.keys) t.key(mode, code);
    const std::string d = t.display();
    ASSERT_EQ(d.size(), 51u);
    EXPECT_EQ(weightOf(d), c.weight);
    EXPECT_EQ(lowerOf(d), pad16(c.lower));
    EXPECT_EQ(litFlags(d), c.lit);
    // Positions 32 and 48 to 51 are never lit in any of these layouts.
    for (int unused : {32, 48, 49, 50, 51}) EXPECT_NE(d[std::size_t(unused - 1)], '1') << unused;
    std::string viaRead;
    // Reading field bd001 gives the same 51 characters as display().
    ASSERT_TRUE(t.read("bd001", viaRead));
    EXPECT_EQ(viaRead, d);
  }
}

TEST(SimTerminalDisplay, MotionLightsTheTildeUntilTheWeightSettles) {
  SimTerminal::Config c;
  SimTerminal t(c);
  // Placed unsettled, the load shows motion after one 100 ms step: index 30, flag position 31,
  // holds '1'. The loop then steps until motion ends, for at most 20 seconds.
  t.placeLoad(0, 3000, false);
  t.step(100);
  EXPECT_EQ(t.display()[30], '1');
  int ms = 0;
  while (t.motion() && ms < 20000) {
    t.step(100);
    ms += 100;
  }
  EXPECT_FALSE(t.motion()) << "no settling within 20 s";
  const std::string d = t.display();
  EXPECT_EQ(d[30], '0');
  EXPECT_EQ(weightOf(d), "    3000");
  // Settled means standing still: further steps leave the reading as it is.
  t.step(500);
  EXPECT_EQ(t.display(), d);
}

// One key case, run on frozen terminal 1: a settled load, the keys, and the expected weight and
// lower line.
struct KeyCase {
  const char* name;
  int load;
  std::vector<std::pair<int, int>> keys;
  const char* weight;
  const char* lower;
};

TEST(SimTerminalKeys, KeysActLikeTheTerminalsKeypad) {
  using namespace qormsim;
  // Mode 1 takes keypad codes, mode 2 typed character codes (2, 5, 13 and 127 act as Esc, Select,
  // Enter and backspace), and mode 3 is ignored. A negative code is a Latin-1 byte: -23 + 256 =
  // 233 = 0xE9. Zero takes 60 but refuses 500, and the seventeenth digit of an entry is dropped.
  const std::vector<KeyCase> cases = {
      {"digits and point go to the lower display", 0, {{1, '7'}, {1, '.'}, {1, '5'}, {1, ' '}, {1, '1'}},
       "       0", "7.5 1"},
      {"typed characters, Latin-1 as negative codes", 0, {{2, 'A'}, {2, -23}, {2, '/'}}, "       0",
       "A\xE9/"},
      {"typed backspace removes one", 0, {{2, 'A'}, {2, 'B'}, {2, 127}}, "       0", "A"},
      {"C clears the entry", 0, {{1, '4'}, {1, kC}}, "       0", "SCALE A"},
      {"Esc clears and says so", 0, {{1, '4'}, {1, kEsc}}, "       0", "ESCAPE"},
      {"typed Esc code", 0, {{2, 2}}, "       0", "ESCAPE"},
      {"F", 0, {{1, kF}}, "       0", "FUNCTION"},
      {"M shows the weight", 1200, {{1, kM}}, "    1200", "MEMORY 1200"},
      {"Select goes to the next scale", 0, {{1, kSelect}}, "       0", "SCALE B"},
      {"typed Select code", 0, {{2, 5}}, "       0", "SCALE B"},
      {"Zero inside the range", 60, {{1, kZero}}, "       0", "ZERO"},
      {"Zero outside the range", 500, {{1, kZero}}, "     500", "ZERO RANGE"},
      {"C after a tare goes back to gross", 700, {{1, kT}, {1, kC}}, "     700", "GROSS"},
      {"no tare on an empty scale", 0, {{1, kT}}, "       0", "NO TARE"},
      {"Enter accepts the entry", 700, {{1, '4'}, {1, '2'}, {1, kEnter}}, "     700", "ID 42"},
      {"typed Enter", 700, {{2, '9'}, {2, 13}}, "     700", "ID 9"},
      {"the entry stops at sixteen characters", 0,
       {{1, '1'}, {1, '2'}, {1, '3'}, {1, '4'}, {1, '5'}, {1, '6'}, {1, '7'}, {1, '8'}, {1, '9'},
        {1, '0'}, {1, '1'}, {1, '2'}, {1, '3'}, {1, '4'}, {1, '5'}, {1, '6'}, {1, '7'}},
       "       0", "1234567890123456"},
      {"unknown codes do nothing", 0, {{1, 99}, {2, 200}, {3, '1'}}, "       0", "SCALE A"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimTerminal t = frozen(1);
    t.placeLoad(0, c.load, true);
    for (auto [mode, code] : c.keys) t.key(mode, code);
    const std::string d = t.display();
    EXPECT_EQ(weightOf(d), c.weight);
    EXPECT_EQ(lowerOf(d), pad16(c.lower));
  }
}

// While the unsettled load still moves, tare is refused with MOTION and index 25, the net flag at
// position 26, stays '0'. After 3100 ms the message has gone and the scale name shows again.
TEST(SimTerminalKeys, TareRefusedInMotionAndMessagesExpire) {
  SimTerminal::Config c;
  SimTerminal t(c);
  t.placeLoad(0, 3000, false);
  t.step(100);
  t.key(1, qormsim::kT);
  EXPECT_EQ(lowerOf(t.display()), pad16("MOTION"));
  EXPECT_EQ(t.display()[25], '0') << "net must stay off";
  t.step(3100);
  EXPECT_EQ(lowerOf(t.display()), pad16("SCALE A"));
}

TEST(SimTerminalPrint, EnterOnASettledWeightPrintsATicket) {
  SimTerminal t = frozen(2);
  t.placeLoad(0, 1500, true);
  // 7 then Enter sets the ID, T tares all 1500, and Enter on the settled weight prints a ticket:
  // gross 1500, tare 1500, net 0, numbered 0001 as the first ticket; takeTickets then empties the
  // queue.
  press(t, {'7', qormsim::kEnter, qormsim::kT, qormsim::kEnter});
  ASSERT_TRUE(t.hasTicket());
  const std::string ticket = t.takeTickets();
  EXPECT_NE(ticket.find("QORMIRA TERMINAL 2\r\n"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("ID: 7\r\n"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("GROSS       1500 kg\r\n"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("TARE        1500 kg\r\n"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("NET            0 kg\r\n"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("TICKET 0001\r\n"), std::string::npos) << ticket;
  EXPECT_FALSE(t.hasTicket());
}

TEST(SimTerminalFields, IdentificationBitsAndFixedValues) {
  SimTerminal odd = frozen(1), even = frozen(2);
  std::string v;
  // These identification fields are never empty and fit in 16 characters; qor11 holds QORMR on odd
  // terminal 1 but not on even terminal 2.
  for (const char* f : {"cs118", "cs130", "qor11", "bd005"}) {
    ASSERT_TRUE(odd.read(f, v)) << f;
    EXPECT_FALSE(v.empty()) << f;
    EXPECT_LE(v.size(), 16u) << f;
  }
  ASSERT_TRUE(odd.read("qor11", v));
  EXPECT_NE(v.find("QORMR"), std::string::npos);
  ASSERT_TRUE(even.read("qor11", v));
  EXPECT_EQ(v.find("QORMR"), std::string::npos);
  ASSERT_TRUE(odd.read("wt103", v));
  EXPECT_EQ(v, "kg");
  ASSERT_TRUE(odd.read("bd030", v));
  EXPECT_EQ(v.size(), 2u);
  ASSERT_TRUE(odd.read("bd031", v));
  EXPECT_EQ(v.size(), 2u);

  // The load goes on scale index 1, and wt202 reads it back as 250; wt502 and unknown names are
  // refused.
  odd.placeLoad(1, 250, true);
  ASSERT_TRUE(odd.read("wt202", v));
  EXPECT_EQ(v, "250");
  EXPECT_FALSE(odd.read("wt502", v));
  EXPECT_FALSE(odd.read("zz999", v));

  // fix overrides a field, even one the terminal did not have before, and release returns bd001 to
  // the live display.
  odd.fix("bd001", std::string(51, 'x'));
  odd.fix("zz999", "new");
  ASSERT_TRUE(odd.read("bd001", v));
  EXPECT_EQ(v, std::string(51, 'x'));
  ASSERT_TRUE(odd.read("zz999", v));
  EXPECT_EQ(v, "new");
  odd.release("bd001");
  ASSERT_TRUE(odd.read("bd001", v));
  EXPECT_EQ(v, odd.display());
}

TEST(SimTerminalIo, InputsChangeOverTimeAndOutputsFollowTheWeight) {
  SimTerminal::Config c;
  // A fixed seed makes the minute of input changes repeat from run to run. Each bd030 value is two
  // bytes, with the upper four bits of the first and all of the second zero, and at least three
  // different values must appear in 600 steps of 100 ms.
  c.seed = 7;
  SimTerminal t(c);
  std::set<std::string> seen;
  std::string v;
  for (int i = 0; i < 600; ++i) {
    t.step(100);
    ASSERT_TRUE(t.read("bd030", v));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0] & 0xF0, 0);
    EXPECT_EQ(v[1], '\0');
    seen.insert(v);
  }
  EXPECT_GE(seen.size(), 3u) << "inputs stood still for a minute";

  SimTerminal f = frozen(1);
  // In bd031, 4000 sets both low bits and 100 clears them; a tare on 900 then sets bit 0x08, the
  // net mode output.
  f.placeLoad(0, 4000, true);
  ASSERT_TRUE(f.read("bd031", v));
  EXPECT_EQ(v[0] & 0x03, 0x03);
  f.placeLoad(0, 100, true);
  ASSERT_TRUE(f.read("bd031", v));
  EXPECT_EQ(v[0] & 0x03, 0x00);
  f.placeLoad(0, 900, true);
  f.key(1, qormsim::kT);
  ASSERT_TRUE(f.read("bd031", v));
  EXPECT_EQ(v[0] & 0x08, 0x08) << "net mode output";
}
