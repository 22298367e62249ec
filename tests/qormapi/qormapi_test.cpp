// The terminal-access library against qormsim: results, buffer bounds, time-outs, recovery.
#include "qormapi/qormapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/qormsim/sim_process.h"
#include "tools/qormsim/sim_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so timing checks are not disturbed by wall-clock changes.
long long msSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// A heap buffer of exactly n bytes, so that AddressSanitizer sees any write past it.
struct Exact {
  // Filled with '#' so a test can tell exactly which bytes the library wrote.
  explicit Exact(std::size_t n, char fill = '#') : size(n), p(static_cast<char*>(std::malloc(n))) {
    std::memset(p, fill, n);
  }
  ~Exact() { std::free(p); }
  // Stops at the first NUL or at the end of the buffer, so an unterminated buffer is never read
  // past.
  std::string str() const { return std::string(p, strnlen(p, size)); }
  std::size_t size;
  char* p;
};

int16_t readInto(const std::string& path, int maxLength, Exact& b) {
  // Preset to a value no call returns, so a result cell left unwritten shows up as a mismatch.
  int16_t cell = 12345;
  int16_t rc = QorReadC(path.c_str(), maxLength, b.p, &cell);
  EXPECT_EQ(cell, rc) << "the result cell carries the result";
  return rc;
}

class QorApi : public ::testing::Test {
 protected:
  // Closing after every test means each test starts unregistered, whatever the previous one left.
  void TearDown() override { QorCloseProcessC(); }

  void startSim(int terminals, const char* first, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--terminals", std::to_string(terminals), "--first", first,
                                     "--freeze", "--print-ms", "0", "--heartbeat-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(sim.start(QORM_BIN_DIR "/qormsim", args, &error)) << error;
    // The library finds the simulator through this variable, so it must be set before
    // registration.
    setenv("QORMAPI_PORT", std::to_string(sim.dataPort()).c_str(), 1);
  }

  std::string simValue(int terminal, const std::string& field) {
    std::string reply = sim.command("get " + std::to_string(terminal) + " " + field);
    std::string value;
    EXPECT_EQ(reply.rfind("OK ", 0), 0u) << reply;
    // The "get" reply escapes its value; unescape restores the raw bytes, NULs included.
    EXPECT_TRUE(qormsim::unescape(reply.substr(3), &value));
    return value;
  }

  bool logHas(const std::string& line) {
    for (const std::string& l : sim.log())
      if (l == line) return true;
    return false;
  }

  // Polls until the terminal answers again (the background reconnect), at most `ms`.
  bool answersWithin(int terminal, int ms) {
    const auto t0 = Clock::now();
    const std::string path = "/j" + std::to_string(terminal) + "/wt103";
    while (msSince(t0) < ms) {
      Exact b(5);
      if (QorReadC(path.c_str(), 4, b.p, nullptr) == QORMAPI_OK) return true;
      // Pauses 20 ms between tries so the background reconnect has time to finish.
      usleep(20000);
    }
    return false;
  }

  qormsim::SimProcess sim;
};

}  // namespace

TEST_F(QorApi, RegistrationRefusesMalformedLists) {
  std::string many;
  // QORMAPI_MAX_TERMINALS + 1 copies of one address: one more than the library accepts.
  for (int i = 0; i < QORMAPI_MAX_TERMINALS + 1; ++i) many += (i ? "," : "") + std::string("127.000.000.002");
  const struct {
    const char* list;
    int count;
  } cases[] = {
      {nullptr, 1}, {"", 0}, {"", 1}, {"127.000.000.002", 0}, {"127.000.000.002", -1},
      {"127.000.000.002", 2}, {"127.000.000.002,127.000.000.003", 1}, {"127.000.000.002,", 2},
      {",127.000.000.002", 2}, {"127.000.000.256", 1}, {"127.000.000", 1}, {"127.0.0.2.5", 1},
      {"127.000.000.0002", 1}, {"127.000.000.-01", 1}, {"127.000.000.002 ", 1}, {" 127.0.0.2", 1},
      {"a.b.c.d", 1}, {"127..0.2", 1}, {"127.0.0.", 1}, {"0x7f.0.0.2", 1},
      {many.c_str(), QORMAPI_MAX_TERMINALS + 1},
  };
  // After each refused list no registration may remain, so a read must report not registered.
  for (const auto& c : cases) {
    EXPECT_EQ(QorRegisterProcessC(1, c.list, c.count), QORMAPI_ERR_LIST)
        << (c.list ? c.list : "(null)") << " count " << c.count;
    Exact b(8);
    EXPECT_EQ(readInto("/j1/wt103", 4, b), QORMAPI_ERR_NOT_REGISTERED);
  }
  // The list is valid here; only the first argument differs, so this must be an argument error,
  // not a list error.
  EXPECT_EQ(QorRegisterProcessC(2, "127.000.000.002", 1), QORMAPI_ERR_ARGUMENT);
}

