// The handler guard and the application's error dialog.
//
// Every handler runs under a guard: an exception that leaves it is shown with its message and
// the program goes on. qorm::Application guards every event delivery (Qt's notify); Guard()
// covers code that Qt does not deliver as an event (a direct call from main, a callback).
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <functional>

namespace qorm {

// Receives the message of an exception that left a handler. The default shows the error
// dialog; tests install their own.
using ErrorSink = std::function<void(const QString& message)>;

// Installs `sink` (an empty function restores the dialog) and returns the previous one.
ErrorSink SetErrorSink(ErrorSink sink);

// Reports the exception being handled (call from a catch block) through the error sink.
void ReportCurrentException();

// Reports `message` through the error sink. While the dialog is up, further messages wait
// for it and are shown one after the other, never stacked.
void ShowError(const QString& message);

// Runs `handler`; an exception that leaves it is reported. Returns false when one did.
bool Guard(const std::function<void()>& handler);

// From now on SIGTERM, SIGINT and SIGHUP (a logout, a kill, Ctrl+C in the starting shell) close
// `window` from the event loop, as the user's close would, so its close handlers clean up; a
// second such signal ends the program at once. Also while a nested loop waits on a transfer.
void CloseOnTerminationSignals(QWidget& window);

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace qorm
