// QormTerm as a program: started with the hand-off values pointing at a simulated terminal, it
// connects to the terminal's console, opens the FTP window on the terminal's file area, and
// keeps the hand-off values when it closes.
#include "platform/registry/Registry.h"
#include "tests/term/app/SilentListener.h"
#include "tools/qormsim/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// QormTerm with its store, working in dir: it starts as usual, then writes its screenshots
// there (the FTP window is shown once the Telnet session stands, or after five seconds) and
// ends.
pid_t StartScreenshotRun(const fs::path& dir, const std::string& store)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::chdir(dir.c_str());
        ::setenv("QORM_REGISTRY", store.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(QORM_BIN_DIR "/QormTerm", "QormTerm", "--screenshot", dir.c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

TEST(QormTermProgram, StartsWithTheHandOffValuesConnectsAndListsTheTerminalsFiles)
{
    const fs::path dir = fs::temp_directory_path() / ("qormterm-e2e-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string store = (dir / "registry.reg").string();

    qormsim::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(QORM_BIN_DIR "/qormsim",
                          {"--terminals", "2", "--first", "127.0.0.2", "--ftp-port", "0"}, &error))
        << error;
    {
        qorm::TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Qorm\\Qorm Terminal", true));
        reg.WriteString("AutoConnectHost", "127.0.0.3"); // the second terminal
        reg.WriteString("AutoConnectPort", std::to_string(sim.telnetPort()));
        reg.WriteString("FtpPort", std::to_string(sim.ftpPort()));
    }
    sim.command("clearlog");

    const pid_t pid = StartScreenshotRun(dir, store);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // It reached the second terminal's console, and its FTP window listed that terminal's files.
    bool console = false;
    for (const std::string& line : sim.log())
        console |= line == "T2 TELNET open";
    EXPECT_TRUE(console);
    std::ifstream listing(dir / "FTPDIR.tmp");
    std::string text((std::istreambuf_iterator<char>(listing)), {});
    EXPECT_NE(text.find("TICKETS.DAT"), std::string::npos) << text;
    EXPECT_GT(fs::file_size(dir / "term-main.png"), 1000u);
    EXPECT_GT(fs::file_size(dir / "term-ftp.png"), 1000u);
    // The hand-off values are written back as they were.
    qorm::TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Qorm\\Qorm Terminal"));
    EXPECT_EQ(reg.ReadString("AutoConnectHost"), "127.0.0.3");
    EXPECT_EQ(reg.ReadString("AutoConnectPort"), std::to_string(sim.telnetPort()));
    fs::remove_all(dir);
}

// A kill while the FTP window waits for a server that never greets ends the program at once.
TEST(QormTermProgram, SigtermWhileTheFtpWindowAwaitsTheGreetingEndsTheProgramAtOnce)
{
    const fs::path dir = fs::temp_directory_path() / ("qormterm-greet-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string store = (dir / "registry.reg").string();
    qorm::app::test::SilentListener telnet, ftp;
    ASSERT_NE(telnet.Port, 0);
    ASSERT_NE(ftp.Port, 0);
    {
        qorm::TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Qorm\\Qorm Terminal", true));
        reg.WriteString("AutoConnectHost", "127.0.0.1");
        reg.WriteString("AutoConnectPort", std::to_string(telnet.Port));
        reg.WriteString("FtpPort", std::to_string(ftp.Port));
    }
    const pid_t pid = StartScreenshotRun(dir, store);
    const bool connected = ftp.Accept(20000);
    const auto killed = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    EXPECT_TRUE(connected);
    EXPECT_LT(took.count(), 2000); // a loaded CI machine included; the FTP time-out is 15 s
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The hand-off values were saved on the way out.
    qorm::TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Qorm\\Qorm Terminal"));
    EXPECT_EQ(reg.ReadString("AutoConnectPort"), std::to_string(telnet.Port));
    fs::remove_all(dir);
}

} // namespace
