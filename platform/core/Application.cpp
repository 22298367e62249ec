#include "platform/core/Application.h"

#include "platform/core/Dialogs.h"
#include "platform/core/QtText.h"

#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace qorm {

namespace {

ErrorSink& Sink()
{
    static ErrorSink sink;
    return sink;
}

// A timer that fails on every tick would otherwise open one dialog inside the other.
constexpr size_t kMaxWaitingErrors = 32;
std::deque<QString> waitingErrors;
bool dialogUp = false;

void ShowDialog(const QString& message)
{
    // A program without widgets has no dialog to show: the message goes to the error stream.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    QWidget* parent = QApplication::activeWindow();
    QString title = QGuiApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    FitTitle(box);
    box.exec();
}

} // namespace

ErrorSink SetErrorSink(ErrorSink sink)
{
    ErrorSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

void ShowError(const QString& message)
{
    if (Sink()) {
        // Copy: the sink may replace itself while it runs.
        ErrorSink sink = Sink();
        sink(message);
        return;
    }
    if (dialogUp) {
        if (waitingErrors.size() < kMaxWaitingErrors)
            waitingErrors.push_back(message);
        return;
    }
    dialogUp = true;
    try {
        ShowDialog(message);
        while (!waitingErrors.empty()) {
            QString next = std::move(waitingErrors.front());
            waitingErrors.pop_front();
            ShowDialog(next);
        }
    } catch (...) {
        dialogUp = false;
        throw;
    }
    dialogUp = false;
}

void ReportCurrentException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        // Our messages are 8-bit text.
        ShowError(ToQString(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("Unknown exception"));
    }
}

bool Guard(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        // The event counts as handled: its handler ran, and failed.
        return true;
    }
}

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The write end of the pair the handler wakes the event loop through.
int signalWriteFd = -1;

void OnTerminationSignal(int)
{
    const int saved = errno;
    // Only async-signal-safe calls here: the next such signal is the default one, which ends
    // the program should the close itself hang.
    for (int s : kTerminationSignals)
        std::signal(s, SIG_DFL);
    const char byte = 1;
    (void)!::write(signalWriteFd, &byte, 1);
    errno = saved;
}

} // namespace

void CloseOnTerminationSignals(QWidget& window)
{
    static int fds[2] = {-1, -1};
    static QSocketNotifier* notifier = nullptr;
    if (fds[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
            return; // the signals keep their default effect
        signalWriteFd = fds[1];
        notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, qApp);
    }
    QObject::disconnect(notifier, nullptr, nullptr, nullptr);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [target = QPointer<QWidget>(&window)] {
        char bytes[16];
        while (::read(fds[0], bytes, sizeof bytes) > 0) {
        }
        if (target)
            target->close();
    });
    for (int s : kTerminationSignals)
        std::signal(s, OnTerminationSignal);
}

} // namespace qorm
