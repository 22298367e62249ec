// The companions' keyboard rule on a real X server with a window manager (scripts/desktop-run),
// the user played by xdotool: the rule gives the keyboard back to the typing line, never takes it
// from another program the user went to meanwhile, and leaves the window manager's window
// cycling (Alt+Tab) to the program as one window. The window manager is stopped for a while where
// a row needs a busy one.
#include "platform/core/CompanionFocus.h"
#include "tests/support/Desktop.h"
#include "tests/support/WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

using namespace qorm;
using namespace qorm::test;

namespace {

// Counts the typed keys (those with a text) that reach this process's widgets from the X server.
class KeyCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && event->spontaneous() && watched->isWidgetType() &&
            !static_cast<QKeyEvent*>(event)->text().isEmpty())
            ++count;
        return false;
    }
};

class CompanionFocusDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(desk.Require());
        if (IsSkipped())
            return;
        // Without frames, as the program's windows: Qt places a click in a framed window by
        // where it thinks the window is, which can lag behind the window manager's frame.
        main = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        main->setWindowTitle(QStringLiteral("main"));
        main->setGeometry(20, 40, 320, 200);
        line = new QLineEdit(main.get());
        line->setGeometry(10, 10, 200, 24);
        companion = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        companion->setWindowTitle(QStringLiteral("companion"));
        companion->setAttribute(Qt::WA_ShowWithoutActivating);
        companion->setGeometry(20, 330, 320, 200);
        button = new QPushButton(QStringLiteral("Act"), companion.get());
        button->setGeometry(10, 10, 80, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        field = new QLineEdit(companion.get());
        field->setGeometry(110, 10, 120, 24);
        menu = new QMenu(companion.get());
        menu->addAction(QStringLiteral("Item"));
        companion->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(companion.get(), &QWidget::customContextMenuRequested,
                         [this](QPoint at) { menu->popup(companion->mapToGlobal(at)); });
        TCompanionFocus::Instance().SetTypingLine(line);
        TCompanionFocus::Instance().AddCompanion(companion.get());
        main->show();
        companion->show();
        ASSERT_TRUE(WaitFor([&] { return companion->windowHandle()->isExposed() && main->isActiveWindow(); }, 10000));
        ASSERT_TRUE(other.Start({700, 330}));
        qApp->installEventFilter(&keys);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&keys);
        TCompanionFocus::Instance().SetTypingLine(nullptr);
    }

    QString X(const QStringList& args) { return desk.X(args); }
    bool XActive(QWidget* w) { return X({"getactivewindow"}) == TDesktop::Id(w); }
    // Each case starts with the user typing into the main window.
    void StartTyping()
    {
        X({"windowactivate", TDesktop::Id(main.get())});
        ASSERT_TRUE(WaitFor([&] { return main->isActiveWindow() && XActive(main.get()); }, 5000));
    }
    void StartInOther()
    {
        X(TDesktop::Activation(other.Id()));
        ASSERT_TRUE(WaitFor([&] { return X({"getactivewindow"}) == other.Id(); }, 5000));
    }
    void OpenMenu()
    {
        X(desk.PointerTo(companion.get(), {200, 150}) + QStringList{"click", "3"});
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    }
    // Has the rule settle now, as after an action of the program's own; returns how long the
    // program stood still for it, in ms.
    qint64 Settle()
    {
        TCompanionFocus::Instance().GiveBack();
        QElapsedTimer clock;
        clock.start();
        AfterTheSettle();
        return clock.elapsed();
    }
    // Returns once the settle the rule has just been asked for has run.
    void AfterTheSettle()
    {
        bool done = false;
        // Queued after the rule's settle.
        QTimer::singleShot(0, [&] { done = true; });
        EXPECT_TRUE(WaitFor([&] { return done; }));
    }
    // Settles with the window manager answering in time, so that the rule waits for its answers
    // (again).
    void SettleWithTheWindowManagerInTime()
    {
        for (int i = 0; i < 3; ++i) {
            Settle();
            ASSERT_TRUE(other.Ask("wm-sync", "wm-synced"));
        }
    }
    // The user, editing the companion's text field, clicks the other program while the window
    // manager is busy; meanwhile the program ends the edit and settles the keyboard (after an
    // action of its own). The manager wakes to the rule's question (so the click reached it
    // first), or after the settle for a rule that asked it nothing. The click keeps the keyboard
    // with the other program: the line typed next reaches it, and nothing the program.
    void ClickOtherWhileTheWindowManagerIsBusy()
    {
        ASSERT_NO_FATAL_FAILURE(StartTyping());
        X(desk.PointerTo(field, {6, 12}) + QStringList{"click", "1"});
        ASSERT_TRUE(WaitFor([&] { return field->hasFocus() && X({"getwindowfocus"}) == TDesktop::Id(companion.get()); }, 3000));
        const QStringList click = desk.PointerTo(other.Id()) + QStringList{"click", "1"};
        const int activations = other.Activations();
        ASSERT_TRUE(other.Ask("continue-on-request " + QByteArray::number(wm.Pid()), "armed"));
        ASSERT_NO_FATAL_FAILURE(wm.Stop());
        X(click);
        Settle();
        wm.Continue();
        EXPECT_TRUE(WaitFor([&] { return other.Activations() > activations; }, 3000)) << "the click never took effect";
        keys.count = 0;
        EXPECT_TRUE(desk.TypedLineReaches(other)) << other.Typed().toStdString();
        EXPECT_EQ(keys.count, 0) << "keys reached the program; its typing line has " << line->text().toStdString();
    }

    TDesktop desk;
    TWindowManager wm;
    std::unique_ptr<QWidget> main, companion;
    QLineEdit* line = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
    QMenu* menu = nullptr;
    int clicks = 0;
    TOtherProgram other;
    KeyCounter keys;
};

} // namespace

