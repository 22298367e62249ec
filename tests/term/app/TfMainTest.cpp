// QormTerm's main window: the hand-off values, the connect button and its states, the status
// panels, logging, and the FTP window's delete typed through the real Telnet session, against
// a simulated terminal's console (qormsim) and a real shell (busybox telnetd).
#include "tests/term/app/AppTestSupport.h"
#include "tests/term/app/SilentListener.h"
#include "term/app/TfFTP.h"
#include "term/app/TfMain.h"
#include "term/app/TfRemFile.h"
#include "platform/core/Application.h"
#include "platform/core/Cursor.h"
#include "platform/core/Dialogs.h"
#include "platform/registry/Registry.h"
#include "tools/qormsim/sim_process.h"
#include "tests/support/RealHost.h"
#include "tests/term/ftp/RealServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qorm;
using namespace qorm::app;
using qorm::app::test::Slurp;
using qorm::app::test::WaitFor;

namespace {

constexpr const char* Key = "SOFTWARE\\Qorm\\Qorm Terminal";

// Lets the event loop run for a while (for things that must NOT happen).
void Settle(int ms = 300)
{
    WaitFor([] { return false; }, ms);
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = std::make_unique<qorm::app::test::TestFolder>();
        Dir = Folder->Dir;
        qorm::SetErrorSink([this](const QString& m) { Errors << m; });
    }
    void TearDown() override
    {
        Ftp.reset();
        Main.reset();
        qorm::SetErrorSink({});
        Sim.stop();
        Folder.reset();
    }
    void StartSim(bool ftp = false)
    {
        std::string error;
        std::vector<std::string> args = {"--terminals", "1", "--first", "127.0.0.2"};
        if (ftp)
            args.insert(args.end(), {"--ftp-port", "0"});
        ASSERT_TRUE(Sim.start(QORM_BIN_DIR "/qormsim", args, &error)) << error;
    }
    void Write(const std::string& name, const std::string& value)
    {
        qorm::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(Key, true));
        reg.WriteString(name, value);
    }
    std::string Read(const std::string& name)
    {
        qorm::TRegistry reg;
        if (!reg.OpenKeyReadOnly(Key) || !reg.ValueExists(name))
            return "<missing>";
        return reg.ReadString(name);
    }
    void Open()
    {
        Main = std::make_unique<TfMain>();
        Main->show();
    }
    // The main window and its FTP window, both on the FTP server of 127.0.0.1 at `port`; the FTP
    // window is not shown yet.
    void OpenWithFtpWindowOn(const std::string& port)
    {
        Write("FtpPort", port);
        Open();
        Main->eHost->setText("127.0.0.1");
        RemFile = std::make_unique<TfRemFile>();
        Ftp = std::make_unique<TfFTP>(*Main, *RemFile);
        Main->SetFtpWindow(Ftp.get());
    }
    QString Panel(int i) const { return Main->SBarPanel[i]->text(); }
    bool Connected() const { return Panel(0).startsWith("Connected to "); }
    void Type(const std::string& text) { Main->Sock.PutString(text); }

    std::unique_ptr<qorm::app::test::TestFolder> Folder;
    fs::path Dir;
    qormsim::SimProcess Sim;
    std::unique_ptr<TfMain> Main;
    std::unique_ptr<TfRemFile> RemFile;
    std::unique_ptr<TfFTP> Ftp;
    QStringList Errors;
};

TEST_F(MainWindow, FirstStartWithoutHandOffKeyAttemptsNothing)
{
    Open();
    EXPECT_EQ(Main->eHost->text(), "");
    EXPECT_EQ(Main->ePort->text(), "");
    EXPECT_EQ(Panel(0), "");
    EXPECT_EQ(Panel(1), "");
    EXPECT_TRUE(Main->eHost->isEnabled());
    EXPECT_FALSE(Main->bConnected->isChecked());
    EXPECT_EQ(qorm::Screen::Cursor(), qorm::TCursor::crDefault);
    EXPECT_FALSE(Main->bCapturing->isEnabled());
    EXPECT_FALSE(Main->ckAppend->isEnabled());
    EXPECT_EQ(Main->windowTitle().left(16), "Qormira Terminal");
}

