// Received-stream throughput: our parser + VT100 emulator + buffer against libvterm with its
// screen layer, fed the same bytes in the same socket-sized chunks, in one run.
//
//   bench_emulator [MiB]              four kinds of 80x24 stream (default 8 MiB each)
//   bench_emulator --scrollback [MiB] a line-feed stream with 200 and 10,000 scroll-back rows
//                                     (default 64 MiB)
//   bench_emulator --ours KIND [MiB]  ours alone on one kind, for a profiler
//
// Each kind is run in five alternating pairs (ours, then libvterm) on one core, and the ratio
// of each pair is reported as min / median / max. Neither side keeps a scroll-back: our buffer
// holds just the 24 screen rows and libvterm has no sb_pushline. Each side also does what its
// window does between chunks: ours collects the changed area and the cursor flag as the paint
// timer would; libvterm flushes its damage.

#include <sched.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "term/emulator/IpVT100Emulator.h"
#include "term/emulator/IpTerminalLinks.h"
#include "bench/emulator/emu_bench_stream.h"

using namespace qorm;

namespace {

constexpr size_t kChunk = 4096;
constexpr int kPairs = 5;
constexpr int kRows = 24;
constexpr int kCols = 80;

// The least a window does for its emulator.
class BenchHost final : public TIpTerminalHost {
public:
    TIpTerminalEmulator* tmGetEmulator() const override { return emulator; }
    void tmSetEmulator(TIpTerminalEmulator* value) override { emulator = value; }
    bool tmGetIsMasterTerminal() const override { return true; }
    bool tmGetHalfDuplex() const override { return false; }
    void tmSendBlock(const char*, size_t count) override { sent += count; }
    void tmInvalidateRow(int32_t) override {}
    void tmBeep() override {}
    int32_t tmGetColumns() const override { return emulator->teGetBuffer()->ColCount(); }
    void tmSetColumns(int32_t value) override { emulator->teGetBuffer()->tbSetColCount(value); }
    int32_t tmGetRows() const override { return emulator->teGetBuffer()->RowCount(); }
    void tmSetRows(int32_t value) override { emulator->teGetBuffer()->tbSetRowCount(value); }
    void tmCursorMoved(TIpTerminalBuffer*, int32_t, int32_t) override { ++cursorMoves; }

    TIpTerminalEmulator* emulator = nullptr;
    size_t sent = 0;
    size_t cursorMoves = 0;
};

double Seconds(const std::function<void()>& run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

size_t Sink = 0;

void RunOurs(const std::string& stream, int32_t scrollBackRows)
{
    BenchHost host;
    TIpVT100Emulator emu;
    emu.teSetTerminal(&host);
    TIpTerminalBuffer& buffer = *emu.teGetBuffer();
    buffer.tbSetSVRowCount(kRows + scrollBackRows);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t checksum = 0;
    for (size_t at = 0; at < stream.size(); at += kChunk) {
        emu.ProcessBlock(bytes + at, std::min(kChunk, stream.size() - at));
        TIpRect r;
        while (buffer.GetInvalidRect(r))
            checksum += size_t(r.Bottom);
        checksum += emu.teGetNeedsUpdate();
    }
    Sink += checksum + std::as_const(buffer).GetLineCharPtr(1)[0] + host.cursorMoves;
}

int Damage(VTermRect, void*)
{
    return 1;
}

void RunVTerm(const std::string& stream)
{
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks cb{};
    cb.damage = Damage;
    vterm_screen_set_callbacks(screen, &cb, nullptr);
    vterm_screen_reset(screen, 1);
    for (size_t at = 0; at < stream.size(); at += kChunk) {
        vterm_input_write(vt, stream.data() + at, std::min(kChunk, stream.size() - at));
        vterm_screen_flush_damage(screen);
    }
    vterm_free(vt);
}

// Both sides on the core this starts on, so that neither gains from a quieter core.
void PinToOneCore()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) == 0)
        std::printf("pinned to cpu %d\n", cpu);
}

void CompareKinds(size_t mib)
{
    std::printf("%zu MiB per kind, %zu-byte chunks, %d alternating pairs, 80x24, no scroll-back\n", mib, kChunk,
                kPairs);
    std::printf("%-8s %12s %12s   %s\n", "kind", "ours MB/s", "vterm MB/s", "ratio min / median / max");
    for (EmuStreamKind kind : kEmuStreamKinds) {
        const std::string stream = EmuBenchStream(kind, mib << 20, 20240601);
        const double bytes = double(stream.size());
        std::vector<double> ratios;
        double bestOurs = 1e300, bestVTerm = 1e300;
        for (int i = 0; i < kPairs; ++i) {
            const double ours = Seconds([&] { RunOurs(stream, 0); });
            const double vterm = Seconds([&] { RunVTerm(stream); });
            bestOurs = std::min(bestOurs, ours);
            bestVTerm = std::min(bestVTerm, vterm);
            ratios.push_back(vterm / ours);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("%-8s %12.1f %12.1f   %.2f / %.2f / %.2f\n", EmuStreamKindName(kind), bytes / bestOurs / 1e6,
                    bytes / bestVTerm / 1e6, ratios.front(), ratios[ratios.size() / 2], ratios.back());
    }
    std::printf("(ratio = libvterm time / our time in one pair; above 1 means ours is faster)\n");
}

void CompareScrollBack(size_t mib)
{
    const std::string stream(mib << 20, '\n');
    double small = 1e300, large = 1e300;
    for (int i = 0; i < 3; ++i) {
        small = std::min(small, Seconds([&] { RunOurs(stream, 200); }));
        large = std::min(large, Seconds([&] { RunOurs(stream, 10000); }));
    }
    std::printf("%zu MiB of line feeds, best of 3\n", mib);
    std::printf("scroll-back    200 rows  %8.3f s\n", small);
    std::printf("scroll-back 10,000 rows  %8.3f s   %.2fx the time with 200 rows\n", large, large / small);
}

} // namespace

int main(int argc, char** argv)
{
    PinToOneCore();
    if (argc > 2 && std::strcmp(argv[1], "--ours") == 0) {
        for (EmuStreamKind kind : kEmuStreamKinds)
            if (std::strcmp(argv[2], EmuStreamKindName(kind)) == 0)
                RunOurs(EmuBenchStream(kind, (argc > 3 ? size_t(std::max(1, std::atoi(argv[3]))) : 64) << 20, 1), 0);
    } else if (argc > 1 && std::strcmp(argv[1], "--scrollback") == 0)
        CompareScrollBack(argc > 2 ? size_t(std::max(1, std::atoi(argv[2]))) : 64);
    else
        CompareKinds(argc > 1 ? size_t(std::max(1, std::atoi(argv[1]))) : 8);
    return Sink == 42 ? 1 : 0;
}