// A path is read up to 64 characters: zero padding in the terminal number fills it, one more
// character makes it malformed, and that one never reaches a terminal.
TEST_F(QorApi, PathsAreBoundedAtSixtyFourCharacters) {
  startSim(1, "127.0.0.2");
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.002", 1), QORMAPI_OK);
  ASSERT_EQ(sim.command("clearlog"), "OK");
  // "/j", 55 zeros, "1" and "/wt103" make 64 characters that still name terminal 1.
  const std::string longest = "/j" + std::string(55, '0') + "1/wt103";
  ASSERT_EQ(longest.size(), 64u);
  Exact b(8);
  EXPECT_EQ(readInto(longest, 4, b), QORMAPI_OK);
  // Adding one more zero makes 65 characters, which must be refused before any request is sent.
  EXPECT_EQ(readInto("/j0" + longest.substr(2), 4, b), QORMAPI_ERR_UNKNOWN_FIELD);
  // The log shows only the 64-character read, so the 65-character path never reached the terminal.
  EXPECT_EQ(sim.log(), std::vector<std::string>{"T1 READ wt103"});
}

TEST_F(QorApi, PaddedPartsAreDecimalNeverOctal) {
  // "010" must reach .10; read as octal it would be .8, where nothing listens.
  startSim(1, "127.0.0.10");
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.010", 1), QORMAPI_OK);
  Exact b(5);
  EXPECT_EQ(readInto("/j1/wt103", 4, b), QORMAPI_OK);
  // The simulator's unit field holds "kg", so reading it proves the .10 address was reached.
  EXPECT_EQ(b.str(), "kg");
}

TEST_F(QorApi, ReadsGiveTheTerminalsValuesInBuffersOfExactSize) {
  startSim(2, "127.0.0.2");
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.002,127.000.000.003", 2), QORMAPI_OK);
  // After this command, wt302 of terminal 2 reads "777", which the check at the end confirms.
  ASSERT_EQ(sim.command("load 2 3 777"), "OK");
  // Sets the bit field to the bytes 0x0A 0x00; the embedded NUL shows bit fields are copied raw,
  // not as strings.
  ASSERT_EQ(sim.command("set 2 bd031 \\x0A\\x00"), "OK");
  const struct {
    const char* field;
    int maxLength;
  } fields[] = {{"bd001", 51}, {"wt102", 51}, {"wt202", 51}, {"wt302", 51}, {"wt402", 51},
                {"cs118", 16}, {"cs130", 16}, {"qor11", 16}, {"bd005", 16}, {"wt103", 4}};
  for (int t = 1; t <= 2; ++t) {
    for (const auto& f : fields) {
      SCOPED_TRACE(std::string(f.field) + " of terminal " + std::to_string(t));
      // Exactly maxLength + 1 bytes, so any write past the terminator falls outside the
      // allocation.
      Exact b(std::size_t(f.maxLength) + 1);
      ASSERT_EQ(readInto("/j" + std::to_string(t) + "/" + f.field, f.maxLength, b), QORMAPI_OK);
      EXPECT_EQ(b.str(), simValue(t, f.field));
    }
    for (const char* bits : {"bd030", "bd031"}) {
      Exact b(2);
      ASSERT_EQ(readInto("/j" + std::to_string(t) + "/" + bits, 2, b), QORMAPI_OK);
      EXPECT_EQ(std::string(b.p, 2), simValue(t, bits)) << bits;
    }
  }
  Exact b(52);
  ASSERT_EQ(readInto("/j2/wt302", 51, b), QORMAPI_OK);
  EXPECT_EQ(b.str(), "777");
  Exact bits(2);
  ASSERT_EQ(readInto("/j2/bd031", 2, bits), QORMAPI_OK);
  EXPECT_EQ(std::string(bits.p, 2), std::string("\x0A\x00", 2));
}

