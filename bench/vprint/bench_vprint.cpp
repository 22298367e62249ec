// Heartbeat removal beside the literal rule; the printer's receipt path beside a bare memo.
#include "remote/vprint/PrintStream.h"
#include "remote/vprint/TfVPrint.h"

#include "platform/net/AsyncSocket.h"
#include "platform/skin/SkinStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

using namespace qorm;

namespace {

// Always restarts the search at the front and erases the match plus the one character after it,
// normally the newline Tickets appends. Text that rejoins after an erasure is therefore removed
// too, so "x*HEARTBEAT*\ny" becomes "xy".
std::string Literal(std::string chunk, const std::string& heartbeat)
{
    for (;;) {
        const size_t at = chunk.find(heartbeat);
        if (at == std::string::npos)
            return chunk;
        // The min stops a heartbeat at the very end from erasing past the string: with no
        // character after it, only the heartbeat's own length is erased.
        chunk.erase(at, std::min(chunk.size() - at, heartbeat.size() + 1));
    }
}

std::string Tickets(size_t bytes, bool heartbeats)
{
    std::string out;
    // Stops only once the bytes limit is reached, so the result overshoots by up to one ticket.
    for (int n = 1; out.size() < bytes; ++n) {
        char t[160];
        // n*7%5000 fits the width of 10, and n%10000 keeps the ticket number to four digits.
        std::snprintf(t, sizeof t, "QORMIRA TERMINAL 1\r\nSCALE A\r\nID: -\r\nGROSS %10d kg\r\nTICKET %04d\r\n\r\n",
                      n * 7 % 5000, n % 10000);
        out += t;
        if (heartbeats)
            out += "*HEARTBEAT*\n";
    }
    return out;
}

// Best of five, in milliseconds.
double Best(const std::function<void()>& run)
{
    // Starts far above any real time, so the first run always sets best.
    double best = 1e18;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

int Listen(int* port)
{
    // Binding port 0 on loopback lets the system pick a free port, which getsockname reads back.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // 4 MiB sent in 64 KiB chunks gives 64 chunks.
    const size_t total = 4 << 20;
    const size_t chunkSize = 64 << 10;

    // 1. Heartbeat removal.
    const std::string stream = Tickets(total, true);
    std::string a, b;
    const double ours = Best([&] { a = vprint::StripHeartbeat(stream, "*HEARTBEAT*"); });
    const double literal = Best([&] { b = Literal(stream, "*HEARTBEAT*"); });
    std::printf("heartbeat removal, %zu KiB of tickets: ours %.1f ms, literal %.1f ms (%s)\n", stream.size() >> 10,
                ours, literal, a == b ? "same text" : "TEXTS DIFFER");
    // With "AB", each literal erasure removes one A and two Bs and joins a new "AB". On small,
    // 4096 erasures remove all 8192 Bs, and each search first scans up to 16 KiB of As. Literal is
    // therefore timed only on the small input.
    const std::string hostile = std::string(1 << 20, 'A') + std::string(1 << 19, 'B');
    const std::string small = std::string(16 << 10, 'A') + std::string(8 << 10, 'B');
    const double oursHostile = Best([&] { a = vprint::StripHeartbeat(hostile, "AB"); });
    const double literalSmall = Best([&] { b = Literal(small, "AB"); });
    std::printf("rejoined heartbeats: ours %.1f ms for 1.5 MiB, literal %.1f ms for 24 KiB\n", oursHostile,
                literalSmall);

    // 2. Receipt path beside the bare control.
    const std::string text = Tickets(total, false);
    const double bare = Best([&] {
        QPlainTextEdit memo;
        memo.setReadOnly(true);
        memo.setLineWrapMode(QPlainTextEdit::NoWrap);
        memo.document()->setUndoRedoEnabled(false);
        memo.document()->setMaximumBlockCount(TfVPrint::MaxMemoLines + 1); // the same bound
        // The text is appended in the same chunks the window receives.
        for (size_t off = 0; off < text.size(); off += chunkSize) {
            QTextCursor c(memo.document());
            c.movePosition(QTextCursor::End);
            c.insertText(QString::fromLatin1(text.substr(off, chunkSize)));
        }
    });
    int port = 0;
    const int listener = Listen(&port);
    TSkinStore skins;
    int lines = 0;
    const double window = Best([&] {
        TfVPrint w(&skins);
        w.ResetTerminal(1, "127.0.0.1", port, "*HEARTBEAT*");
        w.show();
        // accept blocks until the window connects to the port given to ResetTerminal. Each of the
        // five runs takes one connection.
        const int conn = ::accept(listener, nullptr, nullptr);
        while (w.Sock->State() != wsConnected)
            QCoreApplication::processEvents();
        for (size_t off = 0; off < text.size(); off += chunkSize) {
            const std::string part = text.substr(off, chunkSize);
            ::send(conn, part.data(), part.size(), MSG_NOSIGNAL);
            // Waits until RcvdCount reaches the chunk size, then pumps events until it falls back
            // to 0, so each chunk is handled before the next one is sent.
            while (w.Sock->RcvdCount() < int(part.size()))
                std::this_thread::yield();
            while (w.Sock->RcvdCount() > 0)
                QCoreApplication::processEvents();
        }
        // lines keeps the count from the last of the five runs.
        lines = w.MemoLineCount();
        ::close(conn);
    });
    ::close(listener);
    // A ratio above 1 means the window's receipt path is slower than the bare memo.
    std::printf("memo, %zu KiB in %zu KiB chunks: window receipt %.1f ms (%d lines), bare control %.1f ms, ratio %.2f\n",
                text.size() >> 10, chunkSize >> 10, window, lines, bare, window / bare);
    return 0;
}
