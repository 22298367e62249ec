// The main window against a fake library: connect, poll, keypad, switching, exit.
#include "tests/remote/panel/PanelFixture.h"
#include "tests/support/DialogFrame.h"
#include "tests/support/FakePrintDialogs.h"

#include "platform/chart/Chart.h"
#include "platform/core/Cursor.h"

#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinFace.h"
#include "platform/print/PrintDialogs.h"
#include "platform/print/Printer.h"
#include "platform/skin/SkinLabel.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QFile>
#include <QFileInfo>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QProcess>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTimer>

using namespace qorm;
using namespace qorm::test;

namespace {
// The colour these tests take to mean "live": a label is checked against it with FontColor, and
// any other colour, the grey of GrayText included, counts as not live.
const QColor kCyan(0, 255, 255);

// A control of the trend window or its dialog, by its name.
template <typename T>
T* Control(QWidget* form, const char* name)
{
    // findChild searches the whole widget tree below form by object name. The name therefore has
    // to match the objectName the form gives the control.
    T* c = form->findChild<T*>(QString::fromLatin1(name));
    // A non-fatal check: the message carries the name that was not found, the test goes on, and
    // the caller gets the null pointer back.
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// What a tool-tip shows of its text.
QString Shown(const QString& tip)
{
    // The tip goes through the same rich-text guess Qt uses and comes back as plain text. A tip
    // that Qt takes as HTML loses its tags here, so a check that still sees "<b>" proves the tags
    // are shown as typed.
    QTextDocument doc;
    if (Qt::mightBeRichText(tip))
        doc.setHtml(tip);
    else
        doc.setPlainText(tip);
    return doc.toPlainText();
}
// Twenty-two '0' characters, one per annunciator flag in the reply's order (7+6+5+1+3 in the
// groups PollTicks spells out), so that no flag is lit.
const std::string kFlagsNone(22, '0');
} // namespace

// An empty subclass, so that every TEST_F below runs on PanelFixture's store, fake library, log
// and forms under the suite name MainWindow.
class MainWindow : public PanelFixture {};

TEST_F(MainWindow, ConnectOutcomes)
{
    // One connect attempt per row. It gives the stored lists, what the fake registration returns,
    // and what the window must show afterwards.
    struct Case {
        const char* what;
        std::string names, ips;
        int16_t registerResult;
        const char* display;
        bool cyan, timer, keypad, identified;
        std::vector<std::string> calls; // library calls other than reads, in order
    } cases[] = {
        {"connected", "Alpha,Beta", "127.000.000.002,127.000.000.003", 0, "Connected", true, true, true, true,
         {"close", "register 1 127.000.000.002,127.000.000.003 2"}},
        {"refused", "Alpha", "127.000.000.002", -4, "Connect failed", false, false, false, false,
         {"close", "register 1 127.000.000.002 1", "close"}},
        {"lists of different lengths use the shorter", "Alpha", "127.000.000.002,127.000.000.003", 0,
         "Connected", true, true, true, true, {"close", "register 1 127.000.000.002 1"}},
    };
    // Every row seeds the store and builds fresh forms, then destroys them at the end. No timer,
    // label or log entry carries over into the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The third argument is the stored current terminal number, here 1, so FormShow registers
        // with terminal 1.
        Seed(c.names, c.ips, 1, true);
        CreateForms();
        // This must be set before FormShow, because the registration happens inside the show. With
        // -4 the "refused" row expects "Connect failed" and a second "close".
        access.registerResult = c.registerResult;
        // The ID label must only show "SCALE-1" when registration succeeded; the refused row
        // expects it not to.
        Identify(1, "SCALE-1", "QORM 7.1");
        // The log is emptied after the set-up, so only calls made by FormShow are counted.
        log.clear();
        fMain->FormShow();
        EXPECT_EQ(fMain->lDisplay->text().toStdString(), c.display);
        EXPECT_EQ(fMain->lWeight->text(), "-------");
        EXPECT_EQ(fMain->lDisplay->FontColor() == kCyan, c.cyan);
        EXPECT_EQ(fMain->lWeight->FontColor() == kCyan, c.cyan);
        EXPECT_EQ(fMain->Update->isActive(), c.timer);
        EXPECT_EQ(fMain->b5->isEnabled(), c.keypad);
        EXPECT_EQ(fMain->eInput->isReadOnly(), !c.keypad);
        EXPECT_EQ(fMain->lID->text() == "SCALE-1", c.identified);
        std::vector<std::string> calls;
        for (const auto& l : log)
            if (l == "close" || l.rfind("register", 0) == 0)
                calls.push_back(l);
        EXPECT_EQ(calls, c.calls);
        // Even a refused registration puts up no error message; its outcome shows only on the
        // display.
        EXPECT_TRUE(errors.empty());
        DestroyForms();
    }
}

TEST_F(MainWindow, NoListOpensTheSettingsAndOkConnects)
{
    // Empty name and address lists: FormShow has no terminal to register with, so it has to open
    // the settings first.
    Seed("", "");
    CreateForms();
    Identify(1, "SCALE-1", "QORM");
    std::string displayWhileOpen;
    int shown = 0;
    // This replaces the dialog's modal loop. It records what the main display shows meanwhile,
    // seeds one terminal as the operator would, and answers OK.
    SetModalRunner([&](QDialog&) {
        ++shown;
        displayWhileOpen = fMain->lDisplay->text().toStdString();
        // The operator adds a terminal and presses OK.
        Seed("Alpha", "127.000.000.002");
        return int(QDialog::Accepted);
    });
    fMain->FormShow();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(displayWhileOpen, "Editing Settings"); // the dialog's own text while it is open
    EXPECT_EQ(fMain->lDisplay->text(), "Connected");
    EXPECT_TRUE(fMain->Update->isActive());
    EXPECT_EQ(fMain->lQorName->text(), "Alpha - 127.0.0.2");
}

TEST_F(MainWindow, ClosingTheSettingsWithoutOkLeavesTheWindowUnconnected)
{
    // With an empty list and no OK from the settings, the window must stay in its idle state:
    // display "No list", no poll, keypad disabled.
    Seed("", "");
    CreateForms();
    fMain->FormShow();
    EXPECT_EQ(fMain->lDisplay->text(), "No list");
    EXPECT_EQ(fMain->lWeight->text(), "-------");
    EXPECT_FALSE(fMain->Update->isActive());
    EXPECT_FALSE(fMain->b1->isEnabled());
    // The line an empty list would log on a registration: no names and a count of 0. It must not
    // occur.
    EXPECT_EQ(Count("register 1  0"), 0);
}

TEST_F(MainWindow, AFailedRegistrationAfterAStartUpSwitchLeavesThePollStopped)
{
    // The stored number differs from the up-down's: the load switches terminals, which starts
    // the poll; the failed registration must stop it again.
    Seed("A,B", "127.000.000.002,127.000.000.003", 2);
    CreateForms();
    // A failing registration; the switch made while loading already started the timer, which this
    // result must stop.
    access.registerResult = -4;
    fMain->FormShow();
    // The up-down took the stored number 2 even though the registration then failed.
    EXPECT_EQ(fMain->udQorNum->Position(), 2);
    EXPECT_EQ(fMain->lDisplay->text(), "Connect failed");
    EXPECT_FALSE(fMain->Update->isActive());
}