TEST_F(MainWindow, HostOnlyFillsTheHostAndWaitsForAPort)
{
    StartSim();
    Write("AutoConnectHost", "127.0.0.2");
    Open();
    EXPECT_EQ(Main->eHost->text(), "127.0.0.2");
    EXPECT_EQ(Main->ePort->text(), "");
    Settle();
    EXPECT_FALSE(Main->Sock.Connected());
    EXPECT_TRUE(Main->ePort->isEnabled());
    // The user types the port and clicks: now it connects.
    Main->ePort->setText(QString::number(Sim.telnetPort()));
    Main->bConnected->click();
    ASSERT_TRUE(WaitFor([&] { return Connected(); })) << Panel(1).toStdString();
}

TEST_F(MainWindow, BothValuesConnectAtOnceAndTheFocusGoesToTheTerminal)
{
    StartSim();
    const std::string port = std::to_string(Sim.telnetPort());
    Write("AutoConnectHost", "127.0.0.2");
    Write("AutoConnectPort", port);
    Open();
    EXPECT_FALSE(Main->eHost->isEnabled()); // connecting
    ASSERT_TRUE(WaitFor([&] { return Connected(); })) << Panel(1).toStdString();
    EXPECT_EQ(Panel(0).toStdString(), "Connected to 127.0.0.2:" + port);
    EXPECT_EQ(Panel(1), "");
    EXPECT_TRUE(Main->bConnected->isChecked());
    EXPECT_FALSE(Main->eHost->isEnabled());
    EXPECT_EQ(Main->focusWidget(), Main->Term);
    EXPECT_EQ(qorm::Screen::Cursor(), qorm::TCursor::crDefault);

    // The host ends the session: the window goes back to idle.
    Type("exit\r");
    ASSERT_TRUE(WaitFor([&] { return Panel(0) == "Disconnected"; }));
    EXPECT_FALSE(Main->bConnected->isChecked());
    EXPECT_TRUE(Main->eHost->isEnabled());
    EXPECT_TRUE(Main->ePort->isEnabled());
    EXPECT_EQ(Main->focusWidget(), Main->eHost);
}

TEST_F(MainWindow, ClosingWritesBothTextsEvenEmptyAndWhileConnected)
{
    StartSim();
    Write("AutoConnectHost", "127.0.0.2");
    Write("AutoConnectPort", std::to_string(Sim.telnetPort()));
    Open();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    Main->close();
    EXPECT_EQ(Read("AutoConnectHost"), "127.0.0.2");
    EXPECT_EQ(Read("AutoConnectPort"), std::to_string(Sim.telnetPort()));

    Main.reset();
    fs::remove(Dir / "registry.reg");
    Open();
    Main->eHost->setText("");
    Main->ePort->setText("");
    Main->close();
    EXPECT_EQ(Read("AutoConnectHost"), ""); // written, empty
    EXPECT_EQ(Read("AutoConnectPort"), "");
}

TEST_F(MainWindow, AHandOffValueOfAnotherTypeIsReportedAndNothingConnects)
{
    {
        qorm::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(Key, true));
        reg.WriteInteger("AutoConnectHost", 7);
        reg.WriteString("AutoConnectPort", "23");
    }
    Open();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(Errors.first(), "Invalid data type for 'AutoConnectHost'");
    EXPECT_TRUE(Main->eHost->isEnabled());
    EXPECT_EQ(qorm::Screen::Cursor(), qorm::TCursor::crDefault);
}

TEST_F(MainWindow, ASocketErrorShowsInPanelOneAndReturnsToIdle)
{
    Write("AutoConnectHost", "127.0.0.2");
    Write("AutoConnectPort", "1"); // nobody listens there
    Open();
    ASSERT_TRUE(WaitFor([&] { return !Panel(1).isEmpty(); }));
    EXPECT_TRUE(Panel(1).startsWith("Error! ")) << Panel(1).toStdString();
    EXPECT_TRUE(Panel(1).contains("10061")) << Panel(1).toStdString(); // refused
    EXPECT_EQ(Panel(0), "");
    EXPECT_TRUE(Main->eHost->isEnabled());
    EXPECT_TRUE(Main->ePort->isEnabled());
    EXPECT_FALSE(Main->bConnected->isChecked());
    EXPECT_EQ(qorm::Screen::Cursor(), qorm::TCursor::crDefault);
}

