// The socket seam (NetTransport.h) in the program: sockets of platform/net, a hidden window on
// posted Qt events, a steady millisecond tick, and the event loop of the GUI thread for the
// waits of synchronous calls.
#pragma once

#include "platform/net/NetTransport.h"

#include <QPointer>

namespace qorm {

class TSysCalls;

class TNetPlatform : public NetPlatform {
public:
    // The program's one (created on first use; needs a QCoreApplication).
    static TNetPlatform& Instance();

    // sys: the system calls its sockets make (default: the real ones); tests inject failures.
    explicit TNetPlatform(std::shared_ptr<TSysCalls> sys = nullptr);
    ~TNetPlatform() override;

    std::unique_ptr<NetSocket> CreateSocket(NetSocketEvents& events) override;
    std::unique_ptr<NetWindow> AllocateWindow(NetWndProc wndProc) override;
    int64_t TickMs() override;
    std::string ErrorText(int error) override;
    // Handles what is pending; when nothing is, sleeps in the event loop until something
    // arrives or maxWaitMs has passed.
    void ProcessEvents(int maxWaitMs) override;
    // The application has been asked to quit (QEvent::Quit reached it, or its loop ended).
    bool Terminating() override;

private:
    class TWatch;
    // The watch lives as a child of the application, so it goes with it; made again for a
    // later application.
    TWatch* Watcher();
    std::shared_ptr<TSysCalls> Sys;
    QPointer<TWatch> Watch;
    bool AppQuit = false; // a watched application ended
};

} // namespace qorm
