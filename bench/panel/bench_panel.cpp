// One poll tick of the main window beside the bare library reads it makes, against a
// simulated terminal, measured side by side in one run.
#include "remote/panel/Forms.h"
#include "remote/panel/TerminalAccess.h"

#include "platform/core/Application.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinStore.h"
#include "platform/registry/Registry.h"
#include "tools/qormsim/sim_process.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qorm;
using Clock = std::chrono::steady_clock;

namespace {

// Takes its vector by value so sorting leaves the caller's samples untouched; the input must not
// be empty. With 21 samples it returns v[10], the 11th of 21, which is the true middle; with an
// even count it would return the upper of the two middle values.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The seven reads of a tick, nothing else.
void BareReads(ITerminalAccess& access)
{
    // The paths and lengths pair by index, so reordering one array means reordering the other:
    // five reads of 51 bytes, then two of 2 bytes.
    static const char* const paths[7] = {"/j1/bd001", "/j1/wt102", "/j1/wt202", "/j1/wt302",
                                         "/j1/wt402", "/j1/bd030", "/j1/bd031"};
    static const int lengths[7] = {51, 51, 51, 51, 51, 2, 2};
    // The buffer must hold the largest length, 51. The cell value and each read's result are
    // discarded, because only the time counts.
    char buffer[64];
    int16_t cell;
    for (int i = 0; i < 7; ++i)
        access.Read(paths[i], lengths[i], buffer, &cell);
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen is chosen only when the caller has not named a platform, so the window can still
    // be shown on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    QTemporaryDir dir;
    // The registry goes to a file in a temporary directory, which is removed when dir goes out of
    // scope at the end of main. This must be set before the TRegistry below is opened.
    qputenv("QORM_REGISTRY", dir.filePath("registry.reg").toLocal8Bit());

    qormsim::SimProcess sim;
    std::string error;
    // A live terminal: weights move, so labels and LEDs change as they do in use.
    if (!sim.start(QORM_BIN_DIR "/qormsim", {"--terminals", "1", "--first", "127.0.0.2", "--print-ms", "0",
                                             "--heartbeat-ms", "0"}, &error)) {
        std::fprintf(stderr, "bench_panel: %s\n", error.c_str());
        return 1;
    }
    // The simulator's data port is placed in the environment before the access object and forms
    // are created.
    setenv("QORMAPI_PORT", std::to_string(sim.dataPort()).c_str(), 1);
    {
        // The scoped block ends reg's lifetime before CreateForms runs.
        TRegistry reg;
        reg.OpenKey("SOFTWARE\\Qorm\\Qorm Remote", true);
        reg.WriteBool("Benchmark", false);
        // The zero-padded address is the same terminal the simulator was started on with --first
        // 127.0.0.2.
        reg.WriteString("QorIPList", "127.000.000.002");
        reg.WriteString("QorNameList", "Bench");
        reg.WriteInteger("CurrentQorNumber", 1);
        reg.WriteBool("ShowHints", true);
        reg.WriteBool("KeypadEnabled", true);
        reg.WriteInteger("LeftPosition", 10);
        reg.WriteInteger("TopPosition", 10);
        reg.OpenKey("SOFTWARE\\Qorm\\Qorm Remote\\Qor1", true);
        reg.WriteString("InputLabels", "In 1,In 2,In 3,In 4");
        reg.WriteString("OutputLabels", "Out 1,Out 2,Out 3,Out 4");
        reg.WriteInteger("RefreshInterval", 100);
        reg.WriteInteger("LPrintPort", 1749);
        reg.CloseKey();
    }

    TSkinStore skins(TSkinStore::DefaultFolder());
    TQormApiAccess access;
    CreateForms(access, skins);
    fMain->show();
    fMain->FormShow();
    fMain->Update->stop(); // the benchmark drives the ticks itself
    if (fMain->lDisplay->text() != QLatin1String("Connected")) {
        std::fprintf(stderr, "bench_panel: not connected (%s)\n", qPrintable(fMain->lDisplay->text()));
        return 1;
    }

    // An odd block count gives Median a true middle. Each block's time divided by 100 gives
    // microseconds per tick.
    constexpr int blocks = 21, perBlock = 100;
    std::vector<double> tick, bare;
    // Fifty untimed rounds of both paths run before measuring.
    for (int w = 0; w < 50; ++w) {
        fMain->UpdateTimer();
        BareReads(access);
    }
    // Within each round a block of ticks and a block of bare reads alternate, so a change in
    // machine load hits both sides.
    for (int b = 0; b < blocks; ++b) {
        auto t0 = Clock::now();
        for (int i = 0; i < perBlock; ++i)
            fMain->UpdateTimer();
        auto t1 = Clock::now();
        // Painting belongs to the event loop, not to the handler: it runs between the blocks.
        QApplication::processEvents();
        auto t2 = Clock::now();
        for (int i = 0; i < perBlock; ++i)
            BareReads(access);
        auto t3 = Clock::now();
        QApplication::processEvents();
        // For example, a block taking 2500 us records 25.0 us per tick.
        tick.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / perBlock);
        bare.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count() / perBlock);
    }
    const double tickUs = Median(tick), bareUs = Median(bare);
    std::printf("UpdateTimer tick      %8.1f us (median of %d blocks of %d)\n", tickUs, blocks, perBlock);
    std::printf("seven bare reads      %8.1f us\n", bareUs);
    // A ratio above 1 is the tick's cost beyond its reads: 26 us against 20 us gives 1.300, which
    // just meets the goal.
    std::printf("ratio                 %8.3f  (goal <= 1.3)\n", tickUs / bareUs);

    DestroyForms();
    access.CloseProcess();
    sim.stop();
    return 0;
}