// The panels cut their texts at their fixed widths: each one's tip holds its whole text.
TEST_F(MainWindow, EachPanelsTipHoldsItsWholeText)
{
    StartSim();
    Write("AutoConnectHost", "127.0.0.2");
    Write("AutoConnectPort", "1"); // nobody listens there
    Open();
    ASSERT_TRUE(WaitFor([&] { return !Panel(1).isEmpty(); }));
    EXPECT_GT(Main->SBarPanel[1]->fontMetrics().horizontalAdvance(Panel(1)), Main->SBarPanel[1]->width());
    EXPECT_EQ(qorm::app::test::TipText(Main->SBarPanel[1]).toStdString(), Panel(1).toStdString());

    Main->ePort->setText(QString::number(Sim.telnetPort()));
    Main->bConnected->click();
    ASSERT_TRUE(WaitFor([&] { return Connected(); })) << Panel(1).toStdString();
    EXPECT_EQ(qorm::app::test::TipText(Main->SBarPanel[0]).toStdString(), Panel(0).toStdString());
    EXPECT_EQ(Main->SBarPanel[1]->toolTip().toStdString(), ""); // emptied with its text
    Main->bConnected->click();
    ASSERT_TRUE(WaitFor([&] { return Panel(0) == "Disconnected"; }));
    EXPECT_EQ(qorm::app::test::TipText(Main->SBarPanel[0]).toStdString(), "Disconnected");
}

TEST_F(MainWindow, LoggingNewAppendAndEndedByClearingTheName)
{
    StartSim();
    Write("AutoConnectHost", "127.0.0.2");
    Write("AutoConnectPort", std::to_string(Sim.telnetPort()));
    Open();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    Settle(400); // the start screen has been received before logging begins

    const fs::path log = Dir / "session.txt";
    std::ofstream(log) << "OLD\n";
    Main->eFileName->setText(QString::fromStdString(log.string()));
    EXPECT_TRUE(Main->bCapturing->isEnabled());
    EXPECT_TRUE(Main->ckAppend->isEnabled());

    // Logging on, "Append" unchecked: the file starts anew and holds exactly what came.
    Main->bCapturing->click();
    EXPECT_EQ(Main->Term->Capture(), cmOn);
    Type("dir\r");
    const std::string tail = "5 file(s)\r\nQ1> ";
    ASSERT_TRUE(WaitFor([&] {
        const std::string s = Slurp(log);
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    })) << Slurp(log);
    // Exactly the bytes the console sent after the Telnet layer: the echo, the listing of
    // the file area and the prompt.
    std::vector<std::pair<std::string, uintmax_t>> files;
    for (const auto& e : fs::directory_iterator(fs::path(Sim.filesRoot()) / "T1"))
        files.emplace_back(e.path().filename().string(), e.file_size());
    std::sort(files.begin(), files.end());
    std::string expected = "dir\r\n";
    for (const auto& [name, size] : files) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%10ju  ", size);
        expected += buf + name + "\r\n";
    }
    expected += tail;
    const std::string first = Slurp(log);
    EXPECT_EQ(first, expected);

    // Off, then on with "Append": the next bytes go after the first ones.
    Main->bCapturing->click();
    EXPECT_EQ(Main->Term->Capture(), cmOff);
    Main->ckAppend->setChecked(true);
    Main->bCapturing->click();
    Type("help\r");
    ASSERT_TRUE(WaitFor([&] { return Slurp(log).find("exit ") != std::string::npos; }));
    ASSERT_TRUE(WaitFor([&] { return Slurp(log).size() > first.size() + 5 &&
                                     Slurp(log).substr(Slurp(log).size() - 4) == "Q1> "; }));
    EXPECT_EQ(Slurp(log).rfind(first + "help\r\n", 0), 0u);

    // Clearing the name ends logging and releases and disables the button and "Append".
    Main->eFileName->setText("");
    EXPECT_EQ(Main->Term->Capture(), cmOff);
    EXPECT_FALSE(Main->bCapturing->isChecked());
    EXPECT_FALSE(Main->bCapturing->isEnabled());
    EXPECT_FALSE(Main->ckAppend->isEnabled());
    const std::string before = Slurp(log);
    Type("status\r");
    Settle(300);
    EXPECT_EQ(Slurp(log), before);
}

