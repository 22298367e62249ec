/*
 * Checks that an exception thrown from a posted message, a timer tick, a button click or a Guard
 * call is caught and its text handed to the error sink, while the event loop keeps running.
 * SinkRecorder captures the sink for one test and puts the earlier one back when it is destroyed.
 * RunUntil pumps events until a condition holds. With no sink, errors fall back to a modal message
 * box, and a polling timer reads, checks and closes each box.
 */
#include "platform/core/Application.h"
#include "platform/core/Messages.h"
#include "platform/registry/Registry.h"

#include "tests/platform/core/QtPrinters.h"
#include "tests/support/DialogFrame.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <utility>

namespace {

// Collects what reaches the error sink while it lives.
class SinkRecorder {
public:
    SinkRecorder()
    {
        // SetErrorSink returns the sink it replaces, so the destructor can put it back and no test
        // leaves its capture installed.
        previous_ = qorm::SetErrorSink([this](const QString& m) { messages.push_back(m); });
    }
    ~SinkRecorder() { qorm::SetErrorSink(std::move(previous_)); }
    QStringList messages;

private:
    qorm::ErrorSink previous_;
};

// Runs the event loop until `done` holds or 5 s have passed.
bool RunUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    // Each round handles events for at most 20 ms, so done is checked again at least that often;
    // the final call reports the condition itself, not whether time ran out.
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

TEST(HandlerGuard, ExceptionInAnEventHandlerReachesTheSinkAndTheLoopGoesOn)
{
    SinkRecorder sink;
    QStringList handled;
    qorm::MessageWindow target([&](qorm::MessageEvent& m) {
        handled << QString::number(m.Msg);
        if (m.Msg == 2)
            throw qorm::ERegistryException("Failed to get data for 'Benchmark'");
        if (m.Msg == 3)
            throw 42;
    });
    // Message 2 throws a registry exception and 3 throws a plain int, so the sink should get the
    // first text and the generic one for the second; message 4 still being handled shows the loop
    // went on.
    for (uint32_t msg = 1; msg <= 4; ++msg)
        qorm::PostMessage(&target, msg);
    ASSERT_TRUE(RunUntil([&] { return handled.size() == 4; })) << handled.join(",").toStdString();
    EXPECT_EQ(handled.join(","), "1,2,3,4");
    EXPECT_EQ(sink.messages, (QStringList{"Failed to get data for 'Benchmark'", "Unknown exception"}));
}

TEST(HandlerGuard, TimerAndWidgetHandlersAreGuardedToo)
{
    SinkRecorder sink;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Ticks 1 to 3 throw and the fourth stops the timer, so reaching four ticks shows that
        // each throw left the timer running.
        if (++ticks <= 3)
            throw std::runtime_error("tick " + std::to_string(ticks));
        timer.stop();
    });
    timer.start();
    ASSERT_TRUE(RunUntil([&] { return ticks >= 4; }));

    QPushButton button("OK");
    // The expected text reads the same bytes with fromLatin1, so the sink must get the exception's
    // bytes as Latin-1.
    QObject::connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("click \xe9"); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(sink.messages, (QStringList{"tick 1", "tick 2", "tick 3", QString::fromLatin1("click \xe9")}));
}

TEST(HandlerGuard, GuardCoversDirectCalls)
{
    SinkRecorder sink;
    bool ran = false;
    // Guard returns true when the callable returns and false when it throws, after the message has
    // gone to the sink.
    EXPECT_TRUE(qorm::Guard([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(qorm::Guard([] { throw std::runtime_error("Invalid data type for 'QorIPList'"); }));
    EXPECT_EQ(sink.messages, QStringList{"Invalid data type for 'QorIPList'"});
}

// Without a sink the error dialog shows the message; errors that arrive while it is up wait
// for it instead of opening a dialog over it. A short message still leaves the title readable.
TEST(ErrorDialog, ShowsTheMessageOneDialogAtATime)
{
    // Clearing returns the previous sink; that it is empty shows no earlier test left one
    // installed, which the dialog path needs.
    ASSERT_FALSE(qorm::SetErrorSink({}));
    const QString name = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("Qormira Remote");
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The box must be at least as wide as the bold title plus the frame's buttons, so the title is
    // not cut off.
    const int titleRoom = QFontMetrics(bold).horizontalAdvance("Qormira Remote") + qorm::test::kFrameButtonsRoom;
    QStringList shown;
    int mostAtOnce = 0;
    int ticksOpen = 0;
    bool secondFailed = false;
    QTimer watcher;
    watcher.setInterval(10);
    // Every 10 ms, records the most boxes seen at once, logs and checks each new modal box, and
    // closes it after it has been seen on three ticks.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                boxes << b;
        mostAtOnce = std::max(mostAtOnce, int(boxes.size()));
        if (boxes.isEmpty())
            return;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // A text that differs from the last one marks a new dialog; std::exchange lets only the
        // first such box schedule the second failure.
        if (shown.isEmpty() || shown.back() != box->text()) {
            shown << box->text();
            EXPECT_EQ(box->windowTitle(), "Qormira Remote");
            EXPECT_GE(box->width(), titleRoom) << box->text().toStdString();
            ticksOpen = 0;
            // While the first dialog is up, another handler fails.
            if (box->text() == "first" && !std::exchange(secondFailed, true))
                QTimer::singleShot(0, [] { throw std::runtime_error("second"); });
        }
        if (++ticksOpen >= 3)
            box->done(QMessageBox::Ok);
    });
    watcher.start();
    qorm::MessageWindow target([](qorm::MessageEvent&) { throw std::runtime_error("first"); });
    qorm::PostMessage(&target, 1);
    // Both texts seen and no modal widget left means the second dialog has closed too.
    ASSERT_TRUE(RunUntil([&] { return shown.size() >= 2 && !QApplication::activeModalWidget(); }));
    watcher.stop();
    QGuiApplication::setApplicationDisplayName(name);
    EXPECT_EQ(shown, (QStringList{"first", "second"}));
    // One at most shows the second error waited for the first box instead of opening over it.
    EXPECT_EQ(mostAtOnce, 1);
}

} // namespace