TEST_F(MainWindow, AConfigurationErrorEndsTheShowBeforeConnecting)
{
    Seed("A", "127.000.000.002");
    // With "Benchmark" gone from the root key, loading the settings reports an error during the
    // show.
    ASSERT_NO_FATAL_FAILURE(DeleteValue(kRoot, "Benchmark"));
    CreateForms();
    // Guard runs the show so that the reported message is collected in errors and the test can
    // examine it.
    Guard([&] { fMain->FormShow(); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Failed to get data for 'Benchmark'");
    // The display still holds its pre-connect text: the show stopped before it reached the
    // registration.
    EXPECT_EQ(fMain->lDisplay->text(), "Wait for connect");
    EXPECT_EQ(Count("register 1 127.000.000.002 1"), 0);
    EXPECT_FALSE(fMain->Update->isActive());
}

// Each row stores a left and top position and checks what LoadSettings makes of them, measured
// against the primary screen.
TEST_F(MainWindow, StoredPositionsAreClampedToTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // As the rows trace it, a left beyond the screen width or below 0 becomes 10. A top beyond
    // height+40 becomes 10, and a negative top such as -500 stays.
    const struct {
        int left, top, wantLeft, wantTop;
    } cases[] = {
        {screen.width(), screen.height() + 40, screen.width(), screen.height() + 40},
        {screen.width() + 1, screen.height() + 41, 10, 10},
        {-1, -500, 10, -500},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Seed("A", "127.000.000.002");
        WriteRoot("LeftPosition", c.left);
        WriteRoot("TopPosition", c.top);
        CreateForms();
        // Only LoadSettings runs here, so the clamping is checked without showing the window or
        // connecting.
        fMain->LoadSettings();
        EXPECT_EQ(fMain->LeftPos, c.wantLeft) << c.left;
        EXPECT_EQ(fMain->TopPos, c.wantTop) << c.top;
        DestroyForms();
    }
}

TEST_F(MainWindow, ACurrentNumberBeyondTheListSelectsTheLastTerminal)
{
    // The stored number 5 points past a list of three, so the load selects 3 and also sets the
    // up-down's maximum to the list's length.
    Seed("A,B,C", "127.000.000.002,127.000.000.003,127.000.000.004", 5);
    CreateForms();
    fMain->LoadSettings();
    EXPECT_EQ(fMain->udQorNum->Position(), 3);
    EXPECT_EQ(fMain->udQorNum->Max(), 3);
    EXPECT_EQ(fMain->eQorNum->text(), "3");
    EXPECT_EQ(fMain->lQorName->text(), "C - 127.0.0.4");
}

TEST_F(MainWindow, PollTicks)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    // flags: G, lb, motion; cell 1; scale A; SUM; W2
    std::string flags = "1001001" "100000" "10000" "1" "010";
    // Display builds terminal 1's fake reply from the weight text, the 16-character lower text and
    // the 22 flags.
    const std::string full = Display("1250", "Hello terminal!!", flags);

    // One tick per row. reads counts the library reads in that tick, and scaleA is ScaleValues[0]
    // afterwards.
    struct Case {
        const char* what;
        std::string display;
        int16_t displayResult, scaleResult, outputResult;
        const char* weight;
        const char* lower;
        int weightValue;
        int reads;
        int scaleA;
    } cases[] = {
        {"display", full, 0, 0, 0, "1250", "Hello terminal!!", 1250, 7, 100},
        {"not an integer", Display("12.5", "", kFlagsNone), 0, 0, 0, "12.5", "                ", 400000, 7, 100},
        {"display error ends the tick", full, -5, 0, 0, "-------", "Error: -5", 0, 1, 0},
        {"I/O error lets the tick go on", full, 0, 0, -7, "-------", "Error: -7", 1250, 7, 100},
        {"scale error counts 0", full, 0, -9, 0, "1250", "Hello terminal!!", 1250, 7, 0},
    };
    // "display error" stops after the single read. The I/O error still reads all seven but shows
    // the error and dashes. A scale error zeroes scale A only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply goes to terminal 1; the per-field results set below make single reads fail.
        Poll(1, c.display);
        access.fields["/j1/bd001"].result = c.displayResult;
        access.fields["/j1/wt102"].result = c.scaleResult;
        access.fields["/j1/bd031"].result = c.outputResult;
        // "x" can never come from a reply, so the weight text always changes and the tick has to
        // convert it again; without this a row could pass on the previous row's value.
        fMain->lWeight->setText("x");
        fMain->WeightValue = 0;
        fMain->ScaleValues = {};
        // The fake's read counter is reset so that the row's reads value covers this tick alone.
        access.reads = 0;
        fMain->UpdateTimer();
        EXPECT_EQ(access.reads, c.reads);
        EXPECT_EQ(fMain->lWeight->text().toStdString(), c.weight);
        EXPECT_EQ(fMain->lDisplay->text().toStdString(), c.lower);
        EXPECT_EQ(fMain->WeightValue, c.weightValue);
        EXPECT_EQ(fMain->ScaleValues[0], c.scaleA);
    }

    // Colours of the last good display: lit flags cyan, the others grey; l1-l3 follow W1-W3.
    Poll(1, full);
    // One good tick with the full reply, so that the colours below come from this display and not
    // from an error row.
    fMain->UpdateTimer();
    // Each annunciator must be cyan exactly when its flag character is '1'.
    for (int i = 0; i < panel::AnnunciatorCount; ++i)
        EXPECT_EQ(fMain->Annunciators[i]->FontColor() == kCyan, flags[i] == '1') << panel::Annunciators[i].Name;
    // The last three flag characters are "010": only W2 is lit, so l2 alone is cyan.
    EXPECT_EQ(fMain->l1->FontColor(), fMain->GrayText());
    EXPECT_EQ(fMain->l2->FontColor(), kCyan);
    EXPECT_EQ(fMain->l3->FontColor(), fMain->GrayText());
    EXPECT_EQ(fMain->lWeight->toolTip(), "Gross Weight");
    // With every scale read succeeding, the four scale values are those the fake library gives by
    // default.
    EXPECT_EQ(fMain->ScaleValues, (std::array<int, 4>{100, 200, 300, 400}));
    // Turning on flag 1 must change the weight's tool-tip from "Gross Weight" to "Net Weight".
    flags[1] = '1'; // NET
    Poll(1, Display("1250", "", flags));
    fMain->UpdateTimer();
    EXPECT_EQ(fMain->lWeight->toolTip(), "Net Weight");
}

TEST_F(MainWindow, TheWeightIsReconvertedOnlyWhenItsTextChanges)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    // The first tick converts the text "100" into WeightValue.
    Poll(1, Display("100", "", kFlagsNone));
    fMain->UpdateTimer();
    EXPECT_EQ(fMain->WeightValue, 100);
    // A same-text tick must not convert again. Had it done so, WeightValue would read 100 instead
    // of 7.
    fMain->WeightValue = 7; // unchanged text: the label and the value are left alone
    fMain->UpdateTimer();
    EXPECT_EQ(fMain->WeightValue, 7);
    // A new text "101" does force the conversion.
    Poll(1, Display("101", "", kFlagsNone));
    fMain->UpdateTimer();
    EXPECT_EQ(fMain->WeightValue, 101);
}