TEST_F(QorApi, RepliesBeyondTheLimitNeverTouchTheBuffer) {
  startSim(1, "127.0.0.2");
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.002", 1), QORMAPI_OK);
  const struct {
    const char* field;
    std::string value;
    int maxLength;
    int16_t expect;
  } cases[] = {
      {"bd001", std::string(51, 'D'), 51, QORMAPI_OK},
      {"bd001", std::string(52, 'D'), 51, QORMAPI_ERR_TOO_LONG},
      {"cs118", std::string(16, 'I'), 16, QORMAPI_OK},
      {"cs118", std::string(17, 'I'), 16, QORMAPI_ERR_TOO_LONG},
      {"wt103", "kg", 4, QORMAPI_OK},
      {"wt103", "kilo", 4, QORMAPI_OK},
      {"wt103", "kilog", 4, QORMAPI_ERR_TOO_LONG},
      {"wt103", "", 0, QORMAPI_OK},
      {"wt103", "k", 0, QORMAPI_ERR_TOO_LONG},
      {"wt102", std::string(256, '9'), 51, QORMAPI_ERR_TOO_LONG},
      {"bd030", std::string("\x01\x02\x03", 3), 2, QORMAPI_ERR_PROTOCOL},
      {"bd030", std::string("\x01", 1), 2, QORMAPI_ERR_PROTOCOL},
      {"bd030", std::string("\x01\x02", 2), 1, QORMAPI_ERR_TOO_LONG},
      {"bd031", std::string("\x00\x00", 2), 2, QORMAPI_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " value of " + std::to_string(c.value.size()) + " max " +
                 std::to_string(c.maxLength));
    // Escaped so values with NULs, spaces or control bytes survive the text control line.
    std::string escaped = qormsim::escape(c.value);
    ASSERT_EQ(sim.command("set 1 " + std::string(c.field) + " " + escaped), "OK");
    const bool bits = std::string(c.field).rfind("bd03", 0) == 0;
    // For strings of maxLength 0 the buffer is one byte, room for the terminator only.
    Exact b(bits ? 2 : std::size_t(c.maxLength) + 1);
    const int16_t rc = readInto("/j1/" + std::string(c.field), c.maxLength, b);
    EXPECT_EQ(rc, c.expect);
    if (rc == QORMAPI_OK && bits) {
      EXPECT_EQ(std::string(b.p, 2), c.value);
    } else if (rc == QORMAPI_OK) {
      // The value and its terminator, and not one byte more.
      EXPECT_EQ(std::string(b.p, b.size),
                c.value + '\0' + std::string(b.size - c.value.size() - 1, '#'));
    } else {
      // A refused reply must leave every byte of the buffer as it was.
      EXPECT_EQ(std::string(b.p, b.size), std::string(b.size, '#')) << "buffer written on error";
    }
    // A protocol error drops the terminal, so the next case waits for the reconnect first.
    if (c.expect == QORMAPI_ERR_PROTOCOL) {
      EXPECT_TRUE(answersWithin(1, 5000));
    }
  }
}

