// QormRemote's main window against three simulated terminals through the real library.
#include "tests/remote/panel/SimPanelFixture.h"
#include "tests/support/WaitFor.h"

#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinLabel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qorm;
using namespace qorm::test;

namespace {

// Undoes the simulator's reply escaping. A backslash followed by s, n, r or t becomes a space,
// newline, carriage return or tab, and \x with two more characters becomes the byte of that hex
// value. Any other escaped character stands for itself. A lone trailing backslash is kept, and a
// \x with fewer than two characters after it yields a plain x. Example: "A\sB\x41" gives "A BA",
// while "\x4" gives "x4".
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 's') out += ' ';
        else if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < s.size()) { out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16)); i += 2; }
        else out += c;
    }
    return out;
}

// Escapes only spaces, as \s, so the value put into a set command holds no spaces. Backslashes
// pass unchanged, so Unescape(Escape(s)) gives back s only when s has no backslash.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += c == ' ' ? std::string("\\s") : std::string(1, c);
    return out;
}

class PanelEndToEnd : public SimPanelFixture {
protected:
    void SetUp() override
    {
        SimPanelFixture::SetUp();
        // ASSERT_NO_FATAL_FAILURE is needed because a fatal assertion inside StartSimulator only
        // returns from that helper; without it SetUp would go on against a simulator that never
        // started.
        ASSERT_NO_FATAL_FAILURE(
            StartSimulator({"--terminals", "3", "--first", "127.0.0.2", "--print-ms", "0", "--heartbeat-ms", "0"}));
        Seed("Dock,Line,Yard", "127.000.000.002,127.000.000.003,127.000.000.004", 1, true);
        CreateForms(&library);
        fMain->show();
        QApplication::processEvents(); // runs the show handler: load, register, identify
        // Checked here so a failed connect stops every test at setup instead of surfacing as
        // unrelated later mismatches.
        ASSERT_EQ(fMain->lDisplay->text(), "Connected");
    }
    // Sends "get <t> <field>" and returns the unescaped text after "OK ". A bare "OK" yields an
    // empty string. EXPECT rather than ASSERT records a bad reply and lets the test go on.
    std::string Get(int t, const std::string& field)
    {
        const std::string reply = sim.command("get " + std::to_string(t) + " " + field);
        EXPECT_EQ(reply.rfind("OK ", 0), 0u) << reply;
        return reply.size() > 3 ? Unescape(reply.substr(3)) : std::string();
    }
    // Matches a whole log line exactly; a line that merely contains the text does not count.
    bool LogHas(const std::string& line)
    {
        const auto log = sim.log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Lets the poll timer run for a while.
    void RunPoll(int ms) { QTest::qWait(ms); }
};

} // namespace

TEST_F(PanelEndToEnd, TheDisplayFollowsTheSimulatedTerminal)
{
    // The poll timer must be running once SetUp has connected.
    EXPECT_TRUE(fMain->Update->isActive());
    EXPECT_EQ(fMain->lQorName->text(), "Dock - 127.0.0.2");
    // A settled load, then the frozen display must be exactly what the panel shows.
    EXPECT_EQ(sim.command("load 1 1 2500").rfind("OK", 0), 0u);
    // Gives the poll timer time to read the display after the load command.
    RunPoll(1200);
    // Freezing the terminal and then calling UpdateTimer directly makes the panel's last read and
    // the Get below see the same display; unfrozen, it could change between them.
    ASSERT_EQ(sim.command("freeze 1 on").rfind("OK", 0), 0u);
    fMain->UpdateTimer();
    const std::string display = Get(1, "bd001");
    // Guards DecodeDisplay against a short reply.
    ASSERT_GE(display.size(), 47u);
    const panel::TDisplayFields f = panel::DecodeDisplay(display);
    EXPECT_EQ(fMain->lWeight->text().toStdString(), std::string(f.Weight));
    EXPECT_EQ(fMain->lDisplay->text().toStdString(), std::string(f.Lower));
    // Each annunciator must be drawn cyan exactly when the decoded display says it is lit, and in
    // another color otherwise.
    for (int i = 0; i < panel::AnnunciatorCount; ++i)
        EXPECT_EQ(fMain->Annunciators[i]->FontColor() == QColor(0, 255, 255), f.Lit(i)) << panel::Annunciators[i].Name;
    // A fixed display of our own shows as it is.
    const std::string mine = Display("4321", "HELLO", "0100100" "100000" "10000" "0" "000");
    ASSERT_EQ(sim.command("set 1 bd001 " + Escape(mine)).rfind("OK", 0), 0u);
    // Lets at least one poll pick up the display just set.
    RunPoll(400);
    EXPECT_EQ(fMain->lWeight->text(), "4321");
    EXPECT_EQ(fMain->WeightValue, 4321);
    // The lower line keeps its trailing spaces rather than being trimmed.
    EXPECT_EQ(fMain->lDisplay->text(), "HELLO           ");
    EXPECT_EQ(fMain->lWeight->toolTip(), "Net Weight");
    // std::atoi gives 0 for an empty or non-numeric reply, so this also holds if both sides read
    // nothing.
    EXPECT_EQ(fMain->ScaleValues[0], std::atoi(Get(1, "wt102").c_str()));
}