// A log that cannot be opened logs nothing, and the button says so: it comes back up, and the
// next click starts logging once the name is good.
TEST_F(MainWindow, LoggingButtonComesBackUpWhenTheLogCannotBeOpened)
{
    Open();
    struct Case {
        const char* what;
        fs::path file;
        bool append;
        const char* error;
    } cases[] = {
        {"new file in a missing folder", Dir / "missing" / "log.txt", false, "Cannot create file "},
        {"appending to a missing file", Dir / "absent.txt", true, "Cannot open file "},
    };
    for (const Case& c : cases) {
        Errors.clear();
        Main->ckAppend->setChecked(c.append);
        Main->eFileName->setText(QString::fromStdString(c.file.string()));
        Main->bCapturing->click();
        ASSERT_EQ(Errors.size(), 1) << c.what;
        EXPECT_TRUE(Errors[0].startsWith(c.error)) << Errors[0].toStdString();
        EXPECT_FALSE(Main->bCapturing->isChecked()) << c.what;
        EXPECT_EQ(Main->Term->Capture(), cmOff) << c.what;
    }
    const fs::path good = Dir / "good.txt";
    Main->ckAppend->setChecked(false);
    Main->eFileName->setText(QString::fromStdString(good.string()));
    Main->bCapturing->click();
    EXPECT_TRUE(Main->bCapturing->isChecked());
    EXPECT_EQ(Main->Term->Capture(), cmOn);
    Main->Term->WriteString("logged");
    EXPECT_TRUE(WaitFor([&] { return Slurp(good) == "logged"; })) << Slurp(good);
}

TEST_F(MainWindow, FtpDeleteIsTypedThroughTheSessionAndTheTerminalDeletesTheFile)
{
    StartSim(true);
    Write("AutoConnectHost", "127.0.0.2");
    Write("AutoConnectPort", std::to_string(Sim.telnetPort()));
    Write("FtpPort", std::to_string(Sim.ftpPort()));
    Open();
    ASSERT_TRUE(WaitFor([&] { return Connected(); }));
    RemFile = std::make_unique<TfRemFile>();
    Ftp = std::make_unique<TfFTP>(*Main, *RemFile);
    Main->SetFtpWindow(Ftp.get());
    Main->bFTP->click();
    ASSERT_EQ(Ftp->lbFTP->count(), 5);
    Ftp->lbFTP->findItems("SCALE A.CFG", Qt::MatchExactly).first()->setSelected(true);
    Ftp->bKillClick();
    const fs::path gone = fs::path(Sim.filesRoot()) / "T1" / "SCALE A.CFG";
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(gone); }));
    // The list read after the delete may come before the terminal acted; a refresh shows it.
    Ftp->bRefreshClick();
    EXPECT_EQ(Ftp->lbFTP->count(), 4);
    EXPECT_TRUE(Ftp->lbFTP->findItems("SCALE A.CFG", Qt::MatchExactly).isEmpty());
}

TEST_F(MainWindow, FtpDeleteWithoutSessionReportsSocketNotAssigned)
{
    Open();
    RemFile = std::make_unique<TfRemFile>();
    Ftp = std::make_unique<TfFTP>(*Main, *RemFile);
    EXPECT_THROW(Main->TelnetPutString("k"), std::runtime_error);
    try {
        Main->TelnetPutString("k");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Socket not assigned");
    }
}

// The ways out of a running fetch or connection: the FTP window's close box, the main
// window's close, and a signal (a logout, a kill) that closes the main window.
enum class WayOut {
    FtpClose,
    MainClose,
    Sigterm,
    Sighup
};

void TakeWayOut(WayOut way, TfMain& main, TfFTP& ftp)
{
    switch (way) {
    case WayOut::FtpClose:
        ftp.close();
        break;
    case WayOut::MainClose:
        main.close();
        break;
    case WayOut::Sigterm:
    case WayOut::Sighup:
        // The program's own handling, as its main() sets it up.
        qorm::CloseOnTerminationSignals(main);
        ::raise(way == WayOut::Sighup ? SIGHUP : SIGTERM);
        break;
    }
}

// The close ends the program's wait on the server at once, well within this (a loaded CI
// machine included); the server would hold a QUIT for as long as the transfer lasts.
constexpr qint64 kCloseEndsWithinMs = 2000;

