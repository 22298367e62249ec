// What the QormTerm window tests share: a private folder that is the working folder and holds
// the store, a file reader, a wait that runs the event loop, a paint watch and the test's own
// FTP servers.
#pragma once

#include "tests/support/WaitFor.h"
#include "tests/term/app/FixtureServer.h"

#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace qorm::app::test {

inline std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

using qorm::test::WaitFor;

// The lines of a widget's tool tip, as the reader sees them.
inline QStringList TipLines(const QWidget* widget)
{
    return QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText().replace(QChar::LineSeparator, '\n').split('\n');
}

// The text a widget's tool tip shows, as the reader sees it, with its lines joined again.
inline QString TipText(const QWidget* widget)
{
    return TipLines(widget).join(QString());
}

// A fresh folder per test: its "work" sub-folder is the working folder while the test runs,
// and the store is its registry.reg.
class TestFolder {
public:
    TestFolder()
    {
        Dir = std::filesystem::temp_directory_path() /
              ("qormapp-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir / "work");
        OldCwd = std::filesystem::current_path();
        std::filesystem::current_path(Dir / "work");
        ::setenv("QORM_REGISTRY", (Dir / "registry.reg").c_str(), 1);
    }
    ~TestFolder()
    {
        std::filesystem::current_path(OldCwd);
        std::filesystem::remove_all(Dir);
        ::unsetenv("QORM_REGISTRY");
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    std::filesystem::path Dir;

private:
    std::filesystem::path OldCwd;
};

// Calls `painted` each time the widget is painted.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<void()> painted) : Painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            Painted();
        return false;
    }

private:
    std::function<void()> Painted;
};

} // namespace qorm::app::test
