// What the terminal window costs on top of its emulator.
//
//   bench_window [MiB]     (default 4)
//
// 1. The same realistic stream as the emulator benchmark, in 4 KiB blocks: once into a bare
//    VT100 emulator (collecting its damage between blocks, as a paint timer would), once
//    posted to a shown offscreen terminal window as CM_IPTERMDATA messages, with the event
//    loop running between blocks, so the window's 100 ms timer paints into its backing image
//    and the widget repaints what changed. Bytes per second of both and their ratio.
// 2. One full repaint (every cell drawn by the emulator onto the backing image) of an 80x24
//    and a 132x24 screen of mixed attributes, averaged over many rounds.

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "term/window/IpTerminal.h"
#include "term/emulator/IpVT100Emulator.h"
#include "platform/core/Messages.h"
#include "bench/emulator/emu_bench_stream.h"

using namespace qorm;

namespace {

constexpr size_t kChunk = 4096;
constexpr int kPasses = 3;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double BareEmulator(const std::string& stream)
{
    double best = 1e300;
    for (int pass = 0; pass < kPasses; ++pass) {
        TIpVT100Emulator emu;
        const double t0 = Now();
        TIpRect r;
        for (size_t at = 0; at < stream.size(); at += kChunk) {
            const size_t n = std::min(kChunk, stream.size() - at);
            emu.ProcessBlock(reinterpret_cast<const uint8_t*>(stream.data() + at), n);
            while (emu.teGetBuffer()->GetInvalidRect(r)) {
            }
            emu.teGetBuffer()->HasCursorMoved();
        }
        best = std::min(best, Now() - t0);
    }
    return best;
}

double ThroughWindow(const std::string& stream, int& paints)
{
    double best = 1e300;
    for (int pass = 0; pass < kPasses; ++pass) {
        TIpTerminal term;
        TIpVT100Emulator emu;
        term.SetEmulator(&emu);
        term.SetLazyByteDelay(80); // as QormTerm sets it
        term.show();
        QCoreApplication::processEvents();
        const double t0 = Now();
        for (size_t at = 0; at < stream.size(); at += kChunk) {
            const size_t n = std::min(kChunk, stream.size() - at);
            qorm::PostMessage(&term, CM_IPTERMDATA, 0, intptr_t(n), QByteArray(stream.data() + at, qsizetype(n)));
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const double t = Now() - t0;
        if (t < best) {
            best = t;
            paints = int(t / 0.1);
        }
        term.SetEmulator(nullptr);
    }
    return best;
}

std::string MixedScreen(int cols)
{
    static const char* kSgr[] = {"0", "1", "4", "7", "1;31", "32", "1;33;44", "5", "35;47", "7;36"};
    std::string s = "\x1b[H\x1b[2J";
    int k = 0;
    for (int row = 1; row <= 24; ++row) {
        s += "\x1b[" + std::to_string(row) + ";1H";
        for (int col = 0; col < cols; col += 8) {
            s += "\x1b[";
            s += kSgr[k++ % 10];
            s += "m";
            const int n = std::min(8, cols - col);
            for (int i = 0; i < n; ++i)
                s += char('A' + (row + col + i) % 26);
        }
        if (row % 6 == 0)
            s += "\x1b(0lqqk\x1b(B";
    }
    return s + "\x1b[0m";
}

double FullRepaintMs(int cols)
{
    TIpTerminal term;
    TIpVT100Emulator emu;
    term.SetEmulator(&emu);
    term.SetUseLazyDisplay(false);
    term.SetColumns(cols);
    term.resize(cols * term.CharWidth() + 40, 24 * term.CharHeight() + 4);
    term.show();
    term.WriteString(MixedScreen(cols));
    QCoreApplication::sendPostedEvents();
    term.tmFlushPaint();
    constexpr int kRounds = 200;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRounds; ++i) {
        // A colour change makes the whole backing image stale; the flush repaints all of it.
        term.SetColor(i % 2 ? 0x000001 : 0x000000);
        term.tmFlushPaint();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6 / kRounds;
    term.SetEmulator(nullptr);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double mib = argc > 1 ? std::atof(argv[1]) : 4.0;
    const std::string stream = EmuBenchStream(size_t(mib * 1024 * 1024), 12345);
    const double mb = double(stream.size()) / 1e6;

    const double bare = BareEmulator(stream);
    int paints = 0;
    const double window = ThroughWindow(stream, paints);
    std::printf("stream: %.1f MB in %zu-byte blocks, best of %d\n", mb, kChunk, kPasses);
    std::printf("  bare VT100 emulator     %8.1f MB/s\n", mb / bare);
    std::printf("  through the window      %8.1f MB/s  (about %d timer ticks)\n", mb / window, paints);
    std::printf("  ratio window / bare     %8.2f  (goal >= 0.8)\n", bare / window);
    const double ms80 = FullRepaintMs(80);
    const double ms132 = FullRepaintMs(132);
    std::printf("full repaint, mixed attributes:\n");
    std::printf("  80x24                   %8.3f ms  (goal <= 2)\n", ms80);
    std::printf("  132x24                  %8.3f ms  (goal <= 2)\n", ms132);
    return 0;
}