// Closing while a fetch runs ends the fetch at once, however the server behaves meanwhile: no
// partial file stays beside the target, and the target is not made. The servers: one that
// holds the rest of the file after its first piece (pyftpdlib, gated), the same reading no
// command before the transfer is over, and one that reads no command before a transfer has
// ended and sends slowly (vsftpd, rate-limited).
TEST_F(MainWindow, ClosingDuringAFetchLeavesNoPartialFile)
{
    enum class Peer {
        Stalled,
        StalledSerial,
        SlowSerial
    };
    struct Row {
        const char* name;
        WayOut way;
        Peer peer;
    };
    const Row rows[] = {
        {"main window closed, stalled server", WayOut::MainClose, Peer::Stalled},
        {"SIGTERM, stalled server", WayOut::Sigterm, Peer::Stalled},
        {"SIGHUP, stalled server", WayOut::Sighup, Peer::Stalled},
        {"FTP window closed, stalled server", WayOut::FtpClose, Peer::Stalled},
        {"FTP window closed, stalled one-command server", WayOut::FtpClose, Peer::StalledSerial},
        {"main window closed, stalled one-command server", WayOut::MainClose, Peer::StalledSerial},
        {"SIGTERM, stalled one-command server", WayOut::Sigterm, Peer::StalledSerial},
        {"FTP window closed, vsftpd", WayOut::FtpClose, Peer::SlowSerial},
        {"main window closed, vsftpd", WayOut::MainClose, Peer::SlowSerial},
        {"SIGTERM, vsftpd", WayOut::Sigterm, Peer::SlowSerial},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path served = Dir / std::to_string(++n) / "served", target = Dir / std::to_string(n) / "target",
                       gate = Dir / std::to_string(n) / "gate";
        fs::create_directories(served);
        fs::create_directories(target);
        std::unique_ptr<qorm::app::test::FixtureServer> stalled;
        std::unique_ptr<qorm::ftp::test::RealServer> serial;
        std::string port;
        if (row.peer != Peer::SlowSerial) {
            std::ofstream(served / "ABORT.BIN", std::ios::binary) << std::string(4 * 16384, '\x44');
            std::vector<std::string> args = {served.string(), "16384", "0", gate.string()};
            if (row.peer == Peer::StalledSerial)
                args.push_back("serial");
            stalled = std::make_unique<qorm::app::test::FixtureServer>("ftp_slow.py", args);
            port = stalled->Port;
        } else {
            // 2 MiB at 64 KiB a second: half a minute of transfer.
            serial = std::make_unique<qorm::ftp::test::RealServer>(qorm::ftp::test::RealServer::TKind::Vsftpd,
                                                                   "anon_max_rate=65536\n");
            std::ofstream(serial->Path("ABORT.BIN"), std::ios::binary) << std::string(2 << 20, '\x44');
            port = std::to_string(serial->Port());
        }
        ASSERT_FALSE(port.empty());
        OpenWithFtpWindowOn(port);
        Main->bFTPClick();
        ASSERT_TRUE(Ftp->isVisible());
        // The name column of the terminals' listing is not vsftpd's: the name is picked as
        // the user would see it on a terminal.
        if (Ftp->lbFTP->findItems("ABORT.BIN", Qt::MatchExactly).isEmpty())
            Ftp->lbFTP->addItem("ABORT.BIN");
        Ftp->lbFTP->findItems("ABORT.BIN", Qt::MatchExactly).first()->setSelected(true);
        Ftp->ckBinary->setChecked(true);
        qorm::SetFileDialogRunner([&](const qorm::TFileDialogRequest&) {
            return QStringList{QString::fromStdString((target / "abort.bin").string())};
        });
        auto files = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(target))
                names.push_back(e.path().filename().string());
            return names;
        };
        std::vector<std::string> whileRunning;
        bool closed = false;
        QElapsedTimer sinceClose;
        qorm::app::test::PaintWatch watch(Ftp->lProgress, [&] {
            if (closed || Ftp->lProgress->text() == "0 bytes transferred")
                return;
            closed = true;
            QTimer::singleShot(0, Main.get(), [&] {
                whileRunning = files();
                sinceClose.start();
                TakeWayOut(row.way, *Main, *Ftp);
            });
        });
        Ftp->bGetClick(); // returns once the fetch has ended
        const qint64 took = sinceClose.isValid() ? sinceClose.elapsed() : -1;
        qorm::SetFileDialogRunner({});
        ASSERT_TRUE(closed);
        EXPECT_EQ(whileRunning.size(), 1u); // the partial file of the running fetch
        EXPECT_GE(took, 0);
        EXPECT_LT(took, kCloseEndsWithinMs);
        EXPECT_EQ(files(), std::vector<std::string>{});
        EXPECT_FALSE(Ftp->isVisible());
        EXPECT_EQ(Main->isVisible(), row.way == WayOut::FtpClose);
        // A second signal would end the program at once: the handler is spent.
        struct sigaction now {};
        ::sigaction(row.way == WayOut::Sighup ? SIGHUP : SIGTERM, nullptr, &now);
        if (row.way == WayOut::Sigterm || row.way == WayOut::Sighup) {
            EXPECT_EQ(now.sa_handler, SIG_DFL);
        }
        Ftp.reset();
        RemFile.reset();
    }
}

