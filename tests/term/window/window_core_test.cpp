// The terminal window's core: properties and their ranges, the socket binding through the
// socket-component contract, the data intake, the capture file, the timer's counts, the sizes
// and the emulator binding.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <stdexcept>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "term/window/IpTerminal.h"
#include "term/emulator/IpTTYEmulator.h"
#include "term/emulator/IpVT100Emulator.h"
#include "platform/core/Application.h"
#include "tests/term/window/window_fixture.h"

using namespace qorm;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Strips trailing spaces from a row; for a blank row find_last_not_of gives npos, npos + 1 wraps
// to 0 and the whole row is erased, giving "".
std::string Trimmed(const TIpCustomTerminal& t, int32_t row)
{
    std::string s = t.tmGetLine(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The connect notice for socket 7 binds the terminal once Pump runs the posted messages, and as
// the only terminal it holds the master role; the received CR LF moves "world" from row 1 to row
// 2.
TEST(WindowIntake, ReceivedBytesReachTheScreenThroughTheSocket)
{
    FakeSockControl sock;
    TIpTerminal term;
    term.SetSockControl(&sock);
    sock.Connect(7);
    Pump();
    ASSERT_EQ(term.Socket(), 7u);
    EXPECT_TRUE(term.IsMasterTerminal());
    sock.Receive(7, "hello\r\nworld");
    Pump();
    EXPECT_EQ(Trimmed(term, 1), "hello");
    EXPECT_EQ(Trimmed(term, 2), "world");
}

// A TTY emulator that counts what it is handed and fails the first block.
class FailingOnceEmulator final : public TIpTTYEmulator {
public:
    // The block is recorded before the first call throws, so handed shows what the failed call was
    // given; from the second call on, blocks go through to the TTY emulator.
    void ProcessBlock(const uint8_t* data, size_t count) override
    {
        ++calls;
        handed.append(reinterpret_cast<const char*>(data), count);
        if (calls == 1)
            throw std::runtime_error("parser failed");
        TIpTTYEmulator::ProcessBlock(data, count);
    }
    int calls = 0;
    std::string handed;
};

// Catches what the handler guard reports.
struct ErrorLog {
    // SetErrorSink returns the sink it replaces, which the destructor puts back so this collector
    // never outlives the test.
    ErrorLog()
    {
        previous = qorm::SetErrorSink([this](const QString& m) { messages.push_back(m.toStdString()); });
    }
    ~ErrorLog() { qorm::SetErrorSink(previous); }
    qorm::ErrorSink previous;
    std::vector<std::string> messages;
};

TEST(WindowIntake, BytesWrittenWhileTheQueueIsProcessedNeverMoveTheBytesBeingRead)
{
    TIpTerminal term;
    // A block large enough that growing the queue gives its memory back to the system.
    const std::string first(1 << 19, 'a');
    const std::string later = std::string(1 << 20, 'b') + "\r\nEND";
    bool written = false;
    // The written flag makes the callback write once; without it every cursor move during
    // processing would queue another megabyte.
    term.OnCursorMoved = [&](TIpTerminalBuffer*, int32_t, int32_t) {
        if (!written) {
            written = true;
            term.WriteString(later);
        }
    };
    // WriteString only queues the bytes; Pump runs the event loop that hands them to the emulator.
    term.WriteString(first + "\r\nFIRST");
    Pump();
    EXPECT_TRUE(written);
    // END on the bottom row and a full row of 'b' above it show the block queued during processing
    // arrived whole after the first.
    EXPECT_EQ(Trimmed(term, 24), "END");
    EXPECT_EQ(term.tmGetLine(22), std::string(80, 'b'));
}

// The extra stuff message still yields one call for "abc", and the failure is reported once with
// the exception's text; "abcd" handed but only "d" on row 1 shows the failed block was dropped,
// not retried or shown.
TEST(WindowIntake, ABlockTheEmulatorFailsOnIsDroppedAndReportedOnce)
{
    ErrorLog log;
    TIpTerminal term;
    FailingOnceEmulator emu;
    term.SetEmulator(&emu);
    term.WriteString("abc");
    qorm::PostMessage(&term, CM_IPTERMSTUFF);
    Pump();
    EXPECT_EQ(emu.calls, 1);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "parser failed");
    term.WriteString("d");
    Pump();
    EXPECT_EQ(emu.handed, "abcd");
    EXPECT_EQ(Trimmed(term, 1), "d");
    // Unbinds the local emulator before the test ends.
    term.SetEmulator(nullptr);
}

TEST(WindowIntake, ThreeBlocksBeforeTheirFirstStuffMessageAreProcessedAsOne)
{
    TIpTerminal term;
    FailingOnceEmulator emu;
    // Starting at 1 skips the thrown failure, so calls reaching 2 means the three posted blocks
    // made exactly one ProcessBlock call.
    emu.calls = 1; // no failure here
    term.SetEmulator(&emu);
    PostTermData(term, "one ");
    PostTermData(term, "two ");
    PostTermData(term, "three");
    Pump();
    EXPECT_EQ(emu.calls, 2);
    EXPECT_EQ(emu.handed, "one two three");
    term.SetEmulator(nullptr);
}

// A count of 1000 with two bytes reads just "xy", and a count of -5 reads nothing from "zz", so
// row 1 holds "xy" alone.
TEST(WindowIntake, ACountBeyondTheBytesSentReadsOnlyTheBytes)
{
    TIpTerminal term;
    qorm::PostMessage(&term, CM_IPTERMDATA, 0, 1000, QByteArray("xy"));
    qorm::PostMessage(&term, CM_IPTERMDATA, 0, -5, QByteArray("zz"));
    Pump();
    EXPECT_EQ(Trimmed(term, 1), "xy");
}

TEST(WindowTimer, TheIdleTimeCountStopsAtItsLargestValue)
{
    TIpTerminal term;
    // A blink time of 0 keeps blinking out of the counts.
    term.SetBlinkTime(0);
    term.tmBeat();
    // Longer idle than a 32-bit count of milliseconds holds.
    for (int64_t i = 0; i < int64_t(INT32_MAX) / 100 + 10; ++i)
        term.tmBeat();
    EXPECT_EQ(term.LazyTimeCount(), INT32_MAX);
    // A byte after the long idle is shown on the next tick.
    term.WriteString("x");
    Pump();
    term.tmBeat();
    EXPECT_EQ(term.LazyTimeCount(), 0);
    term.tmFlushPaint();
    Cells cells(term);
    // More than two silver pixels in cell 1,1 show the 'x' was painted.
    EXPECT_GT(cells.Count(1, 1, Rgb(clSilver)), 2);
}

// Takes every block and does nothing with it.
class NullEmulator final : public TIpTTYEmulator {
public:
    // Counts the bytes and draws nothing, so 2 GiB can pass without screen work.
    void ProcessBlock(const uint8_t*, size_t count) override { total += count; }
    uint64_t total = 0;
};

TEST(WindowTimer, TheFloodByteCountStopsAtItsLargestValue)
{
    TIpTerminal term;
    NullEmulator emu;
    term.SetEmulator(&emu);
    term.SetBlinkTime(0);
    term.SetUseLazyDisplay(false); // nothing resets the count
    // More bytes than a 32-bit count holds, in large blocks that the queue takes as they come.
    const QByteArray block(128 << 20, 'x');
    // 17 blocks of 128 MiB make 2,281,701,376 bytes, above INT32_MAX of 2,147,483,647.
    for (int i = 0; i < 17; ++i) {
        qorm::PostMessage(&term, CM_IPTERMDATA, 0, block.size(), block);
        do // a turn of the event loop works through a time budget's share
            Pump();
        while (term.tmPendingBytes() > 0);
    }
    ASSERT_GT(emu.total, uint64_t(INT32_MAX));
    EXPECT_EQ(term.LazyByteCount(), INT32_MAX);
    term.SetEmulator(nullptr);
}

TEST(WindowTimer, LazyDisplayPaintsByTimeOrByBytes)
{
    TIpTerminal term;
    term.SetBlinkTime(0);
    // A paint is due once more than 80 bytes have arrived since the last one.
    term.SetLazyByteDelay(80);
    term.tmBeat();
    term.tmBeat(); // the first screen, after 200 ms
    ASSERT_EQ(term.LazyTimeCount(), 0);
    term.WriteString("a");
    Pump();
    term.tmBeat(); // 100 ms: not past the time threshold
    // With the default time delay of 100, a count of 100 is not past it; the next tick at 200
    // paints and resets the count.
    EXPECT_EQ(term.LazyTimeCount(), 100);
    term.tmBeat(); // 200 ms
    EXPECT_EQ(term.LazyTimeCount(), 0);
    term.WriteString(std::string(81, 'b'));
    Pump();
    // 81 bytes is one past the 80-byte delay, so this tick paints and clears both counts.
    term.tmBeat(); // more than 80 bytes: at once
    EXPECT_EQ(term.LazyByteCount(), 0);
    EXPECT_EQ(term.LazyTimeCount(), 0);
}

TEST(WindowProperties, RangesOfTheSetters)
{
    TIpTerminal term;
    struct Case {
        int32_t set;
        int32_t blink;
    } blinks[] = {{100, 250}, {-5, 0}, {0, 0}, {250, 250}, {251, 251}, {1000, 1000}};
    for (const Case& c : blinks) {
        term.SetBlinkTime(c.set);
        EXPECT_EQ(term.BlinkTime(), c.blink) << c.set;
    }
    struct Delay {
        int32_t set;
        int32_t bytes;
        int32_t time;
    } delays[] = {{0, 200, 100}, {2000, 200, 100}, {1024, 1024, 100}, {1, 1, 1}, {1001, 1001, 1}};
    for (const Delay& d : delays) {
        term.SetLazyByteDelay(d.set);
        term.SetLazyTimeDelay(d.set);
        EXPECT_EQ(term.LazyByteDelay(), d.bytes) << d.set;
        EXPECT_EQ(term.LazyTimeDelay(), d.time) << d.set;
    }
}

TEST(WindowProperties, BlinkFlipsAfterTheTimeIsExceeded)
{
    TIpTerminal term;
    TIpVT100Emulator emu;
    term.SetEmulator(&emu);
    term.SetUseLazyDisplay(false);
    term.WriteString("\x1b[5mB\x1b[0m");
    Pump();
    Cells cells(term);
    ASSERT_GT(cells.Count(1, 1, Rgb(clSilver)), 2);
    // With the default 500 ms the phase flips every sixth tick (600 ms): the first flip shows
    // the characters, the second only the background.
    const int cellPixels = term.CharWidth() * term.CharHeight();
    for (int i = 0; i < 11; ++i)
        term.tmBeat();
    EXPECT_GT(cells.Count(1, 1, Rgb(clSilver)), 2);
    term.tmBeat();
    EXPECT_EQ(cells.Count(1, 1, Rgb(clBlack)), cellPixels) << "blink-off phase shows the background";
    for (int i = 0; i < 6; ++i)
        term.tmBeat();
    EXPECT_GT(cells.Count(1, 1, Rgb(clSilver)), 2);
    QImage before;
    // BlinkTime -5 stores 0: nothing blinks any more.
    term.SetBlinkTime(-5);
    before = term.BackingImage();
    for (int i = 0; i < 20; ++i)
        term.tmBeat();
    EXPECT_EQ(term.BackingImage(), before);
    term.SetEmulator(nullptr);
}

// --- Capture file

struct CaptureDir {
    // The capture file name is relative, so the working directory moves into the temporary one;
    // the destructor body restores it before the members are destroyed and the directory is
    // removed.
    CaptureDir() { EXPECT_TRUE(dir.isValid()); old = QDir::currentPath(); QDir::setCurrent(dir.path()); }
    ~CaptureDir() { QDir::setCurrent(old); }
    std::string Path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    QTemporaryDir dir;
    QString old;
};

TEST(WindowCapture, ModesNamesAndWhatIsCaptured)
{
    CaptureDir d;
    TIpTerminal term;
    // An empty name falls back to IPTERM.CAP once capture turns on.
    term.SetCaptureFile("");
    term.SetCapture(cmOn);
    EXPECT_EQ(term.CaptureFile(), "IPTERM.CAP");
    EXPECT_EQ(term.Capture(), cmOn);
    PostTermData(term, "\x1b[1mrx");
    Pump();
    term.WriteString(" local");
    Pump();
    // Half duplex echo goes to the emulator alone.
    term.SetHalfDuplex(true);
    uint8_t key = 'k';
    term.CurrentEmulator().KeyPress(key);
    EXPECT_EQ(Trimmed(term, 1).back(), 'k');
    // Appending while on changes nothing.
    term.SetCapture(cmAppend);
    EXPECT_EQ(term.Capture(), cmOn);
    term.SetCapture(cmOff);
    // The received escape sequence is kept as raw bytes, local writes are captured, and the
    // half-duplex echo of 'k' is not.
    EXPECT_EQ(ReadFile(d.Path("IPTERM.CAP")), "\x1b[1mrx local");

    // Append to the existing file: it follows the old content and reads cmOn.
    term.SetCapture(cmAppend);
    // Append opens the old file, adds after its content and reports cmOn.
    EXPECT_EQ(term.Capture(), cmOn);
    term.WriteString("+more");
    Pump();
    // A new name while appending truncates the new file.
    {
        std::ofstream(d.Path("other.cap")) << "old content";
    }
    term.SetCaptureFile("other.cap");
    EXPECT_EQ(term.Capture(), cmOn);
    term.WriteString("new");
    Pump();
    term.SetCapture(cmOff);
    EXPECT_EQ(ReadFile(d.Path("IPTERM.CAP")), "\x1b[1mrx local+more");
    // IPTERM.CAP gained "+more" after its old content; other.cap lost "old content" and holds only
    // what was written after the rename.
    EXPECT_EQ(ReadFile(d.Path("other.cap")), "new");
}

TEST(WindowCapture, OpenFailuresNameTheFileAndCaptureNothing)
{
    CaptureDir d;
    TIpTerminal term;
    term.SetCaptureFile("missing.cap");
    try {
        term.SetCapture(cmAppend);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot open file missing.cap");
    }
    // The failed open still leaves cmAppend as the mode, yet the write after it creates no file.
    EXPECT_EQ(term.Capture(), cmAppend);
    term.WriteString("x");
    Pump();
    EXPECT_FALSE(QFile::exists("missing.cap"));

    // Turning capture off first lets the next SetCapture open the new name from scratch.
    term.SetCapture(cmOff);
    term.SetCaptureFile("no/such/dir.cap");
    try {
        term.SetCapture(cmOn);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot create file no/such/dir.cap");
    }
}

TEST(WindowCapture, ALinkPlantedAtTheNameIsNotFollowed)
{
    CaptureDir d;
    {
        std::ofstream(d.Path("victim")) << "keep";
    }
    // IPTERM.CAP is made a link to victim before any capture opens it.
    ASSERT_EQ(::symlink(d.Path("victim").c_str(), d.Path("IPTERM.CAP").c_str()), 0);
    TIpTerminal term;
    for (TIpCaptureMode mode : {cmOn, cmAppend}) {
        // Capture is off before each mode, so each attempt opens the name anew; the payload
        // written after a refused open must not reach victim.
        term.SetCapture(cmOff);
        EXPECT_THROW(term.SetCapture(mode), std::runtime_error) << mode;
        term.WriteString("payload");
        Pump();
    }
    EXPECT_EQ(ReadFile(d.Path("victim")), "keep");
}

TEST(WindowCapture, ANewFileIsTheUsersAlone)
{
    CaptureDir d;
    // With a zero umask the file mode comes from the open call alone; the old mask is put back at
    // once.
    const mode_t oldMask = ::umask(0);
    TIpTerminal term;
    term.SetCapture(cmOn);
    term.SetCapture(cmOff);
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(d.Path("IPTERM.CAP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An existing file keeps its mode.
    ASSERT_EQ(::chmod(d.Path("IPTERM.CAP").c_str(), 0644), 0);
    term.SetCapture(cmOn);
    term.SetCapture(cmOff);
    ASSERT_EQ(::stat(d.Path("IPTERM.CAP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// --- Socket binding

TEST(WindowSocket, NoticesOfOtherSocketsAreIgnored)
{
    FakeSockControl sock;
    TIpTerminal term;
    term.SetSockControl(&sock);
    sock.Connect(1);
    Pump();
    ASSERT_EQ(term.Socket(), 1u);
    sock.Connect(2); // a second socket while bound
    Pump();
    EXPECT_EQ(term.Socket(), 1u);
    // A disconnect for socket 2 leaves the binding to socket 1.
    qorm::PostMessage(&term, CM_IPSOCKETSTATUS, 2, IpStatusDisconnected);
    Pump();
    EXPECT_EQ(term.Socket(), 1u);
    // A connect notice without the high word is not one.
    sock.Disconnect(1);
    Pump();
    EXPECT_EQ(term.Socket(), IpNoSocket);
    qorm::PostMessage(&term, CM_IPSOCKETSTATUS, 2, 0x00000001);
    Pump();
    EXPECT_EQ(term.Socket(), IpNoSocket);
    // Registering while a connection is up is answered with its notice.
    TIpTerminal late;
    late.SetSockControl(&sock);
    Pump();
    EXPECT_EQ(late.Socket(), 2u);
}

TEST(WindowSocket, TwoTerminalsOnOneSocketAndTheMasterRole)
{
    FakeSockControl sock;
    TIpTerminal a, b;
    a.SetSockControl(&sock);
    b.SetSockControl(&sock);
    sock.Connect(5);
    Pump();
    // Both terminals are attached to the one socket and exactly one holds the master role.
    EXPECT_EQ(sock.attached[5].size(), 2u);
    const bool aFirst = a.IsMasterTerminal();
    EXPECT_NE(aFirst, b.IsMasterTerminal());
    TIpTerminal& first = aFirst ? a : b;
    TIpTerminal& second = aFirst ? b : a;
    sock.Receive(5, "both");
    Pump();
    EXPECT_EQ(Trimmed(a, 1), "both");
    EXPECT_EQ(Trimmed(b, 1), "both");
    // The master detaches: the role stays empty until a terminal attaches again.
    first.SetActive(false);
    // The component has no master after the master detaches, and the remaining terminal is not
    // promoted.
    EXPECT_EQ(sock.GetMasterTerminal(5), nullptr);
    EXPECT_FALSE(second.IsMasterTerminal());
    first.SetActive(true);
    EXPECT_TRUE(first.IsMasterTerminal());
    // Only the master answers reports.
    TIpVT100Emulator ea, eb;
    first.SetEmulator(&ea);
    second.SetEmulator(&eb);
    sock.Receive(5, "\x1b[5n");
    Pump();
    // The status request reaches both emulators, but sent holds a single reply, from the master.
    EXPECT_EQ(sock.sent, "\x1b[0n");
    first.SetEmulator(nullptr);
    second.SetEmulator(nullptr);
}

TEST(WindowSocket, ARefusedAttachUnbindsSilently)
{
    FakeSockControl sock;
    TIpTerminal term;
    term.SetSockControl(&sock);
    // Socket 9 was never connected, so the component refuses the attach; the terminal ends unbound
    // without throwing.
    term.SetSocket(9); // unknown to the component
    EXPECT_EQ(term.Socket(), IpNoSocket);
}

TEST(WindowSocket, AfterItsComponentIsGoneTheTerminalStaysInactive)
{
    TIpTerminal term;
    {
        FakeSockControl sock;
        term.SetSockControl(&sock);
        sock.Connect(3);
        Pump();
        ASSERT_EQ(term.Socket(), 3u);
    }
    // Destroying the component cleared the terminal's link, its socket and its active state.
    EXPECT_EQ(term.SockControl(), nullptr);
    EXPECT_EQ(term.Socket(), IpNoSocket);
    EXPECT_FALSE(term.Active());
    FakeSockControl next;
    term.SetSockControl(&next);
    next.Connect(4);
    Pump();
    EXPECT_EQ(term.Socket(), 4u);
    // The new connect binds the socket, yet the still inactive terminal is not attached to it.
    EXPECT_TRUE(next.attached[4].empty());
}

TEST(WindowSocket, TypedKeysGoOutAndHalfDuplexYieldsToTheHostsEcho)
{
    FakeSockControl sock;
    TIpTerminal term;
    term.SetSockControl(&sock);
    sock.Connect(1);
    Pump();
    term.SetHalfDuplex(true);
    uint8_t key = 'q';
    term.CurrentEmulator().KeyPress(key);
    EXPECT_EQ(sock.sent, "q");
    EXPECT_EQ(Trimmed(term, 1), "q");
    // With the host echoing, the key still goes out but is no longer shown locally, so row 1 stays
    // "q".
    term.tmSetRemoteEcho(true);
    key = 'r';
    term.CurrentEmulator().KeyPress(key);
    EXPECT_EQ(sock.sent, "qr");
    EXPECT_EQ(Trimmed(term, 1), "q");
}

// --- Sizes and emulators

TEST(WindowSize, ColumnsAndRowsTellThePeer)
{
    FakeSockControl sock;
    TIpTerminal term;
    term.SetSockControl(&sock);
    sock.Connect(6);
    Pump();
    // 0 reads back as 80, and sends no notice, as the empty notices below show.
    term.SetColumns(0);
    EXPECT_EQ(term.Columns(), 80);
    // 1 column is refused by throwing and the width stays 80.
    EXPECT_THROW(term.SetColumns(1), EIpTerminalError);
    EXPECT_EQ(term.Columns(), 80);
    term.resize(200, 100);
    term.tmVScroll(SB_LINEDOWN);
    term.tmHScroll(SB_LINEDOWN);
    ASSERT_GT(term.OriginCol(), 1);
    Pump();
    // Window resizes and scrolling change the origin but send no notice.
    EXPECT_TRUE(sock.resizeNotices.empty()) << "resizing the window sends nothing";
    term.SetColumns(132);
    EXPECT_EQ(term.Columns(), 132);
    // A new column count returns the origin to 1,1.
    EXPECT_EQ(term.OriginCol(), 1);
    EXPECT_EQ(term.OriginRow(), 1);
    term.SetRows(30);
    Pump();
    // One notice each for the column and row changes.
    EXPECT_EQ(sock.resizeNotices, (std::vector<uintptr_t>{6, 6}));
    // 132 columns is 0x84 and 30 rows is 0x1E, each as two bytes with the high byte first.
    EXPECT_EQ(term.tmGetTelnetTermSize(), std::string("\x00\x84\x00\x1e", 4));
}

TEST(WindowEmulator, AChangeKeepsTheGeometryAndTheTermType)
{
    TIpTerminal term;
    // Without an external emulator the term type is empty.
    EXPECT_EQ(term.tmGetTelnetTermType(), "");
    term.SetColumns(132);
    term.SetRows(30);
    term.SetScrollbackRows(300);
    TIpVT100Emulator emu;
    term.SetEmulator(&emu);
    EXPECT_EQ(emu.teGetTerminal(), &term);
    // Binding the VT100 emulator keeps the 132x30 geometry and 300 scroll-back rows set before it,
    // while the term type becomes "vt100".
    EXPECT_EQ(term.tmGetTelnetTermType(), "vt100");
    EXPECT_EQ(term.Columns(), 132);
    EXPECT_EQ(term.Rows(), 30);
    EXPECT_EQ(term.ScrollbackRows(), 300);
    // Moving the emulator to another terminal leaves this one its internal emulator and size.
    {
        TIpTerminal other;
        emu.teSetTerminal(&other);
        EXPECT_EQ(term.Emulator(), nullptr);
        EXPECT_EQ(other.Emulator(), &emu);
        EXPECT_EQ(term.Columns(), 132);
        EXPECT_EQ(term.Rows(), 30);
    }
    // The other terminal is gone: the emulator is unbound.
    EXPECT_EQ(emu.teGetTerminal(), nullptr);
}

TEST(WindowEmulator, ADestroyedEmulatorLeavesTheInternalOne)
{
    TIpTerminal term;
    {
        TIpVT100Emulator emu;
        term.SetEmulator(&emu);
        // The VT100 sequence switches the screen to 132 columns.
        term.WriteString("\x1b[?3h");
        Pump();
        EXPECT_EQ(term.Columns(), 132);
    }
    EXPECT_EQ(term.Emulator(), nullptr);
    // The terminal falls back to its internal emulator and keeps the 132 columns, and writing
    // still reaches the screen.
    EXPECT_EQ(&term.CurrentEmulator(), &term.InternalEmulator());
    EXPECT_EQ(term.Columns(), 132);
    term.WriteString("after");
    Pump();
    EXPECT_EQ(Trimmed(term, 1), "after");
}

TEST(WindowCells, AccessorsOutsideTheBufferAndLineSetting)
{
    TIpTerminal term;
    // Rows 0 and 99 are outside the screen and read white; column 81 reads a background of 0 and
    // row 25 an empty line.
    EXPECT_EQ(term.tmGetForeColor(1, 0), clWhite);
    EXPECT_EQ(term.tmGetForeColor(99, 1), clWhite);
    EXPECT_EQ(term.tmGetBackColor(1, 81), 0u);
    EXPECT_EQ(term.tmGetLine(25), "");
    term.tmSetLine(2, "abc");
    // A short line is padded with spaces to 80 columns and a 100-byte one is cut to 80.
    EXPECT_EQ(term.tmGetLine(2), "abc" + std::string(77, ' '));
    term.tmSetLine(3, std::string(100, 'z'));
    EXPECT_EQ(term.tmGetLine(3), std::string(80, 'z'));
    term.tmSetAttributes(2, 1, TIpTerminalCharAttrs{tcaBold});
    EXPECT_TRUE(term.tmGetAttributes(2, 1).Contains(tcaBold));
    term.tmSetCharSet(2, 80, 2);
    EXPECT_EQ(term.tmGetCharSet(2, 80), 2);
    // Column 81 is outside the row, so setting it changes nothing and it reads 0.
    term.tmSetCharSet(2, 81, 2); // nothing outside
    EXPECT_EQ(term.tmGetCharSet(2, 81), 0);
    // Scroll-back rows are cells too.
    term.tmSetForeColor(-5, 1, 0x123456);
    EXPECT_EQ(term.tmGetForeColor(-5, 1), 0x123456u);
}

} // namespace