TEST_F(PanelEndToEnd, KeypadAndTypedKeysReachTheTerminal)
{
    // Clearing the log first keeps older KEY entries from satisfying the checks.
    sim.command("clearlog");
    QTest::mouseClick(fMain->b7, Qt::LeftButton);
    QTest::mouseClick(fMain->bT, Qt::LeftButton);
    fMain->eInput->setFocus();
    // The typed é (0xE9) is expected in the log as KEY 2 -23, that is 0xE9 taken as a signed char
    // (233 - 256).
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)));
    QApplication::sendEvent(fMain->eInput, &e);
    QKeyEvent slash(QEvent::KeyPress, Qt::Key_Slash, Qt::NoModifier, "/");
    QApplication::sendEvent(fMain->eInput, &slash);
    EXPECT_TRUE(LogHas("T1 KEY 1 55"));
    EXPECT_TRUE(LogHas("T1 KEY 1 4"));
    EXPECT_TRUE(LogHas("T1 KEY 2 -23"));
    EXPECT_TRUE(LogHas("T1 KEY 2 5"));
}

TEST_F(PanelEndToEnd, SwitchingTerminalsChangesDisplayAndIdentification)
{
    // The two identifications must differ, or the switch below could not be seen in lID.
    const std::string id1 = Get(1, "cs118"), id2 = Get(2, "cs118");
    ASSERT_NE(id1, id2);
    EXPECT_EQ(fMain->lID->text().toStdString(), id1);
    // Whether qor11 contains QORMR, ignoring case, decides whether the keypad uses the R-prefixed
    // strip images.
    const bool firstSecondSkin = QString::fromLatin1(Get(1, "qor11")).toUpper().contains("QORMR");
    EXPECT_EQ(fMain->b7->StripName(), firstSecondSkin ? "R7_strip.bmp" : "7_strip.bmp");

    // The switch takes effect at once: the ID and name labels are checked with no wait.
    fMain->udQorNum->SetPosition(2);
    EXPECT_EQ(fMain->lID->text().toStdString(), id2);
    EXPECT_EQ(fMain->lQorName->text(), "Line - 127.0.0.3");
    const bool secondSecondSkin = QString::fromLatin1(Get(2, "qor11")).toUpper().contains("QORMR");
    EXPECT_EQ(fMain->b7->StripName(), secondSecondSkin ? "R7_strip.bmp" : "7_strip.bmp");
    EXPECT_NE(firstSecondSkin, secondSecondSkin) << "the simulator gives odd terminals the second skin";

    const std::string mine = Display("777", "TERMINAL 2", std::string(22, '0'));
    ASSERT_EQ(sim.command("set 2 bd001 " + Escape(mine)).rfind("OK", 0), 0u);
    RunPoll(400);
    EXPECT_EQ(fMain->lWeight->text(), "777");
    // After the switch, keypad clicks must go to terminal 2; key 1 is logged as code 49.
    sim.command("clearlog");
    QTest::mouseClick(fMain->b1, Qt::LeftButton);
    EXPECT_TRUE(LogHas("T2 KEY 1 49"));
}