TEST_F(MainWindow, LedsChangeOnlyWhenTheIOBytesChange)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    const QColor green(0, 128, 0), red(255, 0, 0);
    // Input bytes 05 00 set bits 0 and 2, so inputs 1 and 3 are green. Output bytes 0A 00 set bits
    // 1 and 3, so outputs 2 and 4 are red.
    Poll(1, Display("0", "", kFlagsNone), std::string("\x05\x00", 2), std::string("\x0A\x00", 2));
    fMain->UpdateTimer();
    const bool inLit[4] = {true, false, true, false}, outLit[4] = {false, true, false, true};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(fMain->InputLeds[k]->PenColor(), inLit[k] ? green : QColor(Qt::black)) << k;
        EXPECT_EQ(fMain->OutputLeds[k]->BrushColor(), outLit[k] ? red : QColor(Qt::black)) << k;
    }
    // The two input bytes form one 16-bit value, low byte first: 05 00 gives 0x0005.
    EXPECT_EQ(fMain->LastInputs, 0x0005);
    // The same bytes again (as after a switch to a terminal with the same I/O): no LED is set.
    fMain->InputLeds[0]->SetColors(Qt::black, Qt::black);
    fMain->UpdateTimer();
    EXPECT_EQ(fMain->InputLeds[0]->PenColor(), QColor(Qt::black));
    // The second byte takes part in the comparison.
    Poll(1, Display("0", "", kFlagsNone), std::string("\x05\x01", 2), std::string("\x0A\x00", 2));
    fMain->UpdateTimer();
    EXPECT_EQ(fMain->InputLeds[0]->PenColor(), green);
    EXPECT_EQ(fMain->LastInputs, 0x0105);
    // A failed read leaves the memory alone (its LEDs go dark until the next good read).
    access.fields["/j1/bd030"].result = -3;
    fMain->UpdateTimer();
    EXPECT_EQ(fMain->LastInputs, 0x0105);
    EXPECT_EQ(fMain->lDisplay->text(), "Error: -3");
}

// G, kg, centre of zero and W1 lit; inputs 1 and 3 on, output 3 on.
const std::string kLitFlags = std::string("1000110") + "000000" + "00000" + "0" + "100";
// Input bit values 1 and 4 (inputs 1 and 3) and output bit value 4 (output 3), the pattern
// kLitFlags' comment describes.
const std::string kInputs("\x05\x00", 2), kOutputs("\x04\x00", 2);
// LiveFace's picture of the lit face: lit annunciators by name, then '|', then one character per
// LED, 'g' for a green input, 'r' for a red output, '.' for dark.
const char* const kLiveFace = "lG lkg lZero lW1 l1 |g.g. ..r.";
// The same picture with nothing lit and every LED dark.
const char* const kDeadFace = "|.... ....";

TEST_F(MainWindow, AFailedReadShowsWhatItFeedsNotLiveUntilItsNextReading)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    // Terminal 1 is identified so that FormShow connects and the face starts out live.
    Identify(1, "ONE", "QORM");
    fMain->FormShow();
    // One row per field that fails: the face expected while it fails, and whether the weight and
    // display stay cyan.
    struct Case {
        const char* field;
        int16_t result;
        const char* face; // while the read fails
        bool displayLive;
    } cases[] = {
        // The display read ends the tick: nothing on the face was read.
        {"/j1/bd001", -4, kDeadFace, false},
        // The display and the other group were read in the same tick: they stay live.
        {"/j1/bd030", -4, "lG lkg lZero lW1 l1 |.... ..r.", true},
        {"/j1/bd031", -5, "lG lkg lZero lW1 l1 |g.g. ....", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Poll(1, Display("1234", "LIVE", kLitFlags), kInputs, kOutputs);
        fMain->UpdateTimer();
        ASSERT_EQ(LiveFace(), kLiveFace);
        access.fields[c.field].result = c.result;
        // Two failing ticks in a row: the second must not change a face the first already made
        // dark.
        for (int tick = 0; tick < 2; ++tick) {
            fMain->UpdateTimer();
            EXPECT_EQ(LiveFace(), c.face);
            EXPECT_EQ(fMain->lWeight->text(), "-------");
            EXPECT_EQ(fMain->lDisplay->text(), "Error: " + QString::number(c.result));
            EXPECT_EQ(fMain->lWeight->FontColor() == kCyan, c.displayLive);
            EXPECT_EQ(fMain->lDisplay->FontColor() == kCyan, c.displayLive);
        }
        // It answers again with the bytes it had before: the LEDs show them again.
        access.fields[c.field].result = 0;
        fMain->UpdateTimer();
        EXPECT_EQ(LiveFace(), kLiveFace);
        EXPECT_EQ(fMain->lWeight->text(), "1234");
        EXPECT_EQ(fMain->lWeight->FontColor(), kCyan);
    }
}

// Each row loses one read, then returns with output bytes either as before or with output 3 off.
TEST_F(MainWindow, AfterALostReadAnIOTriggerFiresOnlyForABitThatChanged)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    // Controls of the trend window, found by name since its layout is its own.
    auto* ckRecord = Control<QCheckBox>(fTrend, "ckRecord");
    auto* ckTriggered = Control<QCheckBox>(fTrend, "ckTriggered");
    auto* cbTrigger = Control<QComboBox>(fTrend, "cbTrigger");
    struct Case {
        const char* lost;
        std::string outputsBack;
        bool fires;
    } cases[] = {
        {"/j1/bd031", kOutputs, false},
        {"/j1/bd031", std::string("\x00\x00", 2), true},
        {"/j1/bd001", kOutputs, false},
        {"/j1/bd001", std::string("\x00\x00", 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lost) + (c.fires ? " output 3 went off" : " the same outputs"));
        // Recording is stopped again so that each row starts with the trigger armed afresh.
        ckRecord->setChecked(false);
        Poll(1, Display("1", "", kFlagsNone), kInputs, kOutputs);
        fMain->UpdateTimer();
        // Index 11 of the trigger list is output 3, the one lit in kOutputs.
        cbTrigger->setCurrentIndex(11); // output 3
        // The checkbox is enabled first, because a fired trigger leaves it disabled, as the next
        // test shows.
        ckTriggered->setEnabled(true);
        ckTriggered->setChecked(true);
        access.fields[c.lost].result = -4;
        // While a read is lost, its bytes count as unknown and not as zero. A dark output must not
        // fire the trigger.
        fMain->UpdateTimer();
        EXPECT_FALSE(ckRecord->isChecked()) << "a lost read is no change of the outputs";
        access.fields[c.lost].result = 0;
        // Output 3 returns either lit (kOutputs) or dark (00 00); only the dark reply is a real
        // change from before the loss.
        access.fields["/j1/bd031"].bytes = c.outputsBack;
        fMain->UpdateTimer();
        EXPECT_EQ(ckRecord->isChecked(), c.fires);
    }
}

