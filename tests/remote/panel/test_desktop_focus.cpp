// Typing reaches the selected terminal whatever the user did last in the program's windows: on
// a real X server with a window manager (scripts/desktop-run), clicks and keys sent as X events
// by xdotool, the keys checked where they arrive, in the simulated terminal's key log.
#include "tests/remote/panel/SimPanelFixture.h"
#include "tests/support/Desktop.h"
#include "tests/support/FakePrintDialogs.h"
#include "tests/support/WaitFor.h"

#include "platform/chart/Chart.h"
#include "platform/print/PrintDialogs.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinFace.h"
#include "platform/skin/SkinLabel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>

using namespace qorm;
using namespace qorm::test;

namespace {

// Counts the mouse releases and wheel turns that reach the program from the X server.
class ReleaseCounter : public QObject {
public:
    // Only ever grows. Click compares it with the value read before the click.
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // spontaneous() holds only for events from the window system, so events the program posts
        // itself are not counted. A click of button 4 or 5 reaches Qt as a wheel event, so it
        // counts too.
        if ((event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Wheel) && event->spontaneous())
            ++count;
        // Returning false lets each event go on to its receiver unchanged.
        return false;
    }
};

class DesktopFocus : public SimPanelFixture {
protected:
    void SetUp() override
    {
        // Require may skip the test. SetUp then returns before the base SetUp, and TearDown tears
        // down the base only when fMain is set.
        ASSERT_NO_FATAL_FAILURE(desk.Require());
        if (IsSkipped())
            return;
        SimPanelFixture::SetUp();
        // Weights that stand still and no tickets: the key log holds little besides the keys.
        ASSERT_NO_FATAL_FAILURE(StartSimulator({"--terminals", "1", "--first", "127.0.0.2", "--freeze", "--print-ms",
                                                "0", "--heartbeat-ms", "0"}));
        // The defaults come in first and Seed follows, so this test's list and Qor1 to Qor6 values
        // are written over them.
        TRegistry::ImportFile(QORM_SOURCE_DIR "/resources/registry/qormremote-defaults.reg", storePath);
        // The address is written zero-padded for the simulator's 127.0.0.2.
        Seed("Dock", "127.000.000.002", 1, true);
        {
            // Replaces the seeded LPrintPort of 1749 with the port the simulator opened. The block
            // closes the TRegistry before the forms are created.
            TRegistry reg(storePath);
            ASSERT_TRUE(reg.OpenKey(std::string(kRoot) + "\\Qor1", false));
            reg.WriteInteger("LPrintPort", sim.printPort());
        }
        // Print dialogs answer no, so every Print case below ends cancelled.
        dialogs.answer = false;
        SetPrintDialogs(&dialogs);
        CreateForms(&library);
        // Installed on the application rather than on one window, so releases in the companions
        // and in popups are counted too.
        qApp->installEventFilter(&releases);
        fMain->show();
        ASSERT_TRUE(WaitFor([] { return fMain->lDisplay->text() == QLatin1String("Connected"); }));
        // The keys are what this test follows; the display poll would only fill the log.
        fMain->Update->stop();
        // Allows up to 10 s for the window manager to activate the main window.
        ASSERT_TRUE(WaitFor([] { return QApplication::activeWindow() == fMain; }, 10000));
    }
    void TearDown() override
    {
        // Removed before the forms go, so the counter sees nothing during teardown.
        qApp->removeEventFilter(&releases);
        SetPrintDialogs(nullptr);
        if (fMain)
            SimPanelFixture::TearDown();
    }

    // Runs one desk command and returns its output; window ids from Id are compared with that
    // output below.
    QString X(const QStringList& args) { return desk.X(args); }
    static QString Id(QWidget* w) { return TDesktop::Id(w); }
    QPoint Global(QWidget* w, QPoint at) { return desk.ScreenPoint(w, at); }

    // A click of `button` at `at` in `w` (4 and 5: the wheel), as the X server delivers it;
    // returns once the program has the release or the wheel turn.
    void Click(QWidget* w, QPoint at, int button = 1)
    {
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        // Converted to screen coordinates, because the pointer is moved on the X screen, not in
        // the widget.
        const QPoint g = Global(w, at);
        const int before = releases.count;
        X({"mousemove", QString::number(g.x()), QString::number(g.y()), "click", QString::number(button)});
        // Waiting on the counter instead of sleeping means a click that never reaches the program
        // fails here, with the widget's name.
        ASSERT_TRUE(WaitFor([&] { return releases.count > before; })) << w->objectName().toStdString();
    }
    void ClickCentre(QWidget* w) { Click(w, w->rect().center()); }