TEST_F(PanelEndToEnd, ALostTerminalShowsNotLiveUntilItAnswersAgain)
{
    // Terminals 1 and 2 show the same fixed face: G, kg and W1 lit, input 1 and output 3 on.
    const std::string flags = std::string("1000100") + "000000" + "00000" + "0" + "100";
    // Both terminals get the same bytes, so in the switch at the end only liveness, not content,
    // can tell them apart.
    for (const char* t : {"1", "2"}) {
        ASSERT_EQ(sim.command(std::string("set ") + t + " bd001 " + Escape(Display("1500", "FIXED", flags))), "OK");
        ASSERT_EQ(sim.command(std::string("set ") + t + " bd030 \\x01\\x00"), "OK");
        ASSERT_EQ(sim.command(std::string("set ") + t + " bd031 \\x04\\x00"), "OK");
    }
    const std::string live = "lG lkg lW1 l1 |g... ..r.", dead = "|.... ....";
    ASSERT_TRUE(WaitFor([&] { return LiveFace() == live; })) << LiveFace();
    // A loss is detected when the lower display line starts with "Error: ".
    auto failed = [] { return fMain->lDisplay->text().startsWith("Error: "); };

    // Its ports closed, or its process stopped answering (as a kill -STOP would).
    const struct {
        const char* lose;
        const char* back;
    } ways[] = {{"stop 1", "start 1"}, {"hang 1", "resume 1"}};
    // Each way restores the terminal before the next begins, so both start from the live face.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.lose);
        ASSERT_EQ(sim.command(way.lose), "OK");
        ASSERT_TRUE(WaitFor(failed)) << fMain->lDisplay->text().toStdString();
        EXPECT_EQ(LiveFace(), dead);
        // While lost, the weight shows dashes in the gray text color instead of a stale value.
        EXPECT_EQ(fMain->lWeight->text(), "-------");
        EXPECT_EQ(fMain->lWeight->FontColor(), fMain->GrayText());
        ASSERT_EQ(sim.command(way.back), "OK");
        // The same bytes as before the loss: the LEDs light up again all the same.
        EXPECT_TRUE(WaitFor([&] { return LiveFace() == live; })) << LiveFace();
        EXPECT_EQ(fMain->lWeight->text(), "1500");
    }

    // A switch to a terminal that does not answer: terminal 1's state is not shown as its.
    ASSERT_EQ(sim.command("stop 2"), "OK");
    // Right after the switch, before the failure is even detected, the face must already be dead
    // rather than terminal 1's lit state, and it must stay dead once the failure shows.
    fMain->udQorNum->SetPosition(2);
    ASSERT_EQ(fMain->lQorName->text(), "Line - 127.0.0.3");
    EXPECT_EQ(LiveFace(), dead);
    ASSERT_TRUE(WaitFor(failed)) << fMain->lDisplay->text().toStdString();
    EXPECT_EQ(LiveFace(), dead);
    ASSERT_EQ(sim.command("start 2"), "OK");
    EXPECT_TRUE(WaitFor([&] { return LiveFace() == live; })) << LiveFace();
    // Once live again, the lower line is back to cyan.
    EXPECT_EQ(fMain->lDisplay->FontColor(), QColor(0, 255, 255));
}

TEST_F(PanelEndToEnd, TheTerminalButtonHandsTheAddressToTheTerminalProgram)
{
    fMain->udQorNum->SetPosition(3);
    // Cleared so the launch line found below comes from this click.
    log.clear();
    fMain->bTermClick();
    // The panel must have written terminal 3's unpadded address for the terminal program to
    // connect to.
    TRegistry reg(storePath);
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Qorm\\Qorm Terminal"));
    EXPECT_EQ(reg.ReadString("AutoConnectHost"), "127.0.0.4");
    // The expected launch line names QormTerm beside the test executable, run in the current
    // directory.
    const std::string start = "start " + QCoreApplication::applicationDirPath().toStdString() + "/QormTerm in " +
                              QDir::currentPath().toStdString();
    EXPECT_NE(std::find(log.begin(), log.end(), start), log.end());
}