TEST_F(QorApi, MalformedPathsAndNumbersOutOfRange) {
  startSim(2, "127.0.0.2");
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.002,127.000.000.003", 2), QORMAPI_OK);
  ASSERT_EQ(sim.command("clearlog"), "OK");
  const struct {
    const char* path;
    int16_t expect;
  } cases[] = {
      {"/j3/bd001", QORMAPI_ERR_RANGE},       {"/j0/bd001", QORMAPI_ERR_RANGE},
      {"/j99999999999/bd001", QORMAPI_ERR_RANGE},
      {"/j1/zz999", QORMAPI_ERR_UNKNOWN_FIELD},  // asked, and the terminal has no such field
      {"/j1/", QORMAPI_ERR_UNKNOWN_FIELD},    {"j1/bd001", QORMAPI_ERR_UNKNOWN_FIELD},
      {"/j/bd001", QORMAPI_ERR_UNKNOWN_FIELD}, {"/jx/bd001", QORMAPI_ERR_UNKNOWN_FIELD},
      {"/j1bd001", QORMAPI_ERR_UNKNOWN_FIELD}, {"/j1/bd 01", QORMAPI_ERR_UNKNOWN_FIELD},
      {"/j1/bd001/", QORMAPI_ERR_UNKNOWN_FIELD}, {"/j1/abcdefghijklmnopq", QORMAPI_ERR_UNKNOWN_FIELD},
      {"", QORMAPI_ERR_UNKNOWN_FIELD},
  };
  for (const auto& c : cases) {
    Exact b(52);
    EXPECT_EQ(readInto(c.path, 51, b), c.expect) << c.path;
  }
  // Only the well-formed path reached a terminal.
  std::vector<std::string> log = sim.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "T1 READ zz999");

  Exact b(8);
  EXPECT_EQ(QorReadC(nullptr, 4, b.p, nullptr), QORMAPI_ERR_ARGUMENT);
  EXPECT_EQ(QorReadC("/j1/wt103", 4, nullptr, nullptr), QORMAPI_ERR_ARGUMENT);
  // A negative maxLength is an argument error even with a valid path and buffer.
  EXPECT_EQ(readInto("/j1/wt103", -1, b), QORMAPI_ERR_ARGUMENT);
  EXPECT_EQ(QorSendKeystrokeC(3, 1, 55), QORMAPI_ERR_RANGE);
  EXPECT_EQ(QorSendKeystrokeC(0, 1, 55), QORMAPI_ERR_RANGE);
  // Only modes 1 and 2 are accepted; 0 and 3 are argument errors.
  EXPECT_EQ(QorSendKeystrokeC(1, 0, 55), QORMAPI_ERR_ARGUMENT);
  EXPECT_EQ(QorSendKeystrokeC(1, 3, 55), QORMAPI_ERR_ARGUMENT);
}

TEST_F(QorApi, KeystrokesArriveWithTheirCodesInOrder) {
  startSim(2, "127.0.0.2");
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.002,127.000.000.003", 2), QORMAPI_OK);
  ASSERT_EQ(sim.command("clearlog"), "OK");
  const std::pair<int, int> keys[] = {{1, 55}, {1, 46}, {1, 53}, {2, 65}, {2, -23}, {2, -128},
                                      {2, 127}, {1, 8}, {2, 13}, {1, 4}};
  // All keys go to terminal 2, so the log shows their order as received, including codes from -128
  // to 127.
  for (auto [mode, code] : keys) EXPECT_EQ(QorSendKeystrokeC(2, mode, code), QORMAPI_OK);
  std::vector<std::string> expect;
  for (auto [mode, code] : keys)
    expect.push_back("T2 KEY " + std::to_string(mode) + " " + std::to_string(code));
  EXPECT_EQ(sim.log(), expect);

  // The keys act: digits typed on terminal 1 stand on its lower display.
  ASSERT_EQ(QorSendKeystrokeC(1, 1, '4'), QORMAPI_OK);
  ASSERT_EQ(QorSendKeystrokeC(1, 2, '2'), QORMAPI_OK);
  Exact d(52);
  ASSERT_EQ(readInto("/j1/bd001", 51, d), QORMAPI_OK);
  // Characters 8..23 of the display show "42" followed by spaces, so the keys of both modes
  // reached terminal 1 in order.
  EXPECT_EQ(d.str().substr(8, 16), "42              ");
}

