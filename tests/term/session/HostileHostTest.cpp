// A hostile host floods the session: a subnegotiation that never ends, a line that never
// ends, a million Telnet commands (half of them asking for replies it never reads) and
// 256 MiB of text; and, with the real terminal window, requests for reports and column
// switches while it never reads. The session must keep the event loop running between reads,
// hold no more than a bounded amount of memory, and show every data byte.
#include "tests/term/session/SessionTestKit.h"
#include "term/emulator/IpVT100Emulator.h"
#include "term/window/IpTerminal.h"
#include "platform/core/Application.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <malloc.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace qorm;
using namespace qorm::session::test;

namespace {

constexpr size_t MiB = 1u << 20;

// Nanoseconds the calling thread has waited, ready to run, for a processor, as the kernel
// counts it; 0 where it does not.
qint64 WaitedForProcessor()
{
    std::ifstream f("/proc/thread-self/schedstat");
    long long running = 0, waiting = 0;
    f >> running >> waiting;
    return waiting;
}

// The event loop's turns as a 10 ms timer sees them: the longest gap between two, and the
// most a memory measure reached, sampled at each. A gap counts the loop's own time only: what
// the kernel kept its thread waiting for a processor is the machine's load, which stretches
// every turn alike (hundreds of milliseconds on a busy 2-core machine); a stall is work or a
// wait of the loop's own, which this still counts in full.
class LoopWatch {
public:
    explicit LoopWatch(size_t (*measure)()) : measure_(measure), before(measure()), peak(before)
    {
        clock_.start();
        QObject::connect(&ticker_, &QTimer::timeout, [this] { Turn(); });
    }
    void Start()
    {
        lastTick_ = clock_.nsecsElapsed();
        lastWaited_ = WaitedForProcessor();
        ticker_.start(10);
    }
    // The time since the last turn counts as a gap too.
    void Stop()
    {
        ticker_.stop();
        Turn();
    }
    void Sample() { peak = std::max(peak, measure_()); }
    double Seconds() const { return double(clock_.elapsed()) / 1000; }
    // What the watch saw, for the test's output.
    std::string Summary() const
    {
        const int waitedShare = watched_ > 0 ? int(100 * waited_ / watched_) : 0;
        return "worst event-loop gap " + std::to_string(worstGap) + " ms (" + std::to_string(worstWallGap) +
               " ms on the clock), waited for a processor " + std::to_string(waitedShare) + " % of the time";
    }

private:
    void Turn()
    {
        const qint64 now = clock_.nsecsElapsed(), waitedNow = WaitedForProcessor();
        const qint64 gap = now - lastTick_, waited = std::clamp<qint64>(waitedNow - lastWaited_, 0, gap);
        worstGap = std::max(worstGap, (gap - waited) / 1000000);
        worstWallGap = std::max(worstWallGap, gap / 1000000);
        watched_ += gap;
        waited_ += waited;
        lastTick_ = now;
        lastWaited_ = waitedNow;
        Sample();
    }

