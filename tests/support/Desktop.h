// What the desktop tests share (run through scripts/desktop-run: an X server with a window
// manager): xdotool, which acts as the user through X events, and another program beside the
// one under test, which tells which keys reached it.
#pragma once

#include "tests/support/RealHost.h"
#include "tests/support/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qorm::test {

// Another program on the same desktop: a window of its own process (tests/support/key_recorder.cpp)
// that reports each time it gets the keyboard and the keys it receives. Ended with the object.
class TOtherProgram {
public:
    ~TOtherProgram()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }

    // Starts it with its window at `at` (X's screen coordinates); true once the window is shown.
    bool Start(QPoint at)
    {
        process_.start(QStringLiteral(QORM_BIN_DIR "/qorm_key_recorder"),
                       {QString::number(at.x()), QString::number(at.y())});
        return WaitFor([&] { return !Id().isEmpty(); }, 10000);
    }
    // Its window's X id, as xdotool takes it.
    QString Id()
    {
        Read();
        return id_;
    }
    int Activations()
    {
        Read();
        return activations_;
    }
    // The text of the keys it received since the last Forget().
    QString Typed()
    {
        Read();
        return typed_;
    }
    void Forget()
    {
        Read();
        typed_.clear();
    }
    // Asks it for `request` (the requests of key_recorder.cpp) and waits for `answer`, at most a
    // few seconds, without handling this process's events meanwhile: the program under test
    // stands still, as a busy one does, until the answer is there.
    bool Ask(const QByteArray& request, const QByteArray& answer)
    {
        constexpr int kAnswerMs = 5000;
        Read();
        answers_.clear();
        process_.write(request + '\n');
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            Read();
            if (std::find(answers_.begin(), answers_.end(), answer) != answers_.end())
                return true;
            const int left = kAnswerMs - int(clock.elapsed());
            if (left <= 0)
                return false;
            process_.waitForReadyRead(left);
        }
    }

private:
    void Read()
    {
        // A line longer than any the program writes is not one of its lines.
        constexpr qsizetype kMaxLine = 256;
        pending_ += process_.readAllStandardOutput();
        for (qsizetype end; (end = pending_.indexOf('\n')) >= 0; pending_.remove(0, end + 1)) {
            const QByteArray line = pending_.left(end);
            if (line.startsWith("ready "))
                id_ = QString::fromLatin1(line.mid(6));
            else if (line == "active")
                ++activations_;
            else if (line.startsWith("key "))
                typed_ += QString::fromLatin1(QByteArray::fromHex(line.mid(4)));
            else if (answers_.size() < kMaxAnswers)
                answers_.push_back(line);
        }
        if (pending_.size() > kMaxLine)
            pending_.clear();
    }

    // More answers than come between two requests.
    static constexpr size_t kMaxAnswers = 64;

    QProcess process_;
    QByteArray pending_;
    QString id_;
    int activations_ = 0;
    QString typed_;
    std::vector<QByteArray> answers_;
};

// The window manager of the test's desktop (scripts/desktop-run names its process): stopped for a
// while, as a busy or hung one is; continued at the latest with the object.
class TWindowManager {
public:
    ~TWindowManager() { Continue(); }

    pid_t Pid() const { return pid_; }
    // Fails the current test when the desktop does not name its window manager.
    void Require() { ASSERT_GT(pid_, 0) << "QORM_DESKTOP_WM_PID is not set: run through scripts/desktop-run"; }
    // Returns once the process stands still.
    void Stop()
    {
        ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
        stopped_ = true;
        ASSERT_TRUE(WaitFor([&] { return State() == 'T'; }, 5000)) << "the window manager did not stop";
    }
    void Continue()
    {
        if (stopped_)
            ::kill(pid_, SIGCONT);
        stopped_ = false;
    }

private:
    // The process's state letter (proc(5)).
    char State() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')'); // the command's name may hold anything
        return name >= 0 && line.size() > name + 2 ? line.at(name + 2) : 0;
    }

    pid_t pid_ = pid_t(qEnvironmentVariableIntValue("QORM_DESKTOP_WM_PID"));
    bool stopped_ = false;
};

// One way the user goes from the program under test to the other program.
struct TLeave {
    std::string what;
    std::function<void()> act;
};