// Once the fetch is over, closing the FTP window ends the session in order: QUIT is sent and
// its reply awaited.
TEST_F(MainWindow, ClosingAfterAFinishedFetchSaysQuitAndAwaitsTheReply)
{
    const fs::path served = Dir / "served";
    fs::create_directories(served);
    std::ofstream(served / "DONE.BIN", std::ios::binary) << std::string(3 * 16384, '\x44');
    qorm::app::test::FixtureServer server("ftp_slow.py", {served.string(), "16384", "0", "", "serial"});
    ASSERT_FALSE(server.Port.empty());
    OpenWithFtpWindowOn(server.Port);
    Main->bFTPClick();
    const auto found = Ftp->lbFTP->findItems("DONE.BIN", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    found.first()->setSelected(true);
    qorm::SetFileDialogRunner([&](const qorm::TFileDialogRequest&) {
        return QStringList{QString::fromStdString((Dir / "done.bin").string())};
    });
    Ftp->bGetClick();
    qorm::SetFileDialogRunner({});
    ASSERT_EQ(fs::file_size(Dir / "done.bin"), 3u * 16384);
    Ftp->close();
    EXPECT_FALSE(Ftp->isVisible());
    EXPECT_FALSE(Ftp->FTPCli.Connected());
    EXPECT_EQ(Ftp->FTPCli.LastResponse().rfind("221 ", 0), 0u) << Ftp->FTPCli.LastResponse();
    EXPECT_EQ(Ftp->FTPCli.ErrorMessage(), "");
}

// Closing while the FTP window waits for a server's greeting ends the wait at once.
TEST_F(MainWindow, ClosingWhileTheFtpWindowAwaitsTheGreetingEndsAtOnce)
{
    const std::pair<const char*, WayOut> ways[] = {
        {"FTP window closed", WayOut::FtpClose}, {"main window closed", WayOut::MainClose}, {"SIGTERM", WayOut::Sigterm}};
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        qorm::app::test::SilentListener server; // takes the connection, never greets
        ASSERT_NE(server.Port, 0);
        OpenWithFtpWindowOn(std::to_string(server.Port));
        QElapsedTimer sinceClose;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (server.Accepted >= 0 || !server.Accept(0))
                return;
            sinceClose.start();
            TakeWayOut(way, *Main, *Ftp);
        });
        poll.start(10);
        Main->bFTPClick(); // returns once the window's connect has ended
        const qint64 took = sinceClose.isValid() ? sinceClose.elapsed() : -1;
        poll.stop();
        EXPECT_GE(server.Accepted, 0);
        EXPECT_GE(took, 0);
        EXPECT_LT(took, kCloseEndsWithinMs);
        EXPECT_FALSE(Ftp->isVisible());
        EXPECT_EQ(Main->isVisible(), way == WayOut::FtpClose);
        EXPECT_FALSE(Ftp->FTPCli.Connected());
        Ftp.reset();
        RemFile.reset();
    }
}

