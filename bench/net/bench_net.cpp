// Throughput of the socket layer against plain blocking sockets on loopback, in one run.
#include "platform/net/AsyncSocket.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qorm;
using Clock = std::chrono::steady_clock;

namespace {

// Each send and each receive moves at most 256 KiB, in both runs.
constexpr size_t kChunk = 256 * 1024;

// Reads back the port the kernel assigned after a bind to port 0.
uint16_t LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Seconds to move total bytes with blocking calls; 0 on failure.
double RunBlocking(size_t total)
{
    // The listener is bound with port 0, so the kernel picks a free port, found with LocalPort.
    const int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = TSockAddr{0x7F000001, 0}.ToSockaddr();
    if (bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(lfd, 1) != 0)
        return 0;
    const uint16_t port = LocalPort(lfd);
    // The clock starts before the sender thread, so connect and accept fall inside the timing.
    const auto start = Clock::now();
    std::thread sender([&] {
        std::vector<char> chunk(kChunk, 'b');
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = TSockAddr{0x7F000001, port}.ToSockaddr();
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            for (size_t sent = 0; sent < total;) {
                const ssize_t n =
                    send(fd, chunk.data(), std::min(kChunk, total - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
        }
        // Closing the socket is what ends the receive loop, as recv then returns 0.
        close(fd);
    });
    const int cfd = accept(lfd, nullptr, nullptr);
    std::vector<char> buf(kChunk);
    size_t got = 0;
    // Reads until the peer closes or an error occurs; the byte count decides success.
    for (;;) {
        const ssize_t n = recv(cfd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender.join();
    close(cfd);
    close(lfd);
    // A transfer that came up short returns 0 whatever its time.
    return got == total ? seconds : 0;
}

// Seconds to move total bytes through TAsyncSocket on both ends; 0 on failure.
double RunLayer(size_t total)
{
    TAsyncSocket server;
    // Port "0" lets the kernel choose; GetSockName reads it back for the sender.
    server.Listen("127.0.0.1", "0");
    const uint16_t port = server.GetSockName()->port;
    TAsyncSocket conn;
    std::vector<char> buf(kChunk);
    size_t got = 0;
    QEventLoop loop;
    // The accepted session is adopted into conn, which receives the data.
    server.OnSessionAvailable = [&](TAsyncSocket& s, int) { conn.Adopt(s.Accept()); };
    // Drains everything available until Receive returns zero or below, counting bytes.
    conn.OnDataAvailable = [&](TAsyncSocket& s, int) {
        for (;;) {
            const int n = s.Receive(buf.data(), int(buf.size()));
            if (n <= 0)
                break;
            got += size_t(n);
        }
    };
    // The receiving side's close ends the main event loop and with it the timing.
    conn.OnSessionClosed = [&](TAsyncSocket&, int) { loop.quit(); };

    const auto start = Clock::now();
    // The sender runs on its own thread and event loop; each connected or data-sent callback sends
    // the next chunk, and once total is sent or an error arrives it closes with CloseDelayed.
    QThread* sender = QThread::create([port, total] {
        std::vector<char> chunk(kChunk, 'l');
        TAsyncSocket client;
        QEventLoop senderLoop;
        size_t sent = 0;
        auto next = [&](TAsyncSocket& s, int error) {
            if (error || sent >= total) {
                s.CloseDelayed();
                return;
            }
            const size_t n = std::min(kChunk, total - sent);
            sent += n;
            s.Send(chunk.data(), n);
        };
        client.OnSessionConnected = next;
        client.OnDataSent = next;
        client.OnSessionClosed = [&](TAsyncSocket&, int) { senderLoop.quit(); };
        client.Connect("127.0.0.1", port);
        senderLoop.exec();
    });
    sender->start();
    // Runs until the sender's close reaches conn.
    loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The sender thread is waited on and deleted only after the time is taken.
    sender->wait();
    delete sender;
    return got == total ? seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const size_t mib = argc > 1 ? size_t(std::strtoul(argv[1], nullptr, 10)) : 256;
    const size_t total = mib * 1024 * 1024;
    double bestBlocking = 0, bestLayer = 0;
    // Five rounds, each running blocking and then the layer; a short transfer in any round ends
    // the run with status 1.
    for (int round = 0; round < 5; ++round) {
        const double b = RunBlocking(total);
        const double l = RunLayer(total);
        if (b == 0 || l == 0) {
            std::fprintf(stderr, "bench_net: a transfer came up short\n");
            return 1;
        }
        // Keeps the shortest time of each side over the rounds.
        bestBlocking = bestBlocking == 0 ? b : std::min(bestBlocking, b);
        bestLayer = bestLayer == 0 ? l : std::min(bestLayer, l);
        std::printf("round %d: blocking %.3f s, layer %.3f s\n", round + 1, b, l);
    }
    // MiB per second from the best round; 256 MiB in 0.5 s gives 512.
    const double rateBlocking = double(mib) / bestBlocking;
    const double rateLayer = double(mib) / bestLayer;
    std::printf("%zu MiB over loopback (best of 5)\n", mib);
    std::printf("blocking send/recv: %8.1f MiB/s\n", rateBlocking);
    std::printf("TAsyncSocket:       %8.1f MiB/s\n", rateLayer);
    // The layer's rate as a fraction of plain blocking sockets.
    std::printf("ratio layer/blocking: %.2f (goal >= 0.80)\n", rateLayer / rateBlocking);
    return 0;
}