class TDesktop {
public:
    // Fails (under CI) or skips the current test unless it runs on an X desktop with xdotool.
    // The caller returns when the test was skipped or failed.
    void Require()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            if (UnderCi())
                FAIL() << "no desktop under CI: run through scripts/desktop-run";
            GTEST_SKIP() << "needs a desktop: run through scripts/desktop-run";
        }
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        const std::string path = xdotool_.isEmpty() ? "/usr/bin/xdotool" : xdotool_.toStdString();
        RequireRealHost({path, {"version"}, "xdotool", "Debian package xdotool"});
    }

    // Runs xdotool to its end while this process goes on handling its events, as a program does
    // while the user acts; returns what xdotool wrote.
    QString X(const QStringList& args)
    {
        QProcess p;
        p.start(xdotool_, args);
        const bool ended = WaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000);
        EXPECT_TRUE(ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    }

    // ... while this process handles none of its events: the user acts while the program is busy.
    void XWhileBusy(const QStringList& args)
    {
        QProcess p;
        p.start(xdotool_, args);
        EXPECT_TRUE(p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    }

    static QString Id(QWidget* w) { return QString::number(w->winId()); }

    // A window's place as the X server reports it (Qt's own idea of a window's place can lag
    // behind the window manager's).
    QRect ScreenRect(const QString& windowId)
    {
        QRect r;
        for (const QString& line : X({"getwindowgeometry", "--shell", windowId}).split('\n')) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X="))
                r.moveLeft(value.toInt());
            else if (line.startsWith("Y="))
                r.moveTop(value.toInt());
            else if (line.startsWith("WIDTH="))
                r.setWidth(value.toInt());
            else if (line.startsWith("HEIGHT="))
                r.setHeight(value.toInt());
        }
        return r;
    }
    // Where the X server has a point of a widget.
    QPoint ScreenPoint(QWidget* w, QPoint at)
    {
        QWidget* window = w->window();
        return ScreenRect(Id(window)).topLeft() + w->mapTo(window, at);
    }

    // xdotool's words for moving the pointer to `at` in `w`, or to the middle of a window.
    QStringList PointerTo(QWidget* w, QPoint at) { return PointerTo(ScreenPoint(w, at)); }
    QStringList PointerTo(const QString& windowId) { return PointerTo(ScreenRect(windowId).center()); }
    static QStringList PointerTo(QPoint p) { return {"mousemove", QString::number(p.x()), QString::number(p.y())}; }
    // ... for the activation of a window, as a click on the task bar does it. Without --sync
    // xdotool holds the request back until its next exchange with the X server: the query of the
    // pointer's place that follows sends it at once (and cannot fail, as a query of the active
    // window can while the window manager switches: xdotool would skip the rest of its commands).
    static QStringList Activation(const QString& windowId) { return {"windowactivate", windowId, "getmouselocation"}; }
    // ... for a pause between two of its commands: the user's timing, not a wait for an event.
    static QStringList Pause(int ms) { return {"sleep", QString::number(ms / 1000.0, 'f', 3)}; }

    // The ways the user leaves a companion window for the other program: activates the other
    // program (as on the task bar) or clicks it, at delays around and past the companion's
    // give-back of the keyboard (150 ms after its activation), after the companion's activation or
    // a click at `at` in `where`, a widget of the companion.
    std::vector<TLeave> WaysToLeave(const std::string& companionName, QWidget* where, QPoint at, TOtherProgram& other)
    {
        QWidget* companion = where->window();
        static const int kDelaysMs[] = {0, 20, 50, 100, 130, 150, 300};
        std::vector<TLeave> ways;
        for (int ms : kDelaysMs) {
            const std::string after = " " + std::to_string(ms) + " ms after ";
            ways.push_back({"the other program activated" + after + "the " + companionName + "'s activation", [=, this, &other] {
                                X(Activation(Id(companion)) + Pause(ms) + Activation(other.Id()));
                            }});
            ways.push_back({"the other program clicked" + after + "a click in the " + companionName, [=, this, &other] {
                                const QStringList there = PointerTo(other.Id());
                                X(PointerTo(where, at) + QStringList{"click", "1"} + Pause(ms) + there + QStringList{"click", "1"});
                            }});
        }
        return ways;
    }

    // The line the user types for the other program: with "/" and Return, which the program's
    // typing line would send as terminal keys of their own; as the other program receives it.
    static QString OtherLine() { return QString::fromLatin1(kOtherLineText) + QLatin1Char('\r'); }

    // After `leave`, types OtherLine() for the other program, slowly enough to be still typing
    // when a give-back of the program under test would come; true when all of it reached the
    // other program.
    bool LineReachesOther(TOtherProgram& other, const std::function<void()>& leave)
    {
        const int activations = other.Activations();
        other.Forget();
        leave();
        EXPECT_TRUE(WaitFor([&] { return other.Activations() > activations; }, 3000))
            << "the other program never got the keyboard";
        return TypeLine(other);
    }
    // Types OtherLine() as above, the other program having the keyboard already.
    bool TypedLineReaches(TOtherProgram& other)
    {
        other.Forget();
        return TypeLine(other);
    }

private:
    static constexpr const char* kOtherLineText = "echo ab/c"; // typed, then Return

    bool TypeLine(TOtherProgram& other)
    {
        X({"type", "--delay", "40", kOtherLineText});
        X({"key", "Return"});
        return WaitFor([&] { return other.Typed() == OtherLine(); }, 3000);
    }

    QString xdotool_;
};

} // namespace qorm::test