TEST_F(MainWindow, ASwitchShowsTheFaceNotLiveUntilTheNewTerminalAnswers)
{
    // Two terminals, both identified, with terminal 1 live before the switch.
    Seed("Alpha,Beta", "127.000.000.002,127.000.000.003");
    CreateForms();
    Identify(1, "ONE", "QORM");
    Identify(2, "TWO", "QORM");
    fMain->FormShow();
    Poll(1, Display("1234", "ONE", kLitFlags), kInputs, kOutputs);
    fMain->UpdateTimer();
    ASSERT_EQ(LiveFace(), kLiveFace);
    // Terminal 2 has the same flags and I/O bytes, but does not answer yet.
    Poll(2, Display("1234", "TWO", kLitFlags), kInputs, kOutputs);
    access.fields["/j2/bd001"].result = -4;

    // Setting the up-down switches at once, without any tick.
    fMain->udQorNum->SetPosition(2);
    ASSERT_EQ(fMain->lQorName->text(), "Beta - 127.0.0.3");
    EXPECT_EQ(LiveFace(), kDeadFace) << "terminal 1's reading under terminal 2's name";
    EXPECT_EQ(fMain->lWeight->FontColor(), fMain->GrayText());
    EXPECT_EQ(fMain->lDisplay->FontColor(), fMain->GrayText());
    fMain->UpdateTimer();
    EXPECT_EQ(LiveFace(), kDeadFace);
    EXPECT_EQ(fMain->lDisplay->text(), "Error: -4");

    access.fields["/j2/bd001"].result = 0;
    fMain->UpdateTimer();
    EXPECT_EQ(LiveFace(), kLiveFace);
    // The lower text is padded to 16 characters: "TWO" plus 13 spaces.
    EXPECT_EQ(fMain->lDisplay->text(), "TWO             ");
    EXPECT_EQ(fMain->lDisplay->FontColor(), kCyan);
}

TEST_F(MainWindow, APollBeforeAnyConnectUsesTheFilledTables)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    // All 22 flags lit, polled with no FormShow before it.
    Poll(1, Display("5", "x", std::string(22, '1')));
    fMain->UpdateTimer();
    // Every annunciator label exists even though no connect ran.
    for (TSkinLabel* l : fMain->Annunciators)
        ASSERT_NE(l, nullptr);
    // Trigger source 0 is the weight; source 4 is the fourth scale value.
    EXPECT_EQ(fMain->TriggerSources[0], &fMain->WeightValue);
    EXPECT_EQ(fMain->TriggerSources[4], &fMain->ScaleValues[3]);
    // Index 18 comes after the 7+6+5 flags of the first three groups: the SUM flag.
    EXPECT_EQ(fMain->Annunciators[18]->FontColor(), kCyan); // SUM
}

TEST_F(MainWindow, PollFeedsTheRecordingTrendAndFiresTheTriggers)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    // The trend window is shown, but its chart records only while ckRecord is checked.
    fTrend->show();
    auto* ckRecord = Control<QCheckBox>(fTrend, "ckRecord");
    auto* ckTriggered = Control<QCheckBox>(fTrend, "ckTriggered");
    auto* cbTrigger = Control<QComboBox>(fTrend, "cbTrigger");
    // A reference to the trend window's own chart; series 0 is the weight pen.
    const TChart& chart = fTrend->Chart();
    Poll(1, Display("1000", "", kFlagsNone));
    fMain->UpdateTimer();
    EXPECT_EQ(chart.Series(0).Count(), 0u); // not recording
    // Weight trigger: step 100, reference 1000 (armed at that weight); 1100 does not fire,
    // 1101 does.
    cbTrigger->setCurrentIndex(0);
    ckTriggered->setEnabled(true);
    ckTriggered->setChecked(true);
    EXPECT_EQ(fMain->TriggerReference, 1000);
    // 1100 - 1000 = 100 is not more than the step, so it does not fire; the sample still records
    // 1100.
    Poll(1, Display("1100", "", kFlagsNone));
    fMain->UpdateTimer();
    EXPECT_FALSE(ckRecord->isChecked());
    EXPECT_EQ(fMain->TriggerSample, 1100);
    // 1101 - 1000 = 101 exceeds the step: recording starts, and the trigger box is cleared and
    // disabled.
    Poll(1, Display("1101", "", kFlagsNone));
    fMain->UpdateTimer();
    EXPECT_TRUE(ckRecord->isChecked());
    EXPECT_FALSE(ckTriggered->isChecked());
    EXPECT_FALSE(ckTriggered->isEnabled());
    // Recording starts with the firing tick: inputs 1-4 are active pens and got their points.
    EXPECT_EQ(chart.Series(5).Count(), 1u);
    // One tick has been recorded, so the elapsed time is 0.1 s.
    EXPECT_DOUBLE_EQ(fTrend->ElapsedSeconds(), 0.1);
    // In the next tick the weight pen gets its point: x 0.1, y 1101.
    fMain->UpdateTimer();
    ASSERT_EQ(chart.Series(0).Count(), 1u);
    EXPECT_DOUBLE_EQ(chart.Series(0).X(0), 0.1);
    EXPECT_DOUBLE_EQ(chart.Series(0).Y(0), 1101);
    EXPECT_EQ(chart.Series(1).Count(), 0u); // scale A pen is not active
    // The one-hour limit.
    fTrend->AdvanceTime(3600.05 - fTrend->ElapsedSeconds());
    fMain->UpdateTimer();
    EXPECT_FALSE(ckRecord->isChecked());

    // An I/O trigger fires on a change in either direction, whatever the trend window shows.
    fTrend->hide();
    // Index 6 is input 2. Bytes 02 00 turn on bit 1, which fires the trigger; 00 00 afterwards
    // turns it off and fires it again.
    cbTrigger->setCurrentIndex(6); // input 2
    ckTriggered->setEnabled(true);
    ckTriggered->setChecked(true);
    Poll(1, Display("1", "", kFlagsNone), std::string("\x02\x00", 2));
    fMain->UpdateTimer();
    EXPECT_TRUE(ckRecord->isChecked());
    ckRecord->setChecked(false);
    ckTriggered->setEnabled(true);
    ckTriggered->setChecked(true);
    Poll(1, Display("1", "", kFlagsNone), std::string("\x00\x00", 2));
    fMain->UpdateTimer();
    EXPECT_TRUE(ckRecord->isChecked());
}

