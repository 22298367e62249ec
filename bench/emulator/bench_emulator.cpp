// Received-stream throughput: our parser + VT100 emulator + buffer against libvterm with its
// screen layer, fed the same bytes in the same socket-sized chunks, best of several passes.
//
//   bench_emulator [MiB]     (default 8)
//
// Each side also does what its window does between chunks: ours collects the changed area and
// the cursor flag as the paint timer would; libvterm flushes its damage. libvterm is measured
// twice: bare (lines scrolled off the top are dropped) and keeping a 176-row scroll-back
// through its sb_pushline callback, as our buffer keeps one.

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "term/emulator/IpVT100Emulator.h"
#include "term/emulator/IpTerminalLinks.h"
#include "bench/emulator/emu_bench_stream.h"

namespace {

constexpr size_t kChunk = 4096;
constexpr int kPasses = 5;
constexpr int kRows = 24;
constexpr int kCols = 80;
constexpr int kScrollBack = 200 - kRows;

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
    double best = 1e300;
    for (int i = 0; i < kPasses; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void RunOurs(const std::string& stream)
{
    BenchHost host;
    TIpVT100Emulator emu;
    emu.teSetTerminal(&host);
    TIpTerminalBuffer& buffer = *emu.teGetBuffer();
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t checksum = 0;
    for (size_t at = 0; at < stream.size(); at += kChunk) {
        emu.ProcessBlock(bytes + at, std::min(kChunk, stream.size() - at));
        TIpRect r;
        while (buffer.GetInvalidRect(r))
            checksum += size_t(r.Bottom);
        checksum += emu.teGetNeedsUpdate();
    }
    checksum += size_t(buffer.GetLineCharPtr(1)[0]);
    if (checksum == 42)
        std::puts("");
}

struct ScrollBack {
    std::vector<VTermScreenCell> cells = std::vector<VTermScreenCell>(size_t(kScrollBack) * kCols);
    int next = 0;
};

int PushLine(int cols, const VTermScreenCell* cells, void* user)
{
    auto* sb = static_cast<ScrollBack*>(user);
    const int n = std::min(cols, kCols);
    std::memcpy(&sb->cells[size_t(sb->next) * kCols], cells, size_t(n) * sizeof(VTermScreenCell));
    sb->next = (sb->next + 1) % kScrollBack;
    return 1;
}

int Damage(VTermRect, void*)
{
    return 1;
}

void RunVTerm(const std::string& stream, bool keepScrollBack)
{
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    ScrollBack sb;
    VTermScreenCallbacks cb{};
    cb.damage = Damage;
    if (keepScrollBack)
        cb.sb_pushline = PushLine;
    vterm_screen_set_callbacks(screen, &cb, &sb);
    vterm_screen_reset(screen, 1);
    for (size_t at = 0; at < stream.size(); at += kChunk) {
        vterm_input_write(vt, stream.data() + at, std::min(kChunk, stream.size() - at));
        vterm_screen_flush_damage(screen);
    }
    vterm_free(vt);
}

} // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? size_t(std::max(1, std::atoi(argv[1]))) : 8;
    const std::string stream = EmuBenchStream(mib << 20, 20240601);
    const double bytes = double(stream.size());

    const double ours = Seconds([&] { RunOurs(stream); });
    const double bare = Seconds([&] { RunVTerm(stream, false); });
    const double kept = Seconds([&] { RunVTerm(stream, true); });

    std::printf("stream: %.2f MiB, %zu-byte chunks, best of %d passes\n", bytes / 1048576.0, kChunk, kPasses);
    std::printf("qorm emulator             %8.1f MB/s\n", bytes / ours / 1e6);
    std::printf("libvterm screen           %8.1f MB/s   ratio %.2f\n", bytes / bare / 1e6, bare / ours);
    std::printf("libvterm screen+scrollback%8.1f MB/s   ratio %.2f\n", bytes / kept / 1e6, kept / ours);
    std::printf("(ratio = libvterm time / our time; above 1 means ours is faster)\n");
    return 0;
}