TEST_F(QorApi, TerminalFailuresMapToTheirCodes) {
  startSim(1, "127.0.0.2");
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.002", 1), QORMAPI_OK);
  // Read before any fault is injected, so later replies can be checked against the real value.
  const std::string id = simValue(1, "cs118");
  const struct {
    const char* inject;
    int16_t expect;
    bool staysUp;  // false: the terminal is marked down and comes back by the reconnect
  } cases[] = {
      {"unknown", QORMAPI_ERR_UNKNOWN_FIELD, true}, {"fail", QORMAPI_ERR_TERMINAL, true},
      {"long", QORMAPI_ERR_TOO_LONG, true},         {"stale", QORMAPI_OK, true},
      {"delay:60", QORMAPI_OK, true},               {"garbage", QORMAPI_ERR_PROTOCOL, false},
      {"huge", QORMAPI_ERR_PROTOCOL, false},        {"drop", QORMAPI_ERR_NOT_CONNECTED, false},
      {"silent", QORMAPI_ERR_TIMEOUT, false},       {"delay:600", QORMAPI_ERR_TIMEOUT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inject);
    // Sets one fault for terminal 1's cs118.
    ASSERT_EQ(sim.command(std::string("inject 1 cs118 ") + c.inject + " 1"), "OK");
    Exact b(17);
    const auto t0 = Clock::now();
    EXPECT_EQ(readInto("/j1/cs118", 16, b), c.expect);
    // Whatever the fault, a read never runs much past the request time-out.
    EXPECT_LE(msSince(t0), QORMAPI_REQUEST_TIMEOUT_MS + 150);
    if (c.expect == QORMAPI_OK) {
      // "stale" and "delay:60" must still give the current value, not a leftover or late reply.
      EXPECT_EQ(b.str(), id) << "a late reply was taken";
    }
    const auto t1 = Clock::now();
    Exact u(5);
    const int16_t next = readInto("/j1/wt103", 4, u);
    if (c.staysUp) {
      EXPECT_EQ(next, QORMAPI_OK);
    } else {
      EXPECT_EQ(next, QORMAPI_ERR_NOT_CONNECTED);
      // A terminal marked down fails the next call at once, without waiting for a time-out.
      EXPECT_LE(msSince(t1), 100) << "a terminal marked down must fail at once";
      EXPECT_TRUE(answersWithin(1, 5000)) << "no reconnect";
    }
  }
}

TEST_F(QorApi, ATerminalThatStopsAnsweringCostsOneTimeOutPerTick) {
  startSim(2, "127.0.0.2");
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.002,127.000.000.003", 2), QORMAPI_OK);
  // Terminal 1 stops answering but keeps its connection open.
  ASSERT_EQ(sim.command("hang 1"), "OK");
  const char* tick[] = {"/j1/bd001", "/j1/wt102", "/j1/wt202", "/j1/wt302", "/j1/wt402"};
  for (int round = 0; round < 3; ++round) {
    const auto t0 = Clock::now();
    int timeouts = 0;
    for (const char* p : tick) {
      Exact b(52);
      int16_t rc = readInto(p, 51, b);
      // The first read that hits the hang times out; it marks the terminal down, so the reads
      // after it fail at once.
      EXPECT_TRUE(rc == QORMAPI_ERR_TIMEOUT || rc == QORMAPI_ERR_NOT_CONNECTED) << rc;
      timeouts += rc == QORMAPI_ERR_TIMEOUT;
    }
    for (const char* p : {"/j1/bd030", "/j1/bd031"}) {
      Exact b(2);
      EXPECT_EQ(readInto(p, 2, b), QORMAPI_ERR_NOT_CONNECTED);
    }
    const long long spent = msSince(t0);
    // Only the first round pays a time-out; later rounds meet a terminal already marked down.
    EXPECT_EQ(timeouts, round == 0 ? 1 : 0) << "round " << round;
    // One time-out plus 100 ms in the first round; at most 100 ms in later rounds.
    EXPECT_LE(spent, (round == 0 ? QORMAPI_REQUEST_TIMEOUT_MS : 0) + 100) << "round " << round;
    // The other terminal answers all along.
    Exact other(52);
    EXPECT_EQ(readInto("/j2/bd001", 51, other), QORMAPI_OK);
  }
  ASSERT_EQ(sim.command("resume 1"), "OK");
  EXPECT_TRUE(answersWithin(1, 5000));
}