TEST_F(MainWindow, KeypadAndTypedKeys)
{
    // The stored current number is 2, so every key line below starts with "key 2".
    Seed("A,B", "127.000.000.002,127.000.000.003", 2, true);
    CreateForms();
    fMain->LoadSettings();
    fMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fMain));
    log.clear();
    // Each of the keypad's buttons is clicked once, in table order.
    for (int i = 0; i < panel::KeypadKeyCount; ++i)
        QTest::mouseClick(fMain->Keypad[i], Qt::LeftButton);
    std::vector<std::string> keys;
    for (const auto& l : log)
        if (l.rfind("key ", 0) == 0)
            keys.push_back(l);
    // The code each button sends, in the same order as the buttons.
    const int codes[] = {55, 56, 57, 1, 2, 52, 53, 54, 3, 4, 49, 50, 51, 5, 6, 48, 46, 32, 7, 8};
    ASSERT_EQ(keys.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(keys[i], "key 2 1 " + std::to_string(codes[i])) << panel::KeypadKeys[i].Name;
    // Each click plays the click sound, 20 in all.
    EXPECT_EQ(Count("play Click.wav"), 20);

    const struct {
        const char* what;
        Qt::Key key;
        QString text;
        std::string sent;
        QString lineAfter;
    } typed[] = {
        {"slash", Qt::Key_Slash, "/", "key 2 2 5", "/"},
        {"letter", Qt::Key_A, "a", "key 2 2 97", "/a"},
        {"e acute", Qt::Key_Eacute, QString(QChar(0xE9)), "key 2 2 -23", QString("/a") + QChar(0xE9)},
        {"backspace", Qt::Key_Backspace, "\b", "key 2 2 127", "/a"},
        {"escape", Qt::Key_Escape, "\x1b", "key 2 2 2", "/a"},
        {"enter clears the line", Qt::Key_Return, "\r", "key 2 2 13", ""},
        {"delete is an editing key: nothing is sent", Qt::Key_Delete, "\x7f", "", ""},
    };
    fMain->eInput->setFocus();
    for (const auto& t : typed) {
        log.clear();
        // The key event goes straight to eInput, so the line's own key handler decides what is
        // sent.
        QKeyEvent press(QEvent::KeyPress, t.key, Qt::NoModifier, t.text);
        QApplication::sendEvent(fMain->eInput, &press);
        EXPECT_EQ(log, t.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{t.sent}) << t.what;
        EXPECT_EQ(fMain->eInput->text(), t.lineAfter) << t.what;
    }
    // A read-only line swallows every key and sends nothing.
    fMain->EnableKeypad(false);
    log.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(fMain->eInput, &press);
    QTest::mouseClick(fMain->b1, Qt::LeftButton);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(fMain->eInput->text(), "");
    EXPECT_EQ(fMain->b1->FrameIndex(), TSkinButton::FrameDisabled);
    // A disabled keypad also loses its tool-tips; enabling it gives bF "Function" back, while b1
    // never had one.
    EXPECT_EQ(fMain->bF->toolTip(), "");
    fMain->EnableKeypad(true);
    EXPECT_EQ(fMain->bF->toolTip(), "Function");
    EXPECT_EQ(fMain->b1->toolTip(), "");
}

TEST_F(MainWindow, KeypadSkinFollowsTheSoftwareId)
{
    Seed("A,B", "127.000.000.002,127.000.000.003");
    CreateForms();
    const struct {
        const char* swid;
        bool second;
    } cases[] = {{"QORMR 2.0", true}, {"qormr", true}, {"v3 QormR x", true}, {"QORM 2.0", false},
                 {"QORMR", true}, {"", false}};
    for (const auto& c : cases) {
        Identify(1, "ID", c.swid);
        // ReadScaleInfo reads the ID again and picks each key's strip bitmap; the second skin's
        // names start with "R".
        fMain->ReadScaleInfo(1);
        EXPECT_EQ(fMain->b7->StripName(), c.second ? "R7_strip.bmp" : "7_strip.bmp") << c.swid;
        EXPECT_EQ(fMain->bEnt->StripName(), c.second ? "REnt_strip.bmp" : "Enter_strip.bmp") << c.swid;
        EXPECT_EQ(fMain->bPoint->StripName(), c.second ? "R'.'_strip.bmp" : "'.'_strip.bmp") << c.swid;
    }
    // b7 stands for the whole keypad: a hand-set strip elsewhere survives a repeated read.
    Identify(1, "ID", "QORM");
    fMain->ReadScaleInfo(1);
    // Only b1 is set by hand, while b7 already matches the ID; the second read must leave b1 as it
    // is.
    fMain->b1->SetStripName("R1_strip.bmp");
    fMain->ReadScaleInfo(1);
    EXPECT_EQ(fMain->b1->StripName(), "R1_strip.bmp");
}

TEST_F(MainWindow, IdentificationTexts)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    // Each field gets a result and a text; qor11 fails with -3.
    access.fields["/j1/cs118"] = {0, " Scale 7 "};
    access.fields["/j1/cs130"] = {0, "\t2024-01-02 \x01"};
    access.fields["/j1/qor11"] = {-3, ""};
    access.fields["/j1/bd005"] = {0, " 123-456 "};
    fMain->ReadScaleInfo(1);
    // The ID text is shown with its spaces. The calibration and serial texts are trimmed, control
    // character included, and given a prefix.
    EXPECT_EQ(fMain->lIDDk->text(), " Scale 7 "); // not trimmed
    EXPECT_EQ(fMain->lCalibDk->text(), "Calibrated: 2024-01-02");
    // A failed read shows eight dashes.
    EXPECT_EQ(fMain->lOSVerDk->text(), "--------");
    EXPECT_EQ(fMain->lSerialDk->text(), "P/N: 123-456");
    EXPECT_EQ(fMain->lSerial->text(), fMain->lSerialDk->text());
    EXPECT_EQ(fMain->lOSVer->text(), "--------");
}

TEST_F(MainWindow, SwitchingTerminals)
{
    Seed("Alpha,Beta", "127.000.000.002,127.000.000.003");
    // Labels and heartbeat only for terminal 2, so that the switch has to load them from Qor2's
    // key.
    WriteString(std::string(kRoot) + "\\Qor2", "InputLabels", "<b>Door</b>,Gate");
    WriteString(std::string(kRoot) + "\\Qor2", "HeartbeatMessage", "HB");
    CreateForms();
    Identify(1, "ONE", "QORM");
    Identify(2, "TWO", "QORMR");
    fMain->FormShow();
    ASSERT_EQ(fMain->lDisplay->text(), "Connected");
    // The printer window is opened for terminal 1, and its memo gets text the switch must clear.
    fMain->bShowPrint->SetDown(true);
    fMain->bShowPrintClick();
    ASSERT_TRUE(fVPrint->isVisible());
    fVPrint->mPrint->setPlainText("ticket");
    // The trend window was never shown: its terminal is 0 and the switch saves nothing.
    {
        // A sentinel of 33 in Qor1. It must still be there after the switch, showing that nothing
        // was saved over it.
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKey(std::string(kRoot) + "\\Qor1", false));
        reg.WriteInteger("SpanSeconds", 33);
    }

    fMain->udQorNum->SetPosition(2);
    EXPECT_EQ(fMain->eQorNum->text(), "2");
    EXPECT_EQ(fMain->lQorName->text(), "Beta - 127.0.0.3");
    EXPECT_EQ(fMain->lID->text(), "TWO");
    EXPECT_EQ(fMain->b7->StripName(), "R7_strip.bmp");
    EXPECT_TRUE(fMain->Update->isActive());
    {
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kRoot) + "\\Qor1"));
        EXPECT_EQ(reg.ReadInteger("SpanSeconds"), 33);
        // Nor may the switch create a key for terminal 0.
        EXPECT_FALSE(reg.KeyExists(std::string(kRoot) + "\\Qor0"));
    }
    // The printer's connection belonged to terminal 1: it is closed and its memo emptied.
    EXPECT_FALSE(fVPrint->isVisible());
    EXPECT_FALSE(fMain->bShowPrint->Down());
    EXPECT_TRUE(fVPrint->mPrint->toPlainText().isEmpty());
    EXPECT_EQ(fVPrint->Heartbeat(), "HB");
    // Fewer than four labels: the missing ones are empty; markup shows as typed.
    EXPECT_EQ(Shown(fMain->InputLeds[0]->toolTip()), "<b>Door</b>");
    EXPECT_EQ(Shown(fMain->InputGlints[1]->toolTip()), "Gate");
    EXPECT_EQ(fMain->InputLeds[2]->toolTip(), "");
    // Pen 6 is input 2, so its title follows the second label.
    EXPECT_EQ(fTrend->Chart().Series(6).Title, "Gate");
    // Item 7 is input 3, which has no label: empty.
    EXPECT_EQ(Control<QComboBox>(fTrend, "cbTrigger")->itemText(7), "");
    // An output without a stored label gets its default name.
    EXPECT_EQ(fChartSettings->PenTitle(9), "Out 1");
    // Beyond the list: refused, nothing happens.
    log.clear();
    // 3 is past a list of two. The up-down stays at 2 and nothing is logged.
    fMain->udQorNum->SetPosition(3);
    EXPECT_EQ(fMain->udQorNum->Position(), 2);
    EXPECT_TRUE(log.empty());
    // The poll and the keys follow the new number.
    Poll(2, Display("22", "", kFlagsNone));
    fMain->UpdateTimer();
    EXPECT_EQ(fMain->lWeight->text(), "22");
}

