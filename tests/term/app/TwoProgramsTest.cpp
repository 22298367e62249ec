// The two programs together: QormRemote's Terminal button hands the selected simulated
// terminal to QormTerm, which is started by the path the button gives and connects to that
// terminal's console and file area (the ports as the demo seeds them).
#include "tests/remote/panel/SimPanelFixture.h"

#include <QApplication>
#include <QDir>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace qorm;
using namespace qorm::test;
namespace fs = std::filesystem;

namespace {

class TwoPrograms : public SimPanelFixture {};

TEST_F(TwoPrograms, TheTerminalButtonOpensQormTermOnTheSelectedTerminalsConsoleAndFiles)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--terminals", "3", "--first", "127.0.0.2", "--print-ms", "0",
                                            "--heartbeat-ms", "0", "--ftp-port", "0"}));
    Seed("Dock,Line,Yard", "127.000.000.002,127.000.000.003,127.000.000.004", 1, true);
    // What the demo seeds: the simulated consoles' and file areas' ports.
    WriteString("SOFTWARE\\Qorm\\Qorm Terminal", "AutoConnectPort", std::to_string(sim.telnetPort()));
    WriteString("SOFTWARE\\Qorm\\Qorm Terminal", "FtpPort", std::to_string(sim.ftpPort()));
    CreateForms(&library);
    fMain->show();
    QApplication::processEvents();
    fMain->udQorNum->SetPosition(2);
    log.clear();
    sim.command("clearlog");
    fMain->bTermClick();

    // The button asked for the sibling program by its absolute path.
    const auto start = std::find_if(log.begin(), log.end(),
                                    [](const std::string& l) { return l.rfind("start ", 0) == 0; });
    ASSERT_NE(start, log.end());
    const std::string program = start->substr(6, start->find(" in ") - 6);
    EXPECT_EQ(fs::canonical(program), fs::canonical(QORM_BIN_DIR "/QormTerm"));

    // That program, run offscreen, pictures its windows and ends by itself.
    const QString work = dir.filePath("term");
    QDir().mkpath(work);
    QProcess term;
    term.setWorkingDirectory(work);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QORM_REGISTRY", QString::fromStdString(storePath));
    term.setProcessEnvironment(env);
    term.start(QString::fromStdString(program), {"--screenshot", work});
    ASSERT_TRUE(term.waitForFinished(30000));
    EXPECT_EQ(term.exitCode(), 0);

    // It opened the second terminal's console and listed the second terminal's files.
    const auto simLog = sim.log();
    EXPECT_NE(std::find(simLog.begin(), simLog.end(), "T2 TELNET open"), simLog.end());
    EXPECT_EQ(std::find(simLog.begin(), simLog.end(), "T1 TELNET open"), simLog.end());
    std::ifstream listing(QDir(work).filePath("FTPDIR.tmp").toStdString());
    const std::string text((std::istreambuf_iterator<char>(listing)), {});
    EXPECT_NE(text.find("PROGRAM.BAS"), std::string::npos) << text;
    TRegistry reg(storePath);
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Qorm\\Qorm Terminal"));
    EXPECT_EQ(reg.ReadString("AutoConnectHost"), "127.0.0.3");
}

} // namespace