    // The keys the terminal received, typed mode.
    int KeysReceived(int code)
    {
        // For example, code '1' (49) matches the line "T1 KEY 2 49" only, that is, mode 2.
        const std::string line = "T1 KEY 2 " + std::to_string(code);
        const std::vector<std::string> l = sim.log();
        return int(std::count(l.begin(), l.end(), line));
    }
    // All the keys the terminal received.
    int AllKeysReceived()
    {
        const std::vector<std::string> l = sim.log();
        // rfind at position 0 is a prefix test, so keys of terminal 1 in any mode count.
        return int(std::count_if(l.begin(), l.end(), [](const std::string& line) { return line.rfind("T1 KEY ", 0) == 0; }));
    }
    // Types "1" and "2" on the keyboard; true when both reached the terminal.
    bool TwoKeysReachTheTerminal()
    {
        // The counts are taken before typing, so the check holds whatever earlier cases sent.
        const int ones = KeysReceived('1'), twos = KeysReceived('2');
        X({"key", "--delay", "20", "1", "2"});
        // Each count must rise by exactly one, so a doubled key also fails. The wait lasts up to 4
        // s.
        return WaitFor([&] { return KeysReceived('1') == ones + 1 && KeysReceived('2') == twos + 1; }, 4000);
    }

    // The values typed keys could change by mistake.
    struct Values {
        // `span` is the spin box's value and `spanSeconds` the trend window's own. Each case's
        // `spanStep` moves both by the same amount.
        int span, spanSeconds, weightChange;
        QString maximum;
        // The defaulted comparison needs all four fields equal.
        bool operator==(const Values&) const = default;
    };
    Values TrendValues()
    {
        return {Find<QSpinBox>(fTrend, "udSpanSec")->value(), fTrend->SpanSeconds(),
                Find<QSpinBox>(fTrend, "udWeightChange")->value(), Find<QLineEdit>(fTrend, "eMax")->text()};
    }
    template <typename T>
    static T* Find(QWidget* form, const char* name)
    {
        // A missing child reports a non-fatal failure naming it, and returns null.
        T* c = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // The arrow of a spin box, in its coordinates.
    static QPoint Arrow(QSpinBox* box, bool up)
    {
        // The option is filled from the box itself, so the style returns the arrow where it draws
        // it. The result is the arrow's centre in the box's coordinates, ready for Click.
        QStyleOptionSpinBox opt;
        opt.initFrom(box);
        opt.rect = box->rect();
        opt.frame = box->hasFrame();
        opt.subControls = QStyle::SC_All;
        opt.buttonSymbols = box->buttonSymbols();
        opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        return box->style()
            ->subControlRect(QStyle::CC_SpinBox, &opt, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, box)
            .center();
    }

    void Open(TSkinButton* button, QWidget* companion)
    {
        // Nothing happens when the companion is already shown, so a test may call this for a
        // window opened before.
        if (companion->isVisible())
            return;
        ClickCentre(button);
        ASSERT_TRUE(WaitFor([&] { return companion->isVisible(); }));
        // Besides being visible, the window must be exposed before any X click aims at it.
        ASSERT_TRUE(WaitFor([&] { return companion->windowHandle() && companion->windowHandle()->isExposed(); }));
    }

    // Both companions open, and another program beside the program.
    void OpenBesideOther(TOtherProgram& other)
    {
        // The other program is started first, then both companions are opened beside it.
        ASSERT_TRUE(other.Start({700, 640}));
        Open(fMain->bTrend, fTrend);
        Open(fMain->bShowPrint, fVPrint);
    }

    // Before each case the user is typing into the main window, as after the program's start.
    void StartTyping()
    {
        // The wait's result is ignored. A case that still finds another window active goes on, and
        // its own checks report the failure.
        if (QApplication::activeWindow() != fMain) {
            ClickCentre(fMain->lDisplay);
            WaitFor([] { return QApplication::activeWindow() == fMain; }, 3000);
        }
    }

    TDesktop desk;
    ReleaseCounter releases;
    FakePrintDialogs dialogs;
};

// One user action and what it should change. Both steps default to 0, for actions that must leave
// the watched values alone.
struct Case {
    const char* action;
    std::function<void()> act;
    int spanStep = 0;   // what the action itself does to the span
    int weightStep = 0; // ... and to the trigger's change amount
};

} // namespace