TEST_F(MainWindow, SwitchingWithTheTrendOpenReloadsItsChart)
{
    // The chart values of the initial content.
    TRegistry::ImportFile(QORM_SOURCE_DIR "/resources/registry/qormremote-defaults.reg", storePath);
    Seed("Alpha,Beta", "127.000.000.002,127.000.000.003");
    CreateForms();
    fMain->LoadSettings();
    fMain->bTrend->SetDown(true);
    fMain->bTrendClick();
    ASSERT_TRUE(fTrend->isVisible());
    // A point added by hand; the switch has to reload the chart and drop it.
    fTrend->Chart().Series(0).AddXY(1, 2);
    fMain->udQorNum->SetPosition(2);
    EXPECT_EQ(fTrend->Chart().Series(0).Count(), 0u);
    EXPECT_EQ(fTrend->TerminalNumber(), 2);
    // The chart title is made from the new terminal's name.
    EXPECT_EQ(fTrend->Chart().Title, "Beta Chart");
}

// After a store error's message: the poll stands still, and nothing on the face looks live.
void ExpectStoppedByTheStore()
{
    EXPECT_FALSE(fMain->Update->isActive());
    // The cursor must be back to the default once the message is shown.
    EXPECT_EQ(Screen::Cursor(), TCursor::crDefault);
    EXPECT_EQ(fMain->lWeight->text(), "-------");
    EXPECT_EQ(fMain->lDisplay->text(), "Settings error");
    EXPECT_EQ(fMain->lWeight->FontColor(), fMain->GrayText());
    EXPECT_EQ(fMain->lDisplay->FontColor(), fMain->GrayText());
    for (int i = 0; i < panel::AnnunciatorCount; ++i)
        EXPECT_EQ(fMain->Annunciators[i]->FontColor(), fMain->GrayText()) << panel::Annunciators[i].Name;
    EXPECT_EQ(LiveFace(), kDeadFace);
}

TEST_F(MainWindow, ASwitchStoppedByTheStoreShowsThePanelNotLive)
{
    // The target terminal's key lacks a value the switch needs: after the message the face
    // must not go on showing the last display as live while the poll stands still.
    for (const char* missing : {"LPrintPort", "RefreshInterval"}) {
        SCOPED_TRACE(missing);
        Seed("Alpha,Beta", "127.000.000.002,127.000.000.003");
        ASSERT_NO_FATAL_FAILURE(DeleteValue(std::string(kRoot) + "\\Qor2", missing));
        CreateForms();
        Identify(1, "ONE", "QORM");
        Identify(2, "TWO", "QORM");
        fMain->FormShow();
        ASSERT_EQ(fMain->lDisplay->text(), "Connected");
        std::string flags = kFlagsNone;
        // Flag 4 is kg, so the face has one lit annunciator next to the LEDs.
        flags[4] = '1'; // kg
        Poll(1, Display("1234", "LIVE", flags), kInputs, kOutputs);
        fMain->UpdateTimer();
        ASSERT_EQ(fMain->lWeight->text(), "1234");
        ASSERT_EQ(fMain->lWeight->FontColor(), kCyan);
        ASSERT_EQ(LiveFace(), "lkg |g.g. ..r.");

        errors.clear();
        // The switch reads Qor2's key, finds the value missing, and reports it through Guard.
        Guard([] { fMain->udQorNum->SetPosition(2); });
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::string("Failed to get data for '") + missing + "'");
        ExpectStoppedByTheStore();

        // Mended, the switch goes through and the first good read shows the terminal live again.
        {
            TRegistry reg(storePath);
            ASSERT_TRUE(reg.OpenKey(std::string(kRoot) + "\\Qor2", false));
            // The value is written back so that the same switch goes through the second time.
            reg.WriteInteger(missing, std::string(missing) == "LPrintPort" ? 1749 : 100);
        }
        // The up-down is still at 1 after the failure, so the same position starts a new switch.
        fMain->udQorNum->SetPosition(2);
        ASSERT_EQ(fMain->udQorNum->Position(), 2);
        EXPECT_TRUE(fMain->Update->isActive());
        Poll(2, Display("77", "AGAIN", flags), kInputs, kOutputs);
        fMain->UpdateTimer();
        EXPECT_EQ(fMain->lWeight->text(), "77");
        EXPECT_EQ(fMain->lWeight->FontColor(), kCyan);
        EXPECT_EQ(fMain->lDisplay->FontColor(), kCyan);
        EXPECT_EQ(LiveFace(), "lkg |g.g. ..r.");
        DestroyForms();
    }
}

TEST_F(MainWindow, SettingsAcceptedWithAValueMissingShowThePanelNotLive)
{
    // The same stop after the settings dialog's OK: the terminal shown lost a value meanwhile.
    for (const char* missing : {"LPrintPort", "RefreshInterval"}) {
        SCOPED_TRACE(missing);
        Seed("Alpha,Beta", "127.000.000.002,127.000.000.003");
        CreateForms();
        Identify(1, "ONE", "QORM");
        fMain->FormShow();
        Poll(1, Display("1234", "LIVE", kFlagsNone), kInputs, kOutputs);
        fMain->UpdateTimer();
        ASSERT_EQ(fMain->lWeight->FontColor(), kCyan);
        ASSERT_EQ(LiveFace(), "|g.g. ..r.");

        // The value is deleted while the dialog is open. The OK then reloads the terminal shown
        // and misses it.
        SetModalRunner([&](QDialog&) {
            DeleteValue(std::string(kRoot) + "\\Qor1", missing);
            return int(QDialog::Accepted);
        });
        errors.clear();
        Guard([] { fMain->bSettingsClick(); });
        // (the dialog's own show handler reads values this store lacks and reports them first)
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), std::string("Failed to get data for '") + missing + "'");
        ExpectStoppedByTheStore();
        DestroyForms();
    }
}

