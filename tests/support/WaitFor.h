// How a test awaits an event: the event loop runs until `done` holds (true) or `ms` passed
// (false), never a fixed sleep.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace qorm::test {

inline bool WaitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(2); // sockets' events come from other processes: don't spin meanwhile
    }
    return true;
}

} // namespace qorm::test