TEST_F(PanelEndToEnd, TheLibraryRefusesTheListForOneBadAddressAndThePanelNamesIt)
{
    // The panel's own check of an entry must agree with what the real library refuses.
    Seed("Dock,Line,Yard", "127.000.000.002,127.000.000.256,127.000.000.004");
    // Cleared so exactly one error, from this FormShow, is counted.
    errors.clear();
    fMain->FormShow();
    EXPECT_EQ(fMain->lDisplay->text(), "Connect failed");
    // On a refused list the poll timer stays off.
    EXPECT_FALSE(fMain->Update->isActive());
    ASSERT_EQ(errors.size(), 1u);
    // The message gives the 1-based position, the name and the address as stored.
    EXPECT_NE(errors[0].find("terminal 2 of the list, \"Line\", has the address \"127.000.000.256\""), std::string::npos)
        << errors[0];
    // Mended, the same list connects.
    Seed("Dock,Line,Yard", "127.000.000.002,127.000.000.003,127.000.000.004");
    errors.clear();
    fMain->FormShow();
    EXPECT_EQ(fMain->lDisplay->text(), "Connected");
    EXPECT_TRUE(errors.empty());
}

// The demo's store, seeded as the demo seeds it, against the simulator started with the
// demo's arguments (its heartbeat text included); only the ports and the heartbeat's pace are
// the test's own.
class DemoEndToEnd : public SimPanelFixture {};

TEST_F(DemoEndToEnd, ThePrinterOfTheDemoShowsTicketsAndNoHeartbeats)
{
    // --freeze plus a 20 ms heartbeat, so heartbeats reach the print port often during the test.
    ASSERT_NO_FATAL_FAILURE(StartSimulator(
        {"--terminals", "3", "--first", "127.0.0.2", "--freeze", "--print-ms", "0", "--heartbeat-ms", "20"}));
    for (const char* file : {"qormremote-defaults.reg", "demo-terminals.reg"})
        TRegistry::ImportFile(std::string(QORM_SOURCE_DIR "/resources/registry/") + file, storePath);
    {
        // The block ends reg's life before CreateForms opens the store.
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKey(std::string(kRoot) + "\\Qor1", false));
        // Points terminal 1's print port at the simulator's print listener.
        reg.WriteInteger("LPrintPort", sim.printPort());
    }
    CreateForms(&library);
    fMain->show();
    QApplication::processEvents();
    ASSERT_EQ(fMain->lDisplay->text(), "Connected");
    // Sets the button down before calling its handler, as a real click would.
    fMain->bShowPrint->SetDown(true);
    fMain->bShowPrintClick();
    ASSERT_TRUE(fVPrint->isVisible());
    auto memoHas = [](const char* text) {
        return WaitFor([&] { return fVPrint->mPrint->toPlainText().contains(QLatin1String(text)); });
    };
    ASSERT_EQ(sim.command("print 1").rfind("OK", 0), 0u);
    ASSERT_TRUE(memoHas("TICKET 0001"));

    // A second listener on the same print port hears a heartbeat: the printer, connected
    // earlier, got it too, after the first ticket and before the second.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(sim.printPort()));
    inet_pton(AF_INET, "127.0.0.2", &sa.sin_addr);
    // A raw client on the print port, separate from the panel's printer connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    std::string heard;
    // MSG_DONTWAIT keeps recv from blocking WaitFor's polling, and data is appended across polls
    // so a heartbeat split over two reads is still found.
    const bool beat = WaitFor([&] {
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            heard.append(buf, size_t(n));
        return heard.find("*HEARTBEAT*\n") != std::string::npos;
    });
    ::close(fd);
    ASSERT_TRUE(beat) << heard;
    // The second ticket is printed only after a heartbeat was heard, so a heartbeat was sent
    // between the two tickets.
    ASSERT_EQ(sim.command("print 1").rfind("OK", 0), 0u);
    ASSERT_TRUE(memoHas("TICKET 0002"));

    // Two tickets of six lines, each ending with an empty one; no heartbeat line among them.
    const QString memo = fVPrint->mPrint->toPlainText();
    EXPECT_FALSE(memo.contains("HEARTBEAT")) << memo.toStdString();
    EXPECT_EQ(memo.split('\n').size(), 2 * 6 + 1) << memo.toStdString();
    // gtest evaluates the streamed message only on failure, so errors.front() is not reached when
    // errors is empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
}