TEST_F(MainWindow, CompanionsDockAndTheSwitchButtonsShowAndCloseThem)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    fMain->show();
    // The show handler runs only once the window is up, and it places and sizes the window.
    QApplication::processEvents(); // the show handler runs once the window is up
    EXPECT_EQ(fMain->pos(), QPoint(10, 10));
    EXPECT_EQ(fMain->width(), 538);
    EXPECT_EQ(fMain->height(), 307);
    fMain->bShowPrint->SetDown(true);
    fMain->bShowPrintClick();
    // A second click while the printer is shown must neither move it nor reopen it.
    fMain->bShowPrintClick(); // pressed again while open: nothing more
    EXPECT_TRUE(fVPrint->isVisible());
    fMain->bTrend->SetDown(true);
    fMain->bTrendClick();
    // The companions follow the main window: the printer docks at its right edge (x + 538), the
    // trend below it (y + 307).
    fMain->move(100, 120);
    QApplication::processEvents();
    EXPECT_EQ(fVPrint->pos(), QPoint(100 + 538, 120));
    EXPECT_EQ(fTrend->pos(), QPoint(100, 120 + 307));
    // Releasing a button and clicking it hides its window.
    fMain->bShowPrint->SetDown(false);
    fMain->bShowPrintClick();
    EXPECT_FALSE(fVPrint->isVisible());
    fMain->bTrend->SetDown(false);
    fMain->bTrendClick();
    EXPECT_FALSE(fTrend->isVisible());
}

TEST_F(MainWindow, TerminalAndWebButtons)
{
    // With an empty list neither button has a terminal address to use, so nothing is logged or
    // stored.
    Seed("", "");
    CreateForms();
    fMain->LoadSettings();
    fMain->bTermClick();
    fMain->bHTTPClick();
    EXPECT_TRUE(log.empty()) << "with an empty list the buttons do nothing";
    {
        TRegistry reg(storePath);
        EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Qorm\\Qorm Terminal"));
    }
    DestroyForms();

    // Loopback only: showing the printer connects to the selected terminal.
    Seed("A,B", "127.000.000.002,127.001.002.003", 2);
    CreateForms();
    fMain->LoadSettings();
    fMain->bShowPrint->SetDown(true);
    fMain->bShowPrintClick();
    log.clear();
    // Opening the terminal program first closes the printer window, which plays its close sound
    // synchronously; then it starts the program from the executable's directory.
    fMain->bTermClick();
    {
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Qorm\\Qorm Terminal"));
        EXPECT_EQ(reg.ReadString("AutoConnectHost"), "127.1.2.3");
    }
    EXPECT_FALSE(fVPrint->isVisible());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "play Click.wav");
    EXPECT_EQ(log[1], "play-sync Close.wav"); // the printer closing
    const std::string start = "start " + QCoreApplication::applicationDirPath().toStdString() + "/QormTerm in " +
                              QDir::currentPath().toStdString();
    EXPECT_EQ(log[2], start);
    log.clear();
    fMain->bHTTPClick();
    // The web button clicks and opens the selected terminal's address.
    EXPECT_EQ(log, (std::vector<std::string>{"play Click.wav", "open http://127.1.2.3"}));
}

TEST_F(MainWindow, ExitPlaysCloseThenClosesTheLibraryThenSaves)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    fMain->show();
    fMain->FormShow();
    fMain->move(40, 50);
    int savedLeftAtClose = 0;
    // Runs when the fake library closes. It reads the stored position at that moment, which must
    // still be the 10 from before the move.
    access.onClose = [&] {
        TRegistry reg(storePath);
        if (reg.OpenKeyReadOnly(kRoot))
            savedLeftAtClose = reg.ReadInteger("LeftPosition");
    };
    log.clear();
    // The exit plays the close sound, closes the library, then saves the moved position of 40, 50.
    fMain->miExitClick();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "play-sync Close.wav");
    EXPECT_EQ(log[1], "close");
    EXPECT_EQ(savedLeftAtClose, 10) << "the library is closed before the save";
    TRegistry reg(storePath);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kRoot));
    EXPECT_EQ(reg.ReadInteger("LeftPosition"), 40);
    EXPECT_EQ(reg.ReadInteger("TopPosition"), 50);
    // The exit also empties the terminal address list.
    EXPECT_TRUE(fMain->TerminalIPs.isEmpty());
}

TEST_F(MainWindow, AnExitBeforeAnyLoadWritesNothing)
{
    // Nothing was read, nothing was changed: not even the root key is made.
    CreateForms();
    fMain->miExitClick();
    TRegistry reg(storePath);
    EXPECT_FALSE(reg.KeyExists(kRoot));
}

TEST_F(MainWindow, ExitButtonActsOnMouseUp)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    fMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fMain));
    log.clear();
    // The click presses and releases. The exit hides the window with the synchronous close sound
    // first.
    QTest::mouseClick(fMain->bExit, Qt::LeftButton);
    EXPECT_FALSE(fMain->isVisible());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "play-sync Close.wav");
}

TEST_F(MainWindow, MenuPrintPrintsAnImageOfTheWindowWhenConfirmed)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    // Fake dialogs stand in for the print dialog and answer from their answer field.
    FakePrintDialogs dialogs;
    SetPrintDialogs(&dialogs);
    const QString out = dir.filePath("pdf");
    Printer().SetPdfFolder(out);
    // A refused dialog must print nothing, so no PDF is written.
    dialogs.answer = false;
    fMain->miPrintClick();
    EXPECT_FALSE(QFileInfo::exists(out + "/print-001.pdf"));
    dialogs.answer = true;
    fMain->miPrintClick();
    // Both menu clicks went through the dialog; only the accepted one wrote print-001.pdf.
    EXPECT_EQ(dialogs.prints, 2);
    QFile pdf(out + "/print-001.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_GT(pdf.size(), 10000); // the window's picture is in it
    EXPECT_FALSE(Printer().Printing());
    // The page shows the face as the screen does: no mask colour, nothing below the face.
    if (!QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
        QProcess render;
        render.start("pdftoppm", {"-r", "96", "-png", "-singlefile", pdf.fileName(), dir.filePath("page")});
        ASSERT_TRUE(render.waitForFinished(20000));
        const QImage page(dir.filePath("page.png"));
        ASSERT_FALSE(page.isNull());
        const TDeviceCaps caps = Printer().DeviceCaps();
        // The printer's offsets in its own dots are converted to 96 dpi pixels; an offset of 300
        // dots at 600 dpi comes to 48 px.
        const int ox = caps.PhysicalOffsetX * 96 / caps.LogPixelsX, oy = caps.PhysicalOffsetY * 96 / caps.LogPixelsY;
        int green = 0;
        for (int y = oy; y < oy + 280; ++y)
            for (int x = ox; x < ox + 530; ++x) {
                const QColor c = page.pixelColor(x, y);
                // Counts the pixels in the 530×280 face area whose colour is a mid green with
                // little red and blue, the colour the mask would leave.
                green += c.red() < 40 && c.blue() < 40 && c.green() > 100 && c.green() < 160;
            }
        EXPECT_EQ(green, 0) << "mask colour on the page";
        // 295 px down lies below the face: it must be white. The face's middle at 265, 140 must
        // not be.
        EXPECT_EQ(page.pixelColor(ox + 300, oy + 295), QColor(Qt::white)) << "the window below the face is not printed";
        EXPECT_NE(page.pixelColor(ox + 265, oy + 140), QColor(Qt::white)) << "the face is";
    }
    Printer().SetPdfFolder({});
    SetPrintDialogs(nullptr);
}