TEST_F(QorApi, RegistrationNeedsOneAnswerWithinTheConnectTimeOut) {
  startSim(1, "127.0.0.2");
  // Nothing listens on .99: refused at once; terminal 1 carries the registration.
  auto t0 = Clock::now();
  // Nothing listens on .99, so that connect is refused at once; registration succeeds because
  // terminal 1 answers.
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.002,127.000.000.099", 2), QORMAPI_OK);
  EXPECT_LT(msSince(t0), QORMAPI_CONNECT_TIMEOUT_MS);
  Exact b(5);
  t0 = Clock::now();
  // Terminal 2 is registered but was never reached, so its calls fail within 100 ms.
  EXPECT_EQ(readInto("/j2/wt103", 4, b), QORMAPI_ERR_NOT_CONNECTED);
  EXPECT_LE(msSince(t0), 100);
  EXPECT_EQ(readInto("/j1/wt103", 4, b), QORMAPI_OK);

  t0 = Clock::now();
  EXPECT_EQ(QorRegisterProcessC(1, "127.000.000.099", 1), QORMAPI_ERR_NOT_CONNECTED);
  EXPECT_LT(msSince(t0), QORMAPI_CONNECT_TIMEOUT_MS);
  // The failed registration also dropped the earlier one.
  EXPECT_EQ(readInto("/j1/wt103", 4, b), QORMAPI_ERR_NOT_REGISTERED);

  // A terminal that accepts but never answers holds registration for the time-out, no longer.
  ASSERT_EQ(sim.command("hang 1"), "OK");
  t0 = Clock::now();
  EXPECT_EQ(QorRegisterProcessC(1, "127.000.000.002", 1), QORMAPI_ERR_NOT_CONNECTED);
  const long long spent = msSince(t0);
  // A connection that is accepted but never answered waits out the connect time-out: no less than
  // 20 ms under it and no more than 300 ms over it.
  EXPECT_GE(spent, QORMAPI_CONNECT_TIMEOUT_MS - 20);
  EXPECT_LE(spent, QORMAPI_CONNECT_TIMEOUT_MS + 300);
}

TEST_F(QorApi, CloseIsSafeAtAnyTimeAndRegistrationReplacesTheOldOne) {
  EXPECT_EQ(QorCloseProcessC(), QORMAPI_OK);
  EXPECT_EQ(QorCloseProcessC(), QORMAPI_OK);
  EXPECT_EQ(QorSendKeystrokeC(1, 1, 55), QORMAPI_ERR_NOT_REGISTERED);
  startSim(2, "127.0.0.2");
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.002,127.000.000.003", 2), QORMAPI_OK);
  // The new list replaces the old, so terminal 1 is now the simulator's second terminal and
  // terminal 2 no longer exists.
  ASSERT_EQ(QorRegisterProcessC(1, "127.000.000.003", 1), QORMAPI_OK);
  Exact b(17);
  EXPECT_EQ(readInto("/j2/cs118", 16, b), QORMAPI_ERR_RANGE);
  ASSERT_EQ(readInto("/j1/cs118", 16, b), QORMAPI_OK);
  // Reads through /j1 return simulator terminal 2's value, proving the remapping.
  EXPECT_EQ(b.str(), simValue(2, "cs118"));
  EXPECT_EQ(QorCloseProcessC(), QORMAPI_OK);
  EXPECT_EQ(readInto("/j1/cs118", 16, b), QORMAPI_ERR_NOT_REGISTERED);
  EXPECT_EQ(QorSendKeystrokeC(1, 1, 55), QORMAPI_ERR_NOT_REGISTERED);
}
