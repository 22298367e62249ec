// The per-terminal values of the six list positions: moved by insert, delete and swap, with
// everything else of each key left where it is.
#include "remote/settings/TerminalStore.h"
#include "remote/settings/TerminalValues.h"

#include "platform/registry/Registry.h"
#include "tests/platform/registry/TestStore.h"
#include "tests/support/RegSeed.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qorm;
using namespace qorm::terminal_values;
using qorm::test::ImportRegText;
using qorm::test::RegDword;
using qormtest::RunWhileAnotherWriteIsUnderWay;

namespace {

// Position k holds the values of letter 'A' + k - 1; "d" stands for the defaults.
TTerminalValues Letter(char c)
{
    const std::string l(1, c);
    return {l + "1," + l + "2," + l + "3," + l + "4", l + "o1,x,y,z", 100 + (c - 'A') * 25, 2000 + (c - 'A')};
}

// The four values as the lines of a key in a .reg text.
std::string ValueLines(const TTerminalValues& v)
{
    return "\"InputLabels\"=\"" + v.InputLabels + "\"\n" + "\"OutputLabels\"=\"" + v.OutputLabels + "\"\n" +
           "\"RefreshInterval\"=" + RegDword(v.RefreshInterval) + "\n" + "\"LPrintPort\"=" + RegDword(v.LPrintPort) + "\n";
}

// Runs steps on the store: i<p> insert, d<p> delete, s<a><b> swap, w<p><L> write letter L;
// upper case: through `journal`; o<p><L>: another writer writes letter L; u: `journal`'s undo.
void RunSteps(const std::string& text, TValueJournal& journal)
{
    std::istringstream steps(text);
    for (std::string step; steps >> step;) {
        TValueJournal* j = std::isupper(static_cast<unsigned char>(step[0])) ? &journal : nullptr;
        const int a = step.size() > 1 ? step[1] - '0' : 0, b = step.size() > 2 ? step[2] - '0' : 0;
        switch (std::tolower(static_cast<unsigned char>(step[0]))) {
        case 'i': InsertPosition(a, j); break;
        case 'd': DeletePosition(a, j); break;
        case 's': SwapPositions(a, b, j); break;
        case 'w': WritePosition(a, Letter(step[2]), j); break;
        case 'o': WritePosition(a, Letter(step[2])); break;
        case 'u': journal.Undo(); break;
        default: throw std::invalid_argument("no such step: " + step);
        }
    }
}

class TerminalStoreTest : public ::testing::Test {
protected:
    // In memory where there is a /dev/shm: the tests are about who wins the store, and on a
    // disk its flushes decide the timing for them.
    void SetUp() override
    {
        dir = temp.Path().string();
        store = dir + "/registry.reg";
        ::setenv("QORM_REGISTRY", store.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QORM_REGISTRY"); }

    // Keys Qor1..Qor6 with the letters A..F and, beside them, the values that must never move:
    // the heartbeat, the chart values and the chart subkeys, each naming its own key.
    void SeedLetters(const std::string& missingKeys = "")
    {
        std::string reg = "REGEDIT4\n\n";
        for (int p = 1; p <= 6; ++p) {
            if (missingKeys.find(char('0' + p)) != std::string::npos)
                continue;
            const std::string key = "[HKEY_LOCAL_MACHINE\\" + PositionKey(p);
            const TTerminalValues v = Letter(char('A' + p - 1));
            reg += key + "]\n" + ValueLines(v);
            reg += "\"HeartbeatMessage\"=\"beat " + std::to_string(p) + "\"\n";
            reg += "\"SpanSeconds\"=" + RegDword(p) + "\n";
            reg += "\"AutoScroll\"=" + RegDword(p % 2) + "\n";
            reg += "\"3DLeftWallColor\"=" + RegDword(0x10000 * p) + "\n";
            reg += "\"3DBottomWallColor\"=" + RegDword(0x100 * p) + "\n";
            reg += "\"BackWallColor\"=" + RegDword(p) + "\n";
            reg += "\"3DViewEnabled\"=" + RegDword(p % 2 == 0) + "\n\n";
            reg += key + "\\ChartPens\\Pen1]\n\"Color\"=" + RegDword(0x111111 * p) + "\n\n";
            reg += key + "\\ChartGrids\\Left]\n\"Maximum\"=" + RegDword(1000 * p) + "\n\n";
        }
        ImportRegText(reg, dir + "/seed.reg", store);
    }

    // The positions as letters: 'd' defaults, '-' no key, '?' anything else.
    std::string State()
    {
        std::string s;
        for (int p = 1; p <= 6; ++p) {
            TRegistry reg;
            if (!reg.OpenKeyReadOnly(PositionKey(p))) {
                s += '-';
                continue;
            }
            TTerminalValues v{reg.ReadString(kInputLabels), reg.ReadString(kOutputLabels),
                              reg.ValueExists(kRefreshInterval) ? reg.ReadInteger(kRefreshInterval) : -1,
                              reg.ValueExists(kLPrintPort) ? reg.ReadInteger(kLPrintPort) : -1};
            char c = '?';
            if (v == TTerminalValues{})
                c = 'd';
            for (char l = 'A'; l <= 'Z'; ++l)
                if (v == Letter(l))
                    c = l;
            s += c;
        }
        return s;
    }

    // The whole store without the four moving values.
    std::string Unmoved()
    {
        const auto text = TRegistry::ExportText("", store);
        std::istringstream in(text.value_or(""));
        std::string line, kept;
        for (; std::getline(in, line);) {
            bool moving = false;
            for (const char* name : {kInputLabels, kOutputLabels, kRefreshInterval, kLPrintPort})
                moving |= line.rfind(std::string("\"") + name + "\"", 0) == 0;
            if (!moving)
                kept += line + "\n";
        }
        return kept;
    }

    qormtest::TempDir temp{true};
    std::string dir, store;
};

TEST_F(TerminalStoreTest, InsertDeleteAndSwapMoveOnlyTheFourValues)
{
    enum Op { Insert, Delete, Swap };
    struct Case {
        Op op;
        int a, b;
        const char* after;
    } cases[] = {
        {Insert, 3, 0, "ABdCDE"}, {Insert, 1, 0, "dABCDE"}, {Insert, 6, 0, "ABCDEd"},
        {Insert, 0, 0, "ABCDEF"}, {Insert, 7, 0, "ABCDEF"},
        {Delete, 2, 0, "ACDEFd"}, {Delete, 1, 0, "BCDEFd"}, {Delete, 6, 0, "ABCDEd"},
        {Delete, 0, 0, "ABCDEF"}, {Delete, 7, 0, "ABCDEF"},
        {Swap, 2, 3, "ACBDEF"},   {Swap, 1, 6, "FBCDEA"},   {Swap, 6, 5, "ABCDFE"},
        {Swap, 2, 2, "ABCDEF"},   {Swap, 0, 3, "ABCDEF"},   {Swap, 3, 7, "ABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.op)) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        std::filesystem::remove(store);
        SeedLetters();
        ASSERT_EQ(State(), "ABCDEF");
        const std::string unmoved = Unmoved();
        switch (c.op) {
        case Insert: InsertPosition(c.a); break;
        case Delete: DeletePosition(c.a); break;
        case Swap: SwapPositions(c.a, c.b); break;
        }
        EXPECT_EQ(State(), c.after);
        EXPECT_EQ(Unmoved(), unmoved) << "a value other than the four moved";
    }
}

TEST_F(TerminalStoreTest, AMissingKeyIsNeitherCreatedNorCopiedFrom)
{
    SeedLetters("4");
    SwapPositions(2, 4);
    EXPECT_EQ(State(), "ABC-EF");
    InsertPosition(3); // 5->6, then 4 (missing) to 5 keeps 5, 3->4 has no key to go to
    EXPECT_EQ(State(), "ABd-EE");
    EXPECT_FALSE(WritePosition(4, Letter('A')));
    EXPECT_EQ(ReadPosition(4), std::nullopt);
}

TEST_F(TerminalStoreTest, AMissingIntegerStopsTheMoveWhereItIs)
{
    SeedLetters();
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(PositionKey(5), false));
        ASSERT_TRUE(reg.DeleteValue(kRefreshInterval));
        reg.CloseKey();
    }
    try {
        DeletePosition(2);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to get data for 'RefreshInterval'");
    }
    // 3->2 and 4->3 were made; 5->4 failed on its read, so 4 and 6 are as they were.
    EXPECT_EQ(State().substr(0, 4), "ACDD");
    EXPECT_EQ(State()[5], 'F');
}

TEST_F(TerminalStoreTest, UndoPutsBackExactlyWhatWasStored)
{
    SeedLetters();
    {
        // A position without an output label text (reads as "") must get none back either.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(PositionKey(3), false));
        ASSERT_TRUE(reg.DeleteValue(kOutputLabels));
        reg.CloseKey();
    }
    const auto before = TRegistry::ExportText("", store);
    TValueJournal journal;
    InsertPosition(2, &journal);
    SwapPositions(1, 3, &journal);
    DeletePosition(5, &journal);
    WritePosition(6, Letter('A'), &journal);
    ASSERT_NE(TRegistry::ExportText("", store), before);
    journal.Undo();
    EXPECT_EQ(TRegistry::ExportText("", store), before);
}

// Undo takes back the journaled writes ("dialog" steps) and leaves what another writer stored
// ("outside" steps), whenever that happened.
TEST_F(TerminalStoreTest, UndoLeavesWhatAnotherWriterStored)
{
    struct Case {
        const char* what;
        const char* steps; // as RunSteps reads them
        const char* during;
        const char* after;
    } cases[] = {
        {"the dialog alone", "S23 I2 D5 W6A", "AdCBEA", "ABCDEF"},
        {"a value moved away, then written over by another", "S23 o3X", "ACXDEF", "ABXDEF"},
        {"a value written by another, then moved away", "o3X S23", "AXBDEF", "ABXDEF"},
        {"another writes between two moves of the dialog", "S23 o3X S23", "AXCDEF", "ABXDEF"},
        {"another writes a position the dialog never touched", "o5X S12", "BACDXF", "ABCDXF"},
        {"another writes over the defaults a delete left", "D2 o6X", "ACDEFX", "ABCDEX"},
        {"another writes what the dialog had found", "S23 o3C", "ACCDEF", "ABCDEF"},
        {"the dialog moves another's value on", "o2X S23 S34", "ACDXEF", "AXCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.steps);
        std::filesystem::remove(store);
        SeedLetters();
        TValueJournal journal;
        RunSteps(c.steps, journal);
        ASSERT_EQ(State(), c.during);
        journal.Undo();
        EXPECT_EQ(State(), c.after);
    }
}

// A journaled step, or the undo, reaches for the store while another process is inside its own
// write of a position the step writes: the step must record, and undo must compare with, what
// that write stored, not what the step read before it got the store.
TEST_F(TerminalStoreTest, AStepThatWaitsForAnotherWriterWorksOnWhatThatWriterStored)
{
    struct Case {
        const char* what;
        const char* before;    // steps as RunSteps reads them, run first
        const char* contended; // run while the other process holds the store
        int otherPosition;     // what that process stores: letter X there
        const char* after;     // after the journal's undo
    } cases[] = {
        {"a write", "", "W1D", 1, "XBCDEF"},
        {"the undo", "W1D", "u", 1, "XBCDEF"},
        {"a swap", "", "S12", 2, "AXCDEF"},
        {"an insert", "", "I1", 6, "ABCDEX"},
        {"a delete", "", "D1", 1, "XBCDEF"},
        {"the undo of a swap", "S12", "u", 1, "XBCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.before + " then " + c.contended);
        std::filesystem::remove(store);
        SeedLetters();
        TValueJournal journal;
        RunSteps(c.before, journal);
        ASSERT_NO_FATAL_FAILURE(RunWhileAnotherWriteIsUnderWay(
            store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + PositionKey(c.otherPosition) + "]\n" + ValueLines(Letter('X')),
            [&] { RunSteps(c.contended, journal); }));
        journal.Undo();
        EXPECT_EQ(State(), c.after);
    }
}

// Another process writes one terminal's poll interval over and over while the dialog writes that
// terminal's values and takes them back, round after round. After each round, with the other
// process paused between two of its writes, the value is the last one it stored: the undo
// neither wrote over a value it stored after the dialog's write nor put back one older than what
// the dialog's write replaced.
TEST_F(TerminalStoreTest, UndoBesideAProcessWritingTheSameValue)
{
    constexpr int kRounds = 300;
    SeedLetters();
    const TTerminalValues seeded = Letter('A');
    int command[2], reply[2];
    ASSERT_EQ(::pipe2(command, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(reply, O_CLOEXEC), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // 'r' runs it, 'p' pauses it after the write under way and answers the last value it
        // stored; the end of the commands ends it.
        int32_t last = seeded.RefreshInterval, next = 1000;
        uint32_t gap = uint32_t(::getpid());
        bool running = false;
        ::close(command[1]);
        ::close(reply[0]);
        TRegistry reg;
        if (!reg.OpenKey(PositionKey(1), false))
            ::_exit(1);
        for (;;) {
            pollfd p{command[0], POLLIN, 0};
            if (::poll(&p, 1, running ? 0 : -1) > 0) {
                char c = 0;
                if (::read(command[0], &c, 1) != 1)
                    ::_exit(0);
                running = c == 'r';
                if (c == 'p' && ::write(reply[1], &last, sizeof last) != sizeof last)
                    ::_exit(1);
            } else if (running) {
                const auto start = std::chrono::steady_clock::now();
                try {
                    reg.WriteInteger(kRefreshInterval, next);
                } catch (...) {
                    ::_exit(1);
                }
                last = next++;
                // A program that stores its value again and again, not one that never lets go
                // of the store: flock is not fair, and a writer that takes the lock again at once
                // keeps the dialog out for good. Between two writes it waits up to three times as
                // long as a write took, at random: as often in the store on a slow machine.
                gap = gap * 1103515245u + 12345u;
                std::this_thread::sleep_for((std::chrono::steady_clock::now() - start) * int((gap >> 8) % 1000) * 3 / 1000);
            }
        }
    }
    ::close(command[0]);
    ::close(reply[1]);
    struct Stop {
        int commands, replies;
        pid_t pid;
        ~Stop()
        {
            ::close(commands);
            ::close(replies);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{command[1], reply[0], writer};
    const auto send = [&](char c) { ASSERT_EQ(::write(command[1], &c, 1), 1); };

    int faults = 0, contended = 0;
    int32_t lastBefore = seeded.RefreshInterval;
    std::string firstFaults;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(send('r'));
        TTerminalValues mine = seeded;
        mine.RefreshInterval = -1 - round;
        TValueJournal journal;
        ASSERT_TRUE(WritePosition(1, mine, &journal));
        journal.Undo();
        ASSERT_NO_FATAL_FAILURE(send('p'));
        int32_t last = 0;
        ASSERT_EQ(::read(reply[0], &last, sizeof last), ssize_t(sizeof last));
        const auto now = ReadPosition(1);
        ASSERT_TRUE(now);
        contended += last != lastBefore;
        lastBefore = last;
        TTerminalValues expected = seeded;
        expected.RefreshInterval = last;
        if (*now != expected && ++faults <= 5)
            firstFaults += " round " + std::to_string(round) + ": " + std::to_string(now->RefreshInterval) + " after the other stored " + std::to_string(last) + ";";
    }
    RecordProperty("rounds_the_other_process_wrote_in", contended);
    EXPECT_EQ(faults, 0) << "of " << kRounds << " rounds (the other process wrote in " << contended << "):" << firstFaults;
}

TEST_F(TerminalStoreTest, UndoWorksValueByValue)
{
    SeedLetters();
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(PositionKey(2), false));
        ASSERT_TRUE(reg.DeleteValue(kOutputLabels));
        ASSERT_TRUE(reg.OpenKey(PositionKey(5), false));
        reg.WriteString(kLPrintPort, "9100");
    }
    TValueJournal journal;
    SwapPositions(2, 3, &journal);
    WritePosition(5, Letter('X'), &journal);
    {
        // Another writer: one label text of a moved position, and one value removed.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(PositionKey(3), false));
        reg.WriteString(kOutputLabels, "mine");
        ASSERT_TRUE(reg.OpenKey(PositionKey(2), false));
        ASSERT_TRUE(reg.DeleteValue(kLPrintPort));
    }
    journal.Undo();
    TTerminalValues third = Letter('C');
    third.OutputLabels = "mine";
    EXPECT_EQ(ReadPosition(3), third);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(PositionKey(2)));
    EXPECT_EQ(reg.ReadString(kInputLabels), Letter('B').InputLabels);
    EXPECT_FALSE(reg.ValueExists(kOutputLabels)) << "missing before the move, missing again";
    EXPECT_EQ(reg.ReadInteger(kRefreshInterval), Letter('B').RefreshInterval);
    EXPECT_FALSE(reg.ValueExists(kLPrintPort)) << "the other writer's removal stays";
    ASSERT_TRUE(reg.OpenKeyReadOnly(PositionKey(5)));
    EXPECT_EQ(reg.ReadString(kLPrintPort), "9100") << "a value of another type comes back as it was";
    EXPECT_EQ(reg.ReadInteger(kRefreshInterval), Letter('E').RefreshInterval);
}

TEST(TerminalValueTexts, LabelsSplitIntoFourCellsAndJoinWithThreeSeparators)
{
    struct Case {
        const char* stored;
        std::array<std::string, 4> cells;
    } cases[] = {
        {"In 1,In 2,In 3,In 4", {"In 1", "In 2", "In 3", "In 4"}},
        {"Door", {"Door", "Door", "Door", "Door"}},
        {"A,B", {"A", "B", "B", "B"}},
        {"", {"", "", "", ""}},
        {"1,2,3,4,5", {"1", "2", "3", "4"}},
        {"A,,B", {"A", "", "B", "B"}},
        {" a , b", {" a ", " b", " b", " b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitGridLabels(c.stored), c.cells) << c.stored;
    EXPECT_EQ(JoinGridLabels({"A", "", "", "D"}), "A,,,D");
    EXPECT_EQ(JoinGridLabels({"", "", "", ""}), ",,,");
}

TEST(TerminalValueTexts, StoredListsAndPortTexts)
{
    struct List {
        const char* text;
        std::vector<std::string> entries;
    } lists[] = {
        {"", {}}, {"A", {"A"}}, {"A,B,", {"A", "B"}}, {"A,,B", {"A", "", "B"}}, {",,", {"", ""}},
        {",A", {"", "A"}},
    };
    for (const List& l : lists)
        EXPECT_EQ(SplitDialogList(l.text), l.entries) << l.text;

    struct Port {
        const char* text;
        int32_t stored;
    } ports[] = {{"1749", 1749}, {"0", 0}, {"9100", 9100}, {"", 1749}, {"abc", 1749}, {" 80", 1749},
                 {"0x50", 1749}, {"-1", -1}, {"99999", 99999}, {"99999999999", 1749}};
    for (const Port& p : ports)
        EXPECT_EQ(PortFromText(p.text), p.stored) << p.text;

    // A number outside the ports is refused; a text that is no number keeps the default port.
    struct Typed {
        const char* text;
        bool acceptable;
    } typed[] = {
        {"1", true},
        {"65535", true},
        {"1749", true},
        {"+80", true},
        {"00080", true},
        {"0", false},
        {"65536", false},
        {"70000", false},
        {"-1", false},
        {"-0", false},
        {"99999999999", false},
        {"000000000000065536", false},
        {"", true},
        {"abc", true},
        {" 80", true},
        {"0x50", true},
        {"-", true},
    };
    for (const Typed& t : typed)
        EXPECT_EQ(PortTextAcceptable(t.text), t.acceptable) << t.text;
}

} // namespace
