// QormTerm as a program: started with the hand-off values pointing at a simulated terminal, it
// connects to the terminal's console, opens the FTP window on the terminal's file area, and
// keeps the hand-off values when it closes.
#include "platform/registry/Registry.h"
#include "tests/term/app/FixtureServer.h"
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

// The FTP window's server stops answering before the program closes (a terminal that hangs):
// the program still ends at once. Its screenshot run closes the FTP window, then the main
// window; the server stops when the FTP window's QUIT arrives.
TEST(QormTermProgram, ClosingEndsAtOnceWhenTheFtpServerHasStoppedAnswering)
{
    const fs::path dir = fs::temp_directory_path() / ("qormterm-stopped-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "served");
    std::ofstream(dir / "served" / "PROGRAM.BAS") << "10 END\r\n";
    const std::string store = (dir / "registry.reg").string();
    qorm::app::test::SilentListener telnet;
    ASSERT_NE(telnet.Port, 0);
    qorm::app::test::FixtureServer ftp("ftp_stops.py", {(dir / "served").string(), "QUIT"});
    ASSERT_FALSE(ftp.Port.empty());
    {
        qorm::TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Qorm\\Qorm Terminal", true));
        reg.WriteString("AutoConnectHost", "127.0.0.1");
        reg.WriteString("AutoConnectPort", std::to_string(telnet.Port));
        reg.WriteString("FtpPort", ftp.Port);
    }
    const pid_t pid = StartScreenshotRun(dir, store);
    // The two children's changes in the order they come: the server's stop, the program's end.
    std::chrono::steady_clock::time_point stopped, ended;
    int status = -1;
    for (;;) {
        int st = 0;
        const pid_t who = ::waitpid(-1, &st, WUNTRACED);
        if (who == ftp.Pid && WIFSTOPPED(st)) {
            ftp.HasStopped = true;
            stopped = std::chrono::steady_clock::now();
        } else if (who == pid) {
            ended = std::chrono::steady_clock::now();
            status = st;
            break;
        } else if (who < 0) {
            break;
        }
    }
    ASSERT_TRUE(ftp.HasStopped) << "the FTP window never said QUIT";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - stopped);
    EXPECT_LT(took.count(), 2000); // a loaded CI machine included; the FTP time-out is 15 s
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream listing(dir / "FTPDIR.tmp");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(listing), {}).find("PROGRAM.BAS"), std::string::npos);
    fs::remove_all(dir);
}

} // namespace