    size_t (*measure_)();
    QElapsedTimer clock_;
    QTimer ticker_;
    qint64 lastTick_ = 0, lastWaited_ = 0; // ns
    qint64 watched_ = 0, waited_ = 0;      // ns

public:
    const size_t before;
    size_t peak;
    qint64 worstGap = 0;     // ms of the loop's own time
    qint64 worstWallGap = 0; // ms on the clock
};

TEST(HostileHost, FloodStaysBoundedAndResponsive)
{
    qorm::test::TPeerListener listener;
    std::atomic<bool> stop{false};
    std::atomic<size_t> dataSent{0};
    std::string line(78, 'd');
    line += "\r\n";

    std::thread host([&] {
        const int fd = listener.Accept(10000);
        if (fd < 0)
            return;
        auto send = [&](const std::string& bytes) {
            size_t done = 0;
            while (done < bytes.size() && !stop) {
                const ssize_t n =
                    ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                done += size_t(n);
            }
            return !stop;
        };
        std::string block(MiB, 'x');
        // A subnegotiation of 8 MiB, then its end and a marker the terminal must show.
        bool ok = send(Bytes({255, 250, 24}));
        for (int i = 0; ok && i < 8; ++i)
            ok = send(block);
        ok = ok && send(Bytes({255, 240}) + "<after-sb>");
        // A line of 8 MiB without CR LF.
        std::string endless(MiB, 'y');
        for (int i = 0; ok && i < 8; ++i)
            ok = send(endless);
        // A million commands: NOPs, and requests that each want a reply we never read.
        std::string commands;
        for (int i = 0; i < 500000; ++i)
            commands += Bytes({255, 241, 255, 253, 99});
        ok = ok && send(commands);
        // 256 MiB of text, an IAC IAC now and then.
        std::string text;
        while (text.size() < 4 * MiB)
            text += line;
        text.replace(1000, 2, Bytes({255, 255}));
        for (int i = 0; ok && i < 64; ++i) {
            ok = send(text);
            if (ok)
                dataSent += text.size() - 1;
        }
        // An orderly end: a close with our unread replies pending would reset the connection
        // and cut off what the client has not read yet.
        ::shutdown(fd, SHUT_WR);
        char sink[65536];
        while (!stop && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    });

    TIpClient client;
    TFakeTerminal term(client);
    term.KeepData = false;
    size_t shown = 0;
    bool sawMarker = false;
    std::string edge; // the last bytes, to find the marker across blocks
    term.OnData = [&](std::string_view b) {
        shown += b.size();
        if (!sawMarker) {
            edge += b;
            sawMarker = edge.find("<after-sb>") != std::string::npos;
            if (edge.size() > 64)
                edge.erase(0, edge.size() - 64);
        }
    };
    int tooLong = 0;
    std::vector<std::string> otherErrors;
    client.OnError = [&](TIpClient&, TIpSocketHandle, int code, const std::string& text) {
        if (code == IpErrLineTooLong)
            ++tooLong;
        else
            otherErrors.push_back(text);
    };
    bool ended = false;
    client.OnStatus = [&](TIpClient&, TIpSocketHandle, TIpStatusType e, const TIpConnRec&,
                          const TIpSockStatRec&) { ended = ended || e == stDisconnect; };

    LoopWatch watch(ResidentBytes);
    watch.Start();

    client.ConnectSocket("127.0.0.1:" + std::to_string(listener.Port()));
    const bool done = RunUntil([&] { return ended; }, 120000);
    watch.Stop();
    stop = true;
    host.join();
    ASSERT_TRUE(done) << "the flood did not end in time; shown " << shown;

    EXPECT_TRUE(sawMarker);
    // Everything but the commands and the subnegotiation reached the terminal.
    EXPECT_EQ(shown, 10 + 8 * MiB + dataSent.load());
    // 8 MiB without CR LF: one report per MiB collected (the last part ends with the text).
    EXPECT_GE(tooLong, 7);
    EXPECT_LE(tooLong, 8);
    EXPECT_TRUE(otherErrors.empty()) << otherErrors.front();
    const size_t growth = watch.peak - watch.before;
    EXPECT_LT(watch.worstGap, 500) << "the event loop stalled";
    EXPECT_LT(growth, 64 * MiB) << "resident memory grew by " << growth / MiB << " MiB";
    RecordProperty("worst_gap_ms", int(watch.worstGap));
    RecordProperty("worst_wall_gap_ms", int(watch.worstWallGap));
    RecordProperty("growth_mib", int(growth / MiB));
    std::printf("flood: %.1f s, %s, memory growth %zu MiB\n", watch.Seconds(), watch.Summary().c_str(),
                growth / MiB);
}

// Counts the size reports (IAC SB NAWS) in the bytes a host reads, block by block, without
// keeping them: what the host's thread holds would count as the client's resident memory.
class NawsCounter {
public:
    void Add(std::string_view block)
    {
        carry_ += block;
        for (size_t at = carry_.find(naws_); at != std::string::npos; at = carry_.find(naws_, at + 1))
            ++reports;
        // A report split between two blocks is found with the next one; the kept bytes are
        // fewer than a report, so none is counted twice.
        carry_.erase(0, carry_.size() - std::min(carry_.size(), naws_.size() - 1));
    }
    int reports = 0;

private:
    const std::string naws_ = Bytes({255, 250, 31});
    std::string carry_;
};

// Sent after each flood: keypad application mode, which no flood resets, tells that all before
// it was shown, also when more follows at once.
const std::string Marker = "\033=";

struct WindowFloodCase {
    const char* name;
    std::string prelude; // sent first
    std::string unit;    // then this, repeat times, then the marker
    int repeat;
    int moreMiB;     // then about this many MiB more of unit, sent while the window shows the rest
    size_t bytePuts; // one-byte puts by the terminal (keys), made by the test
    bool fillsQueue; // the flood fills the send queue: told once, then drained
    int maxNaws;     // size reports the host may receive at most
    // Allocated memory grows by less: the send queue's 16 MiB, the window's backlog and the reads
    // in flight; or, where the queue stays small, the backlog and the reads alone.
    size_t maxGrowthMiB = 40;
    int receiveBuffer = 0; // asked of the system; 0: the program's own size
};

void PrintTo(const WindowFloodCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowFlood : public ::testing::TestWithParam<WindowFloodCase> {};

// The real terminal window on a host that floods and never reads: the queue holds no more than
// its bound in memory, including each item's overhead, gives it back (to the system, too) once
// the host reads, and says so once; the session reads no faster than the window shows; the event
// loop keeps turning, also while the queue drains; column switches send few size reports.
TEST_P(WindowFlood, StaysBoundedAndResponsive)
{
    const WindowFloodCase& c = GetParam();
    qorm::test::TPeerListener listener;
    std::atomic<bool> sent{false}, stop{false};
    std::latch drain{1}; // the host starts reading
    NawsCounter naws;    // in what the host read, once it reads
    // Made before anything is measured (they live on in the host's thread).
    std::string flood = c.prelude;
    for (int i = 0; i < c.repeat; ++i)
        flood += c.unit;
    flood += Marker;
    std::string more;
    if (c.moreMiB > 0)
        while (more.size() + c.unit.size() <= MiB)
            more += c.unit;
    std::thread host([&] {
        const int fd = listener.Accept(10000);
        if (fd < 0)
            return;
        const auto send = [&](const std::string& bytes) {
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0 || stop)
                    return false;
                done += size_t(n);
            }
            return true;
        };
        bool ok = send(flood);
        for (int i = 0; ok && i < c.moreMiB; ++i)
            ok = send(more);
        sent = true;
        drain.wait();
        char sink[65536];
        for (ssize_t n; (n = ::recv(fd, sink, sizeof sink, 0)) > 0;) // until the client closes
            naws.Add(std::string_view(sink, size_t(n)));
        ::close(fd);
    });

    int dialogs = 0;
    const ErrorSink oldSink = SetErrorSink([&](const QString&) { ++dialogs; });
    bool drainOpen = false;
    const auto openDrain = [&] {
        if (!std::exchange(drainOpen, true))
            drain.count_down();
    };
    // However the test ends, the host is let go; the client, made after this, is gone by then.
    std::unique_ptr<void, std::function<void(void*)>> finish(&stop, [&](void*) {
        stop = true;
        openDrain();
        host.join();
        SetErrorSink(oldSink);
    });
    // The terminal as the program sets it up.
    TIpClient client;
    TIpVT100Emulator emu;
    TIpTerminal term;
    term.SetHalfDuplex(true);
    term.SetLazyByteDelay(80);
    term.SetScrollback(false);
    term.SetEmulator(&emu);
    term.SetSockControl(&client);
    if (c.receiveBuffer > 0)
        client.ReceiveBufferSize = c.receiveBuffer;
    int queueFull = 0;
    std::vector<std::string> otherErrors;
    client.OnError = [&](TIpClient&, TIpSocketHandle, int code, const std::string& text) {
        if (code == IpErrSendQueueFull && text == "Send queue full, exceeds MaxSendQueue")
            ++queueFull;
        else if (code != IpErrLineTooLong) // the floods have no line ends
            otherErrors.push_back(text);
    };
    uint32_t probe = 0; // a byte put once the host reads: what waited went before it
    bool probeSent = false;
    client.OnItemSent = [&](TIpClient&, TIpSocketHandle, uint32_t item, uint32_t) {
        probeSent = probeSent || (probe != 0 && item == probe);
    };
    bool ended = false;
    client.OnStatus = [&](TIpClient&, TIpSocketHandle, TIpStatusType e, const TIpConnRec&,
                          const TIpSockStatRec&) { ended = ended || e == stDisconnect; };

    malloc_trim(0);
    LoopWatch watch(AllocatedBytes);
    const size_t before = watch.before;
    const size_t residentBefore = ResidentBytes();

    client.ConnectSocket("127.0.0.1:" + std::to_string(listener.Port()));
    ASSERT_TRUE(RunUntil([&] { return client.GetMasterTerminal(client.Handle()) == &term; }, 10000));
    // Keys typed one at a time, as the window puts them, while the host reads nothing.
    for (size_t i = 0; i < c.bytePuts; ++i) {
        const char key = char('a' + i % 26);
        client.scPutBlock(client.Handle(), &key, 1, false);
        if (i % 4096 == 0)
            watch.Sample();
    }
    watch.Start();
    // A host that floods on past the marker is still sending when the window shows it.
    const bool shown = RunUntil([&] { return (sent || c.moreMiB > 0) && emu.vttGetAppKeypad(); }, 120000);
    watch.Stop();
    const size_t growth = watch.peak - before;
    const qint64 worstGap = watch.worstGap;
    RecordProperty("worst_gap_ms", int(worstGap));
    RecordProperty("worst_wall_gap_ms", int(watch.worstWallGap));
    RecordProperty("growth_kib", int(growth >> 10));
    std::printf("%s: %.1f s, %s, memory growth %zu MiB\n", c.name, watch.Seconds(), watch.Summary().c_str(),
                growth / MiB);
    EXPECT_TRUE(shown) << "the flood was not shown in time";
    EXPECT_LT(growth, c.maxGrowthMiB * MiB) << "allocated memory grew by " << growth / MiB << " MiB";
    EXPECT_LT(worstGap, 350) << "the event loop stalled";
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(otherErrors.empty()) << otherErrors.front();
    if (c.fillsQueue)
        EXPECT_TRUE(RunUntil([&] { return queueFull > 0; }, 5000));
    EXPECT_EQ(queueFull, c.fillsQueue ? 1 : 0);

    openDrain();
    if (c.fillsQueue) {
        // The host reads: the queue drains, the event loop turning meanwhile, and its memory
        // comes back. The queue is empty once a byte put behind what waits has gone (it may
        // also have emptied into the kernel's buffers before the host read).
        LoopWatch drainWatch(AllocatedBytes);
        drainWatch.Start();
        bool probed = false;
        const bool drained = RunUntil(
            [&] {
                try {
                    if (!probed)
                        probe = client.PutBlock("z", 1);
                    probed = true;
                } catch (const EIpSessionError&) {
                    // still full: put again on the next turn
                }
                return probed && (probe == 0 || probeSent);
            },
            60000);
        drainWatch.Stop();
        std::printf("%s: drained in %.1f s, %s\n", c.name, drainWatch.Seconds(), drainWatch.Summary().c_str());
        EXPECT_TRUE(drained);
        EXPECT_LT(drainWatch.worstGap, 350) << "the event loop stalled while the queue drained";
        // Given back to the system, not only to the allocator: the session trims the heap itself.
        const size_t resident = ResidentBytes();
        std::printf("%s: resident memory after the drain %+.1f MiB\n", c.name,
                    (double(resident) - double(residentBefore)) / MiB);
        EXPECT_LT(resident, residentBefore + 6 * MiB)
            << "resident after the drain: +" << (resident - residentBefore) / MiB << " MiB";
        malloc_trim(0);
        EXPECT_LT(AllocatedBytes(), before + 4 * MiB)
            << "still held after the drain: " << (AllocatedBytes() - before) / MiB << " MiB";
    }
    client.CloseSocket();
    EXPECT_TRUE(RunUntil([&] { return ended; }, 10000));
    finish.reset(); // the host has read all: what it got counts
    EXPECT_LE(naws.reports, c.maxNaws);
    if (!c.prelude.empty())
        EXPECT_GE(naws.reports, 1); // the agreement is answered with the size
}

INSTANTIATE_TEST_SUITE_P(
    HostileHost, WindowFlood,
    ::testing::Values(
        // Cursor position, device attributes, DECID and status: a report each, never read.
        WindowFloodCase{"ReportRequests", "", "\033[6n\033[c\033Z\033[5n", 400000, 0, 0, true, 0},
        // A program putting one byte at a time, as keys are put.
        WindowFloodCase{"OneBytePuts", "", "", 0, 0, 3000000, true, 0},
        // 132 and 80 columns in turn, with the size agreed: the size goes out only when it
        // differs from the last one sent, once per turn at most. The host floods on faster than
        // the window works, into a receive buffer that lets an unpaused session read at full
        // speed: the session reads no more while the window holds its backlog.
        WindowFloodCase{"ColumnSwitches", Bytes({255, 253, 31}), "\033[?3h\033[?3l", 300000, 256, 0,
                        false, 2000, 16, 1 << 20}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