// A server that stops answering (a terminal that hangs or is switched off, a link that drops
// silently) holds no way out: with the FTP window idle, QUIT's reply is awaited only briefly;
// while the window still lists at its show, the listing ends at once.
TEST_F(MainWindow, ClosingNeverWaitsOnAServerThatStoppedAnswering)
{
    struct Row {
        const char* name;
        WayOut way;
        const char* stopAt; // the command at which the server stops; none: the test stops it once listed
    } rows[] = {
        {"idle, FTP window closed", WayOut::FtpClose, nullptr},
        {"idle, main window closed", WayOut::MainClose, nullptr},
        {"idle, SIGTERM", WayOut::Sigterm, nullptr},
        {"listing, FTP window closed", WayOut::FtpClose, "LIST"},
        {"listing, main window closed", WayOut::MainClose, "LIST"},
        {"listing, SIGTERM", WayOut::Sigterm, "LIST"},
    };
    const fs::path served = Dir / "served";
    fs::create_directories(served);
    std::ofstream(served / "PROGRAM.BAS") << "10 END\r\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {served.string()};
        if (row.stopAt)
            args.push_back(row.stopAt);
        qorm::app::test::FixtureServer server("ftp_stops.py", args);
        ASSERT_FALSE(server.Port.empty());
        OpenWithFtpWindowOn(server.Port);
        QElapsedTimer sinceClose;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (sinceClose.isValid() || !server.Stopped())
                return;
            sinceClose.start();
            TakeWayOut(row.way, *Main, *Ftp);
        });
        poll.start(10);
        Main->bFTPClick(); // returns once the window's connect and listing have ended
        if (!row.stopAt) {
            ASSERT_EQ(Ftp->lbFTP->count(), 1);
            ::kill(server.Pid, SIGSTOP);
        }
        ASSERT_TRUE(WaitFor([&] { return sinceClose.isValid() && !Ftp->isVisible(); }, 20000));
        const qint64 took = sinceClose.elapsed();
        poll.stop();
        EXPECT_LT(took, kCloseEndsWithinMs);
        EXPECT_EQ(Main->isVisible(), row.way == WayOut::FtpClose);
        EXPECT_FALSE(Ftp->FTPCli.Connected());
        Ftp.reset();
        RemFile.reset();
    }
}

// ---- A real shell behind busybox telnetd.

class BusyboxTelnetd {
public:
    BusyboxTelnetd()
    {
        for (int attempt = 0; attempt < 5 && Pid < 0; ++attempt) {
            Port = FreePort();
            const std::string port = std::to_string(Port);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl(Busybox.c_str(), "busybox", "telnetd", "-F", "-b", Address, "-p", port.c_str(), "-l",
                        Shell.c_str(), nullptr);
                ::_exit(127);
            }
            // Up when it accepts.
            for (int i = 0; i < 100; ++i) {
                if (Accepts()) {
                    Pid = pid;
                    break;
                }
                ::usleep(20000);
            }
            if (Pid < 0 && pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    ~BusyboxTelnetd()
    {
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            ::waitpid(Pid, nullptr, 0);
        }
    }
    // An address of its own: no other test's peer can take its port in between.
    static constexpr const char* Address = "127.0.0.88";
    const std::string Busybox = qorm::test::BusyboxTelnetd().path, Shell = qorm::test::Shell().path;
    int Port = 0;
    pid_t Pid = -1;

private:
    static int FreePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, Address, &sa.sin_addr);
        socklen_t len = sizeof sa;
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        ::close(fd);
        return ntohs(sa.sin_port);
    }
    bool Accepts() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(Port));
        inet_pton(AF_INET, Address, &sa.sin_addr);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        return ok;
    }
};

TEST_F(MainWindow, RealShellCommandOutputColumnModeAndDisconnect)
{
    qorm::test::RequireRealHosts({qorm::test::BusyboxTelnetd(), qorm::test::Shell()});
    if (IsSkipped() || HasFatalFailure())
        return;
    BusyboxTelnetd telnetd;
    ASSERT_GT(telnetd.Pid, 0);
    Open();
    Main->eHost->setText(BusyboxTelnetd::Address);
    Main->ePort->setText(QString::number(telnetd.Port));
    const fs::path log = Dir / "shell.log";
    Main->eFileName->setText(QString::fromStdString(log.string()));
    Main->bCapturing->click();
    Main->bConnected->click();
    ASSERT_TRUE(WaitFor([&] { return Connected(); })) << Panel(1).toStdString();
    EXPECT_EQ(Main->Term->Columns(), 80);

    // A command and its output; then the shell switches the terminal to 132 columns.
    Type("echo QORM$((6*7))\r");
    ASSERT_TRUE(WaitFor([&] { return Slurp(log).find("QORM42") != std::string::npos; }))
        << Slurp(log);
    Type("printf '\\033[?3h'\r");
    ASSERT_TRUE(WaitFor([&] { return Main->Term->Columns() == 132; })) << Main->Term->Columns();
    // The new size reached the shell's terminal (window size sent over Telnet).
    Type("stty size\r");
    ASSERT_TRUE(WaitFor([&] { return Slurp(log).find("24 132") != std::string::npos; }))
        << Slurp(log);

    // Disconnect by the button.
    Main->bConnected->click();
    ASSERT_TRUE(WaitFor([&] { return Panel(0) == "Disconnected"; }));
    EXPECT_FALSE(Main->Sock.Connected());
    EXPECT_TRUE(Main->eHost->isEnabled());
}

} // namespace
