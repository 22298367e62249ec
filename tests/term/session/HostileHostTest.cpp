// A hostile host floods the session: a subnegotiation that never ends, a line that never
// ends, a million Telnet commands (half of them asking for replies it never reads) and
// 256 MiB of text. The session must keep the event loop running between reads, hold no more
// than a bounded amount of memory, and show every data byte.
#include "tests/term/session/SessionTestKit.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qorm;
using namespace qorm::session::test;

namespace {

constexpr size_t MiB = 1u << 20;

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

    const size_t before = ResidentBytes();
    size_t peak = before;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, worstGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worstGap = std::max(worstGap, now - lastTick);
        lastTick = now;
        peak = std::max(peak, ResidentBytes());
    });
    ticker.start(10);

    client.ConnectSocket("127.0.0.1:" + std::to_string(listener.Port()));
    const bool done = RunUntil([&] { return ended; }, 120000);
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
    EXPECT_LT(worstGap, 500) << "the event loop stalled";
    EXPECT_LT(peak - before, 64 * MiB) << "resident memory grew by " << (peak - before) / MiB
                                       << " MiB";
    RecordProperty("worst_gap_ms", int(worstGap));
    RecordProperty("growth_mib", int((peak - before) / MiB));
    std::printf("flood: %.1f s, worst event-loop gap %lld ms, memory growth %zu MiB\n",
                double(clock.elapsed()) / 1000, static_cast<long long>(worstGap),
                (peak - before) / MiB);
}

} // namespace
