// What the desktop tests share (run through scripts/desktop-run: an X server with a window
// manager): xdotool, which acts as the user through X events.
#pragma once

#include "tests/support/RealHost.h"
#include "tests/support/WaitFor.h"

#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace qorm::test {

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

    // xdotool's words for a pause between two of its commands: the user's timing, not a wait for
    // an event.
    static QStringList Pause(int ms) { return {"sleep", QString::number(ms / 1000.0, 'f', 3)}; }

private:
    QString xdotool_;
};

} // namespace qorm::test