TEST_F(CompanionFocusDesktop, KeysTypedForAnotherProgramStayWithIt)
{
    std::vector<TLeave> ways = desk.WaysToLeave("companion", button, button->rect().center(), other);
    ways.push_back({"the other program clicked to close the companion's popup menu", [this] {
                        ASSERT_NO_FATAL_FAILURE(OpenMenu());
                        X(desk.PointerTo(other.Id()) + QStringList{"click", "1"});
                        ASSERT_TRUE(WaitFor([&] { return !menu->isVisible(); }));
                    }});
    for (const TLeave& way : ways) {
        SCOPED_TRACE(way.what);
        ASSERT_NO_FATAL_FAILURE(StartTyping());
        keys.count = 0;
        EXPECT_TRUE(desk.LineReachesOther(other, way.act)) << other.Typed().toStdString();
        EXPECT_EQ(keys.count, 0) << "keys reached the program; its typing line has " << line->text().toStdString();
    }
}

TEST_F(CompanionFocusDesktop, WithNoOtherProgramTheKeysGoBackToTheTypingLine)
{
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"the companion activated", [&] { X({"windowactivate", TDesktop::Id(companion.get())}); }},
        {"a click on the companion's button", [&] { X(desk.PointerTo(button, button->rect().center()) + QStringList{"click", "1"}); }},
        {"its popup menu closed by a click on the companion", [&] {
             ASSERT_NO_FATAL_FAILURE(OpenMenu());
             X(desk.PointerTo(companion.get(), {150, 40}) + QStringList{"click", "1"});
             ASSERT_TRUE(WaitFor([&] { return !menu->isVisible(); }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartTyping());
        line->clear();
        c.act();
        EXPECT_TRUE(WaitFor([&] { return main->isActiveWindow() && XActive(main.get()); }, 3000));
        X({"type", "--delay", "20", "12"});
        EXPECT_TRUE(WaitFor([&] { return line->text() == QLatin1String("12"); }, 3000)) << line->text().toStdString();
    }
}

TEST_F(CompanionFocusDesktop, OneAltTabFromAnyWindowOfTheProgramReachesTheProgramUsedBefore)
{
    auto mainActive = [&] { return main->isActiveWindow() && XActive(main.get()); };
    const struct {
        const char* from;
        std::function<void()> act; // from the other program, to the program
    } cases[] = {
        {"the main window, activated", [&] {
             X(TDesktop::Activation(TDesktop::Id(main.get())));
             ASSERT_TRUE(WaitFor(mainActive, 3000));
         }},
        {"the companion, after a click on its button", [&] {
             X(desk.PointerTo(button, button->rect().center()) + QStringList{"click", "1"});
             ASSERT_TRUE(WaitFor(mainActive, 3000));
         }},
        {"the companion, after its popup menu closed with Esc", [&] {
             ASSERT_NO_FATAL_FAILURE(OpenMenu());
             X({"key", "Escape"});
             ASSERT_TRUE(WaitFor([&] { return !menu->isVisible(); }));
             ASSERT_TRUE(WaitFor(mainActive, 3000));
         }},
        {"the companion's text field, clicked into", [&] {
             X(desk.PointerTo(field, {6, 12}) + QStringList{"click", "1"});
             ASSERT_TRUE(WaitFor([&] { return field->hasFocus() && XActive(companion.get()); }, 3000));
         }},
        {"the companion, activated while the program is in front", [&] {
             X(TDesktop::Activation(TDesktop::Id(main.get())));
             ASSERT_TRUE(WaitFor(mainActive, 3000));
             X(TDesktop::Activation(TDesktop::Id(companion.get())));
             // Once the window manager has handled the activation, and the rule after it.
             ASSERT_TRUE(other.Ask("wm-sync", "wm-synced"));
             ASSERT_TRUE(WaitFor(mainActive, 3000));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        ASSERT_NO_FATAL_FAILURE(StartInOther());
        c.act();
        keys.count = 0;
        EXPECT_TRUE(desk.LineReachesOther(other, [&] { X({"key", "alt+Tab"}); })) << other.Typed().toStdString();
        EXPECT_EQ(keys.count, 0) << "keys reached the program; its typing line has " << line->text().toStdString();
    }
}

// The rule asks the window manager before it looks who has the keyboard: a click on the other
// program that reached the manager before is the user's last word, however late the manager
// handles it.
TEST_F(CompanionFocusDesktop, AClickOnAnotherProgramThatTheWindowManagerHandlesLateKeepsTheKeyboardThere)
{
    ASSERT_NO_FATAL_FAILURE(wm.Require());
    ASSERT_NO_FATAL_FAILURE(SettleWithTheWindowManagerInTime());
    ASSERT_NO_FATAL_FAILURE(ClickOtherWhileTheWindowManagerIsBusy());
}

// The keyboard goes to the typing line as of the user's click in the companion: another program
// that takes the keyboard after the click, while the program is busy, keeps it.
TEST_F(CompanionFocusDesktop, AClickInTheCompanionTakesTheKeyboardOnlyAsOfTheClick)
{
    ASSERT_NO_FATAL_FAILURE(StartTyping());
    const QStringList click = desk.PointerTo(button, button->rect().center()) + QStringList{"click", "1"};
    const int activations = other.Activations();
    desk.XWhileBusy(click);
    ASSERT_TRUE(other.Ask("focus", "focused"));
    ASSERT_GT(other.Activations(), activations);
    // The program handles the click now, and settles after it.
    const int before = clicks;
    ASSERT_TRUE(WaitFor([&] { return clicks > before; }));
    Settle();
    keys.count = 0;
    EXPECT_TRUE(desk.TypedLineReaches(other)) << other.Typed().toStdString();
    EXPECT_EQ(keys.count, 0) << "keys reached the program";
}

// A window manager that answers later than the rule waits costs the program one pause, not one
// at every settle; once it answers in time again, it is waited for again.
TEST_F(CompanionFocusDesktop, AWindowManagerThatAnswersLateCostsOnePause)
{
    ASSERT_NO_FATAL_FAILURE(wm.Require());
    ASSERT_NO_FATAL_FAILURE(StartTyping());
    ASSERT_NO_FATAL_FAILURE(SettleWithTheWindowManagerInTime());
    std::vector<qint64> pauses;
    for (int i = 0; i < 4; ++i) {
        ASSERT_NO_FATAL_FAILURE(wm.Stop());
        pauses.push_back(Settle());
        // The manager answers each question late: well past the wait the first settle ran out.
        WaitFor([] { return false; }, int(pauses.front()));
        wm.Continue();
        ASSERT_TRUE(other.Ask("wm-sync", "wm-synced"));
    }
    for (size_t i = 1; i < pauses.size(); ++i)
        EXPECT_LT(pauses[i], pauses.front() / 2) << "settle " << i << " stood still too";
    // In time again: the rule waits for the manager before it looks who has the keyboard.
    ASSERT_NO_FATAL_FAILURE(SettleWithTheWindowManagerInTime());
    ASSERT_NO_FATAL_FAILURE(ClickOtherWhileTheWindowManagerIsBusy());
}
