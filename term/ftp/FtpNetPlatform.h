// The FTP engine's surroundings in the program: sockets of platform/net, a hidden window on
// posted Qt events, a steady millisecond tick, and the event loop of the GUI thread for the
// waits of the synchronous calls.
#pragma once

#include "FtpTransport.h"

namespace qorm::ftp {

class TFtpNetPlatform : public FtpPlatform {
public:
    // The program's one (created on first use; needs a QCoreApplication).
    static TFtpNetPlatform& Instance();

    TFtpNetPlatform();
    ~TFtpNetPlatform() override;

    std::unique_ptr<FtpSocket> CreateSocket(FtpSocketEvents& events) override;
    std::unique_ptr<FtpWindow> AllocateWindow(FtpWndProc wndProc) override;
    int64_t TickMs() override;
    std::string ErrorText(int error) override;
    // Handles what is pending; when nothing is, sleeps in the event loop until something
    // arrives or maxWaitMs has passed.
    void ProcessEvents(int maxWaitMs) override;
    // The application has been asked to quit (QEvent::Quit reached it, or its loop ended).
    bool Terminating() override;

private:
    class TWatch;
    TWatch* Watch;
};

} // namespace qorm::ftp