TEST_F(MainWindow, AboutBoxShowsTheGeneratedPictureAndItsTexts)
{
    CreateForms();
    // The runner closes the About box at once with OK, so the test can check it afterwards.
    SetModalRunner([](QDialog&) { return int(QDialog::Accepted); });
    fMain->miAboutClick();
    EXPECT_EQ(fAbout->windowTitle(), "About Qormira Remote");
    EXPECT_EQ(fAbout->size(), QSize(364, 247));
    EXPECT_EQ(fAbout->lTitle->text(), "Qormira Remote");
    EXPECT_EQ(fAbout->lVersion->text(), "v0.9.9.68 beta");
    // The 200×440 picture is shown scaled into a 100×220 label.
    EXPECT_EQ(fAbout->imgPicture->size(), QSize(100, 220));
    EXPECT_TRUE(fAbout->imgPicture->hasScaledContents());
    const QPixmap picture = fAbout->imgPicture->pixmap();
    ASSERT_FALSE(picture.isNull()) << "the JPEG beside the executable could not be read";
    EXPECT_EQ(picture.size(), QSize(200, 440));
}

TEST(GeneratedSounds, BothWaveFilesArePlayablePcm)
{
    // Each generated sound and the range its length must fall within.
    struct Wave {
        const char* name;
        double minSeconds, maxSeconds;
    } waves[] = {{"Click.wav", 0.01, 0.1}, {"Close.wav", 0.2, 1.0}};
    for (const Wave& w : waves) {
        QFile f(QStringLiteral(QORM_BIN_DIR "/") + w.name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << w.name;
        const QByteArray data = f.readAll();
        ASSERT_GE(data.size(), 44) << w.name;
        // Little-endian 16- and 32-bit fields, as the RIFF header stores them.
        auto u16 = [&](int at) { return int(uchar(data[at]) | (uchar(data[at + 1]) << 8)); };
        auto u32 = [&](int at) { return quint32(u16(at)) | (quint32(u16(at + 2)) << 16); };
        EXPECT_EQ(data.left(4), "RIFF");
        EXPECT_EQ(data.mid(8, 8), "WAVEfmt ");
        // The fixed 44-byte header: format 1 (PCM) at 20, channels at 22, rate at 24, bits at 34,
        // "data" at 36, and the data length at 40.
        EXPECT_EQ(u16(20), 1) << "PCM";
        EXPECT_EQ(u16(22), 1) << "mono";
        EXPECT_EQ(u16(34), 16) << "bits";
        EXPECT_EQ(data.mid(36, 4), "data");
        EXPECT_EQ(u32(40) + 44, quint32(data.size()));
        // Mono 16-bit takes 2 bytes per sample: 8820 bytes at 44100 Hz is 0.1 s.
        const double seconds = double(u32(40)) / (u32(24) * 2);
        EXPECT_GE(seconds, w.minSeconds) << w.name;
        EXPECT_LE(seconds, w.maxSeconds) << w.name;
    }
}

TEST_F(MainWindow, TheStoredHintSwitchReachesEveryWindow)
{
    // Both stored values, so that a window ignoring the setting fails in one of them.
    for (bool show : {false, true}) {
        Seed("A", "127.000.000.002");
        WriteRoot("ShowHints", show);
        CreateForms();
        fMain->LoadSettings();
        // All six windows must follow the one stored switch after LoadSettings.
        for (QWidget* w : std::initializer_list<QWidget*>{fMain, fSettings, fSubnet, fVPrint, fTrend, fChartSettings})
            EXPECT_EQ(ShowHints(w), show) << w->windowTitle().toStdString();
        DestroyForms();
    }
}

TEST_F(MainWindow, SelectorDisplayClickAndMinimize)
{
    Seed("A,B", "127.000.000.002,127.000.000.003");
    CreateForms();
    fMain->LoadSettings();
    fMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fMain));
    QApplication::processEvents();
    log.clear();
    // An arrow click plays the click and switches.
    QTest::mouseClick(fMain->udQorNum, Qt::LeftButton, {}, QPoint(5, 3));
    EXPECT_EQ(fMain->udQorNum->Position(), 2);
    EXPECT_EQ(Count("play Click.wav"), 1);
    // The selector's number turns yellow over the up-down and dark grey again over the face.
    QTest::mouseMove(fMain->udQorNum, QPoint(5, 5));
    EXPECT_EQ(fMain->eQorNum->palette().color(QPalette::Text), QColor(255, 255, 0));
    QTest::mouseMove(fMain->sknQormira, QPoint(100, 20));
    EXPECT_EQ(fMain->eQorNum->palette().color(QPalette::Text), QColor(0x35, 0x35, 0x35));
    // A click on the lower display gives the typing line the focus.
    fMain->activateWindow();
    fMain->lQorName->setFocus();
    // A press on the lower display must not start the face's window drag; the release moves focus
    // to eInput.
    QTest::mousePress(fMain->lDisplay, Qt::LeftButton);
    EXPECT_FALSE(fMain->sknQormira->ManualDragActive()) << "the press must not start a window move";
    QTest::mouseRelease(fMain->lDisplay, Qt::LeftButton);
    EXPECT_TRUE(fMain->eInput->hasFocus());
    // The minimize button acts on mouse-up, with its click.
    log.clear();
    // The minimize button reacts on release and plays its click once.
    QTest::mouseClick(fMain->bMinimize, Qt::LeftButton);
    EXPECT_TRUE(fMain->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(log, std::vector<std::string>{"play Click.wav"});
}

TEST_F(MainWindow, DialogsComeUpWithADialogsFrameAndATitleThatFits)
{
    TRegistry::ImportFile(QORM_SOURCE_DIR "/resources/registry/qormremote-defaults.reg", storePath);
    Seed("A", "127.000.000.002");
    CreateForms();
    fMain->LoadSettings();
    std::vector<std::string> shown;
    // Records each dialog's title and checks its frame, then rejects it so that no dialog changes
    // anything.
    SetModalRunner([&](QDialog& d) {
        shown.push_back(d.windowTitle().toStdString());
        ExpectDialogFrame(d);
        return int(QDialog::Rejected);
    });
    fSettings->ShowModal();
    fSubnet->ShowModal();
    fChartSettings->ShowModal();
    fAbout->ShowModal();
    // All four dialogs came up in turn, each with its own title.
    EXPECT_EQ(shown, (std::vector<std::string>{"Settings", "Net Scan", "Chart Settings", "About Qormira Remote"}));
}
