// Bytes per second of the VT100 parser and of libvterm's tokeniser on the same streams, side by
// side in one run; the ratio (libvterm time / ours) is printed at the end. Ours is timed on the
// emulator's own path (ProcessBytes).
//   build/bin/parser_bench [--benchmark_min_time=1]
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <map>
#include <string>

#include "term/emulator/IpVT100Parser.h"

using namespace qorm;

namespace {

std::string Repeat(const std::string& Piece, std::size_t Bytes)
{
    std::string s;
    while (s.size() < Bytes)
        s += Piece;
    return s;
}

constexpr std::size_t StreamBytes = 1 << 20;

// What a host typically sends: lines of text, with and without attributes and positioning.
const std::map<std::string, std::string> Streams = {
    {"text", Repeat(std::string(78, 'x') + "\r\n", StreamBytes)},
    {"screen", Repeat("\033[1;1H\033[7m Status \033[0m\033[2;5HWeight:\033[1m  123.45 kg\033[0m"
                      "\033[K\r\n\033(0lqqqqk\033(B\r\n", StreamBytes)},
    {"sgr", Repeat("\033[1;4;5;7;30;47mA\033[0m", StreamBytes)},
    // Long parameter strings and sequences interrupted by controls: time per byte stays flat.
    {"long_csi", Repeat("\033[" + Repeat("1;", 30) + "1m", StreamBytes)},
    {"interrupted", Repeat("\033[1\r\n\r\n\r\n\r\n2;3H", StreamBytes)},
};

// Time per iteration by benchmark family ("ours", "libvterm"), then stream.
std::map<std::string, std::map<std::string, double>> Times;

// The emulator's own path (ProcessBytes, as ProcessBlock calls it): runs of text in one piece,
// every other byte through ProcessChar.
void Ours(benchmark::State& State, const std::string& Name)
{
    const std::string& Stream = Streams.at(Name);
    const auto* Data = reinterpret_cast<const unsigned char*>(Stream.data());
    TIpVT100Parser Parser;
    for (auto _ : State) {
        unsigned Complete = 0;
        Parser.ProcessBytes(
            Data, Stream.size(), [&](const unsigned char*, std::size_t Len) { Complete += static_cast<unsigned>(Len); },
            [&](TIpParserCmdType Type, unsigned char) {
                if (Type == pctComplete)
                    Complete += static_cast<unsigned>(Parser.tpGetArgument(0)) + 1;
            });
        benchmark::DoNotOptimize(Complete);
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Stream.size()));
}

int CountText(const char* Bytes, size_t Len, void* User)
{
    size_t n = 0;
    while (n < Len && static_cast<unsigned char>(Bytes[n]) >= 0x20)
        ++n;
    *static_cast<unsigned*>(User) += static_cast<unsigned>(n);
    return static_cast<int>(n);
}
int CountControl(unsigned char, void* User) { return ++*static_cast<unsigned*>(User), 1; }
int CountEscape(const char*, size_t, void* User) { return ++*static_cast<unsigned*>(User), 1; }
int CountCsi(const char*, const long Args[], int ArgCount, const char*, char, void* User)
{
    *static_cast<unsigned*>(User) += ArgCount > 0 ? static_cast<unsigned>(Args[0]) + 1 : 1;
    return 1;
}

void Vterm(benchmark::State& State, const std::string& Name)
{
    const std::string& Stream = Streams.at(Name);
    static const VTermParserCallbacks Callbacks = {CountText, CountControl, CountEscape, CountCsi,
                                                   nullptr,   nullptr,      nullptr};
    unsigned Count = 0;
    VTerm* Vt = vterm_new(25, 80);
    vterm_set_utf8(Vt, 0);
    vterm_parser_set_callbacks(Vt, &Callbacks, &Count);
    for (auto _ : State) {
        vterm_input_write(Vt, Stream.data(), Stream.size());
        benchmark::DoNotOptimize(Count);
    }
    vterm_free(Vt);
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Stream.size()));
}

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        // The fastest repetition of each: the least disturbed by other load on the machine.
        for (const Run& r : Runs) {
            const std::string Name = r.run_name.function_name;
            const std::size_t Slash = Name.find('/');
            if (r.aggregate_name == "min" && Slash != std::string::npos)
                Times[Name.substr(0, Slash)][Name.substr(Slash + 1)] = r.GetAdjustedCPUTime();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    const auto Min = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    for (const auto& [Name, Stream] : Streams) {
        for (auto* b : {benchmark::RegisterBenchmark(("ours/" + Name).c_str(), Ours, Name),
                        benchmark::RegisterBenchmark(("libvterm/" + Name).c_str(), Vterm, Name)})
            b->Repetitions(7)->DisplayAggregatesOnly(true)->ComputeStatistics("min", Min);
    }
    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    std::printf("\n%-12s %14s\n", "stream", "libvterm/ours");
    for (const auto& [Name, Reference] : Times["libvterm"])
        std::printf("%-12s %14.2f\n", Name.c_str(), Reference / Times["ours"][Name]);
    std::printf("(time ratio: above 1 means ours is faster)\n");
    benchmark::Shutdown();
    return 0;
}