TEST_F(DesktopFocus, AfterEveryControlOfTheTrendWindowTwoTypedKeysReachTheTerminal)
{
    Open(fMain->bTrend, fTrend);
    auto* span = Find<QSpinBox>(fTrend, "udSpanSec");
    auto* weightChange = Find<QSpinBox>(fTrend, "udWeightChange");
    auto* cbTrigger = Find<QComboBox>(fTrend, "cbTrigger");
    auto* eMax = Find<QLineEdit>(fTrend, "eMax");
    // Opens the combo, clicks the centre of row `item` in the list's viewport, then waits for the
    // list to close.
    auto pick = [&](int item) {
        ClickCentre(cbTrigger);
        QAbstractItemView* list = cbTrigger->view();
        ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
        Click(list->viewport(), list->visualRect(list->model()->index(item, 0)).center());
        ASSERT_TRUE(WaitFor([&] { return !list->isVisible(); }));
    };
    // The cases run in this order on one window, so their effects add up. "Trigger recording off"
    // clicks the same box back, and the wheel's button 4 counts as one step up, like the arrow.
    // Check boxes are clicked at (6, 8).
    const Case cases[] = {
        {"Timespan up arrow", [&] { Click(span, Arrow(span, true)); }, +1},
        {"Timespan down arrow", [&] { Click(span, Arrow(span, false)); }, -1},
        {"Timespan wheel", [&] { Click(span, span->rect().center(), 4); }, +1},
        {"trigger source Weight", [&] { pick(0); }},
        {"changes by up arrow", [&] { Click(weightChange, Arrow(weightChange, true)); }, 0, +100},
        {"changes by down arrow", [&] { Click(weightChange, Arrow(weightChange, false)); }, 0, -100},
        {"trigger list opened and closed with Esc",
         [&] {
             ClickCentre(cbTrigger);
             ASSERT_TRUE(WaitFor([&] { return cbTrigger->view()->isVisible(); }));
             X({"key", "Escape"});
             ASSERT_TRUE(WaitFor([&] { return !cbTrigger->view()->isVisible(); }));
         }},
        {"Trigger recording", [&] { Click(Find<QCheckBox>(fTrend, "ckTriggered"), QPoint(6, 8)); }},
        {"Trigger recording off", [&] { Click(Find<QCheckBox>(fTrend, "ckTriggered"), QPoint(6, 8)); }},
        {"Recording", [&] { Click(Find<QCheckBox>(fTrend, "ckRecord"), QPoint(6, 8)); }},
        {"Recording off", [&] { Click(Find<QCheckBox>(fTrend, "ckRecord"), QPoint(6, 8)); }},
        {"AutoScroll", [&] { Click(Find<QCheckBox>(fTrend, "ckAutoScroll"), QPoint(6, 8)); }},
        {"Scroll right", [&] { ClickCentre(Find<QWidget>(fTrend, "bScrollRight")); }},
        {"Scroll left", [&] { ClickCentre(Find<QWidget>(fTrend, "bScrollLeft")); }},
        {"Clear", [&] { ClickCentre(Find<QWidget>(fTrend, "bClear")); }},
        {"Settings", [&] { ClickCentre(Find<QWidget>(fTrend, "bSettings")); }},
        {"Print, cancelled", [&] { ClickCentre(Find<QWidget>(fTrend, "bPrint")); }},
        {"a click on the chart", [&] { Click(&fTrend->Chart(), QPoint(240, 120)); }},
        {"a drag on the chart",
         [&] {
             const QPoint from = Global(&fTrend->Chart(), QPoint(150, 80));
             const int before = releases.count;
             X({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
                "mousemove", QString::number(from.x() + 60), QString::number(from.y() + 40), "mouseup", "1"});
             ASSERT_TRUE(WaitFor([&] { return releases.count > before; }));
         }},
        {"a click on the skin", [&] { Click(Find<QWidget>(fTrend, "sknTrend"), QPoint(300, 22)); }},
        {"a click on the Timespan label", [&] { ClickCentre(Find<QWidget>(fTrend, "lSpan")); }},
        {"Scale Max, Enter",
         [&] {
             ClickCentre(eMax);
             X({"key", "Return"});
         }},
    };
    // For example, a span of 60 before the up arrow is expected at 61 after it, and must still be
    // 61 once "1" and "2" were typed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        StartTyping();
        Values expected = TrendValues();
        c.act();
        expected.span += c.spanStep;
        expected.spanSeconds += c.spanStep;
        expected.weightChange += c.weightStep;
        // Up to 2 s for the action's own effect, before any key is typed.
        EXPECT_TRUE(WaitFor([&] { return TrendValues() == expected; }, 2000)) << "the action itself";
        EXPECT_TRUE(TwoKeysReachTheTerminal());
        EXPECT_EQ(TrendValues().span, expected.span);
        EXPECT_EQ(TrendValues().weightChange, expected.weightChange);
        EXPECT_EQ(TrendValues().maximum, expected.maximum);
    }
    // What is stored is what the arrows did, not what was typed.
    const int spanSeconds = fTrend->SpanSeconds();
    ClickCentre(Find<QWidget>(fTrend, "bExit"));
    ASSERT_TRUE(WaitFor([] { return !fTrend->isVisible(); }));
    {
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kRoot) + "\\Qor1"));
        EXPECT_EQ(reg.ReadInteger("SpanSeconds"), spanSeconds);
    }
    {
        TRegistry reg(storePath);
        // The left grid's values are kept under Qor1\ChartGrids\Left.
        ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kRoot) + "\\Qor1\\ChartGrids\\Left"));
        EXPECT_EQ(reg.ReadInteger("Maximum"), 400000);
    }
    // Also after the window closed through bExit, the keys still go to the terminal.
    EXPECT_TRUE(TwoKeysReachTheTerminal()) << "after the window's close button";
    // The message streams only when the check fails, that is, when `errors` holds at least one
    // entry.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(DesktopFocus, TheUserEditsScaleMaxAndTheTimespanTextUntilEnter)
{
    Open(fMain->bTrend, fTrend);
    auto* eMax = Find<QLineEdit>(fTrend, "eMax");
    auto* span = Find<QSpinBox>(fTrend, "udSpanSec");
    // By default there is no pause, and 20 ms pass between keys.
    const struct {
        const char* field;
        QWidget* where;
        QStringList keys;
        std::function<QString()> text;
        const char* edited;
        int pauseMs = 0; // before the user types
        int keyMs = 20;  // between two keys
    } fields[] = {
        {"Scale Max", eMax, {"End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "3", "0"}, [&] { return eMax->text().trimmed(); }, "4030"},
        {"Timespan", span, {"End", "BackSpace", "BackSpace", "3", "0"}, [&] { return span->text(); }, "30"},
        // Past the give-back that follows the window's activation by the click.
        {"Scale Max, after a pause and slowly", eMax, {"ctrl+a", "4", "0", "3", "3"}, [&] { return eMax->text().trimmed(); }, "4033", 400, 150},
    };
    // "Scale Max" keeps all but its last four characters and appends "30", giving "4030".
    // "Timespan" keeps all but two and appends "30". The last case selects all with ctrl+a and
    // types "4033".
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        StartTyping();
        // Every field types a "3", and none of them may reach the terminal.
        const int threes = KeysReceived('3');
        // Clicks at x = 4, near the left edge inside the text, away from the spin box's arrows.
        Click(f.where, QPoint(4, f.where->height() / 2));
        // For the slow case: 400 ms, then keys 150 ms apart.
        X(TDesktop::Pause(f.pauseMs) + QStringList{"key", "--delay", QString::number(f.keyMs)} + f.keys);
        EXPECT_TRUE(WaitFor([&] { return f.text() == f.edited; }, 3000)) << f.text().toStdString();
        // The edit is committed only by this Enter. Until then the field keeps the keys.
        X({"key", "Return"});
        // After Enter the keyboard is the terminal's again; the digits typed into the field
        // never reached it.
        EXPECT_TRUE(TwoKeysReachTheTerminal());
        EXPECT_EQ(KeysReceived('3'), threes);
        EXPECT_EQ(f.text(), f.edited);
    }
    // The values left by the last edits: the Timespan's "30" and the slow case's 4033.
    EXPECT_EQ(fTrend->SpanSeconds(), 30);
    EXPECT_EQ(fTrend->Chart().LeftAxis().Maximum(), 4033);
}

TEST_F(DesktopFocus, AfterEveryControlOfTheVirtualPrinterTwoTypedKeysReachTheTerminal)
{
    Open(fMain->bShowPrint, fVPrint);
    // Sixty lines of more than 80 characters each, so both scroll bars get a range, as the two
    // checks below require.
    auto fill = [] {
        QString text;
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral("ticket line %1 ").arg(i) + QString(80, QLatin1Char('-')) + QLatin1Char('\n');
        fVPrint->mPrint->setPlainText(text);
    };
    fill();
    QScrollBar* vertical = fVPrint->mPrint->verticalScrollBar();
    QScrollBar* horizontal = fVPrint->mPrint->horizontalScrollBar();
    ASSERT_GT(vertical->maximum(), 0);
    ASSERT_GT(horizontal->maximum(), 0);
    // Right-clicks the memo (button 3), waits for the popup, then clicks `item` at its centre, or
    // presses Escape when `item` is null.
    auto menu = [&](QAction* item) {
        Click(fVPrint->mPrint->viewport(), QPoint(40, 40), 3);
        ASSERT_TRUE(WaitFor([] { return fVPrint->mnuPop->isVisible(); }));
        if (item) {
            Click(fVPrint->mnuPop, fVPrint->mnuPop->actionGeometry(item).center());
        } else {
            X({"key", "Escape"});
        }
        ASSERT_TRUE(WaitFor([] { return !fVPrint->mnuPop->isVisible(); }));
    };
    // The cases run in order. "menu Clear" and the Clear button empty the memo, so the Print
    // button case refills it first. Power hides the printer and comes last.
    const Case cases[] = {
        {"vertical scroll bar, down arrow", [&] { Click(vertical, QPoint(vertical->width() / 2, vertical->height() - 4)); }},
        {"vertical scroll bar, page", [&] { Click(vertical, QPoint(vertical->width() / 2, vertical->height() / 2)); }},
        {"vertical scroll bar, wheel", [&] { Click(vertical, QPoint(vertical->width() / 2, vertical->height() / 2), 5); }},
        {"horizontal scroll bar, right arrow", [&] { Click(horizontal, QPoint(horizontal->width() - 4, horizontal->height() / 2)); }},
        {"horizontal scroll bar, page", [&] { Click(horizontal, QPoint(horizontal->width() / 2, horizontal->height() / 2)); }},
        {"a click on the memo", [&] { Click(fVPrint->mPrint->viewport(), QPoint(60, 50)); }},
        {"the memo's wheel", [&] { Click(fVPrint->mPrint->viewport(), QPoint(60, 50), 5); }},
        {"popup menu closed with Esc", [&] { menu(nullptr); }},
        {"popup menu closed by a click outside",
         [&] {
             Click(fVPrint->mPrint->viewport(), QPoint(90, 70), 3);
             ASSERT_TRUE(WaitFor([] { return fVPrint->mnuPop->isVisible(); }));
             // The popup takes the press and lets go of the pointer; the release races with that
             // and does not always reach the program: the popup's close is the event to await.
             X(desk.PointerTo(fVPrint->sknPrinter, QPoint(200, 250)) + QStringList{"click", "1"});
             ASSERT_TRUE(WaitFor([] { return !fVPrint->mnuPop->isVisible(); }));
         }},
        {"menu Copy", [&] { menu(fVPrint->miMemoCopy); }},
        {"menu Print, cancelled", [&] { menu(fVPrint->miMemoPrint); }},
        {"menu AutoPrint, cancelled", [&] { menu(fVPrint->miAutoPrint); }},
        {"menu Clear", [&] { menu(fVPrint->miMemoClear); }},
        {"a click on the skin", [&] { Click(fVPrint->sknPrinter, QPoint(200, 250)); }},
        {"Print button", [&] { fill(); ClickCentre(fVPrint->bPrint); }},
        {"Clear button", [&] { ClickCentre(fVPrint->bClear); }},
        {"Power button", [&] {
             ClickCentre(fVPrint->bPower);
             ASSERT_TRUE(WaitFor([] { return !fVPrint->isVisible(); }));
         }},
    };
    // Only the keys are checked here; no control's value is compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        StartTyping();
        c.act();
        EXPECT_TRUE(TwoKeysReachTheTerminal());
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(DesktopFocus, MinimiseAndRestoreTakeTheCompanionsAlongAndLeaveTheMainWindowActive)
{
    Open(fMain->bTrend, fTrend);
    Open(fMain->bShowPrint, fVPrint);
    // Scale Max used before: a restore must not hand it the keys.
    auto* eMax = Find<QLineEdit>(fTrend, "eMax");
    // Scale Max gets the focus first, so a restore that hands the keys back to it would change its
    // text.
    Click(eMax, QPoint(4, eMax->height() / 2));
    ASSERT_TRUE(WaitFor([&] { return eMax->hasFocus(); }));
    const QString maximum = eMax->text();
    QWidget* const windows[] = {fMain, fTrend, fVPrint};
    // As the window manager has them (ICCCM's WM_STATE), not only as the program asked.
    auto iconic = [&](QWidget* w) {
        // Asks the window manager through xprop, waiting up to 5 s, and reads any output
        // containing "Iconic" as minimised.
        QProcess p;
        p.start(QStringLiteral("xprop"), {"-id", Id(w), "WM_STATE"});
        p.waitForFinished(5000);
        return QString::fromLatin1(p.readAllStandardOutput()).contains(QLatin1String("Iconic"));
    };
    auto allMinimised = [&] {
        return std::all_of(std::begin(windows), std::end(windows), [&](QWidget* w) { return w->isMinimized() && iconic(w); });
    };
    auto allBack = [&] {
        // Back means no window is minimised, neither for Qt nor for the window manager, and both
        // Qt and the X server report the main window active.
        return std::none_of(std::begin(windows), std::end(windows), [&](QWidget* w) { return w->isMinimized() || iconic(w); }) && QApplication::activeWindow() == fMain && X({"getactivewindow"}) == Id(fMain);
    };
    const struct {
        const char* minimise;
        std::function<void()> doMinimise;
        const char* restore;
        std::function<void()> doRestore;
    } cases[] = {
        {"Minimize button", [&] { ClickCentre(fMain->bMinimize); }, "task bar on the main window",
         [&] { X({"windowactivate", Id(fMain)}); }},
        {"window manager's iconify of the main window", [&] { X({"windowminimize", Id(fMain)}); },
         "map of the main window", [&] { X({"windowmap", Id(fMain)}); }},
        {"Minimize button", [&] { ClickCentre(fMain->bMinimize); }, "task bar on the trend window",
         [&] { X({"windowactivate", Id(fTrend)}); }},
        {"window manager's iconify of the printer", [&] { X({"windowminimize", Id(fVPrint)}); },
         "task bar on the printer", [&] { X({"windowactivate", Id(fVPrint)}); }},
        {"Minimize button", [&] { ClickCentre(fMain->bMinimize); }, "Alt+Tab", [&] { X({"key", "alt+Tab"}); }},
        {"the menu's Minimize", [&] { fMain->miMinimize->trigger(); }, "task bar on the main window",
         [&] { X({"windowactivate", Id(fMain)}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.minimise) + ", then " + c.restore);
        c.doMinimise();
        // The window manager's reaction is polled: it tells nothing but the windows' states.
        ASSERT_TRUE(WaitFor(allMinimised, 5000));
        c.doRestore();
        EXPECT_TRUE(WaitFor(allBack, 5000))
            << "minimised: " << fMain->isMinimized() << fTrend->isMinimized() << fVPrint->isMinimized()
            << ", active: " << QApplication::activeWindow();
        EXPECT_TRUE(fTrend->isVisible() && fVPrint->isVisible());
        EXPECT_TRUE(TwoKeysReachTheTerminal());
        // The typed "1" and "2" went to the terminal, so the focused Scale Max still holds its
        // text.
        EXPECT_EQ(eMax->text(), maximum);
        if (!allBack())
            X({"windowactivate", Id(fMain)}); // the next case starts from a restored program
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(DesktopFocus, KeysTypedForAnotherProgramStayWithIt)
{
    TOtherProgram other;
    ASSERT_NO_FATAL_FAILURE(OpenBesideOther(other));
    QWidget* span = Find<QWidget>(fTrend, "lSpan");
    auto* cbTrigger = Find<QComboBox>(fTrend, "cbTrigger");
    // The desktop's ways of leaving, from the trend window and then from the printer, followed by
    // two cases where a popup's closing click goes to the other program.
    std::vector<TLeave> ways = desk.WaysToLeave("trend window", span, span->rect().center(), other);
    for (TLeave& way : desk.WaysToLeave("printer", fVPrint->sknPrinter, QPoint(200, 250), other))
        ways.push_back(std::move(way));
    // The click that closes a popup is the popup's: without the rule's help it would never reach
    // the other program.
    ways.push_back({"the other program clicked to close the printer's popup menu", [&] {
                        Click(fVPrint->mPrint->viewport(), QPoint(40, 40), 3);
                        ASSERT_TRUE(WaitFor([] { return fVPrint->mnuPop->isVisible(); }));
                        X(desk.PointerTo(other.Id()) + QStringList{"click", "1"});
                        ASSERT_TRUE(WaitFor([] { return !fVPrint->mnuPop->isVisible(); }));
                    }});
    ways.push_back({"the other program clicked to close the trigger list", [&] {
                        ClickCentre(cbTrigger);
                        ASSERT_TRUE(WaitFor([&] { return cbTrigger->view()->isVisible(); }));
                        X(desk.PointerTo(other.Id()) + QStringList{"click", "1"});
                        ASSERT_TRUE(WaitFor([&] { return !cbTrigger->view()->isVisible(); }));
                    }});
    for (const TLeave& way : ways) {
        SCOPED_TRACE(way.what);
        // Back from the other program as on the task bar (a click on the main window's face could
        // start a move of the window). Qt reports the main window inactive only a while after
        // another program took the keyboard: the X server tells at once.
        X({"windowactivate", Id(fMain)});
        // Qt and the X server must both report the main window before the next way is tried.
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == fMain && X({"getactivewindow"}) == Id(fMain); }));
        // Counted before the way is acted out; no key of terminal 1 may arrive while the other
        // program is typed to.
        const int keys = AllKeysReceived();
        EXPECT_TRUE(desk.LineReachesOther(other, way.act)) << other.Typed().toStdString();
        EXPECT_EQ(AllKeysReceived(), keys) << "keys reached the terminal";
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(DesktopFocus, OneAltTabFromAnyWindowOfTheProgramReachesTheProgramUsedBefore)
{
    TOtherProgram other;
    ASSERT_NO_FATAL_FAILURE(OpenBesideOther(other));
    auto* eMax = Find<QLineEdit>(fTrend, "eMax");
    // Both the program and the X server must report the main window active.
    auto mainActive = [&] { return QApplication::activeWindow() == fMain && X({"getactivewindow"}) == Id(fMain); };
    // Each `act` starts with the other program active and returns to this program. All but the
    // last end with the main window active; the last ends with Scale Max focused in the trend
    // window.
    const struct {
        const char* from;
        std::function<void()> act; // from the other program, to the program
    } cases[] = {
        {"the main window, activated as on the task bar", [&] {
             X(TDesktop::Activation(Id(fMain)));
             ASSERT_TRUE(WaitFor(mainActive, 3000));
         }},
        {"the trend window, after a click on its skin", [&] {
             Click(Find<QWidget>(fTrend, "sknTrend"), QPoint(300, 22));
             ASSERT_TRUE(WaitFor(mainActive, 3000));
         }},
        {"the printer, after a click on its skin", [&] {
             Click(fVPrint->sknPrinter, QPoint(200, 250));
             ASSERT_TRUE(WaitFor(mainActive, 3000));
         }},
        {"the printer, after its popup menu closed with Esc", [&] {
             Click(fVPrint->mPrint->viewport(), QPoint(40, 40), 3);
             ASSERT_TRUE(WaitFor([] { return fVPrint->mnuPop->isVisible(); }));
             X({"key", "Escape"});
             ASSERT_TRUE(WaitFor([] { return !fVPrint->mnuPop->isVisible(); }));
             ASSERT_TRUE(WaitFor(mainActive, 3000));
         }},
        {"Scale Max, clicked into", [&] {
             Click(eMax, QPoint(4, eMax->height() / 2));
             ASSERT_TRUE(WaitFor([&] { return eMax->hasFocus() && QApplication::activeWindow() == fTrend; }, 3000));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        // The other program is activated before each case, and the X server must report it within
        // 3 s.
        X(TDesktop::Activation(other.Id()));
        ASSERT_TRUE(WaitFor([&] { return X({"getactivewindow"}) == other.Id(); }, 3000));
        c.act();
        const int keys = AllKeysReceived();
        // A single alt+Tab must take the typing back to the other program, and no key may reach
        // the terminal meanwhile.
        EXPECT_TRUE(desk.LineReachesOther(other, [&] { X({"key", "alt+Tab"}); })) << other.Typed().toStdString();
        EXPECT_EQ(AllKeysReceived(), keys) << "keys reached the terminal";
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}
