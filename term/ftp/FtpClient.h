// The synchronous FTP client: every request of the engine as a call that starts it and waits
// for its end while the program's event loop keeps running, then returns true for success.
// A wait ends when the request ends, when the application terminates, or when Timeout seconds
// pass without progress (each command sent and each data event of a transfer moves the
// deadline); on the last two the request is aborted and ErrorMessage is "426 Timeout".
//
// While a call waits, other handlers of the program run. A second synchronous call made from
// one of them is refused at once ("FTP component not ready"); Quit, Abort and AbortXfer are
// not refused and act on the running request.
#pragma once

#include "term/ftp/FtpCli.h"

namespace qorm::ftp {

class TFtpClient : public TCustomFtpCli {
public:
    explicit TFtpClient(FtpPlatform& platform);

    // Seconds; 0 or less waits without a limit.
    int Timeout() const { return FTimeout; }
    void SetTimeout(int v) { FTimeout = v; }
    // Kept for callers that set it; the socket events are this thread's own events here, so
    // the wait runs the same loop either way.
    bool MultiThreaded() const { return FMultiThreaded; }
    void SetMultiThreaded(bool v) { FMultiThreaded = v; }

    bool Open();
    bool User();
    bool Pass();
    bool Connect();
    bool Cwd();
    bool Pwd();
    bool CDup();
    bool TypeSet();
    bool TypeBinary();
    bool TypeAscii();
    bool Get();
    bool Put();
    bool RestPut();
    bool RestartPut();
    bool Append();
    bool Quit();
    // Quit whose wait for the reply ends after waitMs whatever Timeout says: for a way out,
    // which a server that stopped answering must not hold. Past it the connection is closed.
    bool QuitWithin(int waitMs);
    bool Abort();
    bool RestGet();
    bool RestartGet();
    bool AbortXfer();
    bool Receive();
    bool Transmit();
    bool AppendFile();
    bool Dir();
    bool Directory();
    bool Ls();
    bool List();
    bool Mkd();
    bool Mkdir();
    bool Ren();
    bool Rename();
    bool Dele();
    bool Delete();
    bool Rmd();
    bool Rmdir();
    bool Syst();
    bool System();
    bool Size();
    bool FileSize();
    bool Quote();
    bool DoQuote();

    using TFtpProc = void (TCustomFtpCli::*)();
    // Starts the request (through its virtual operation) and waits for its end.
    virtual bool Synchronize(TFtpProc Proc);
    virtual bool WaitUntilReady();
    void MessagePump();
    // A synchronous call waits for its request to end (handlers of the program run meanwhile).
    bool Waiting() const { return WaitDepth > 0; }
    // Why the last call returned false before its request began (a refusal such as "FTP
    // component not connected", which leaves ErrorMessage and LastResponse as the request before
    // it left them); empty when its request began.
    const std::string& Refusal() const { return FRefusal; }

protected:
    bool Progress() override;
    // The time-out counts the server's silence: the wait for it starts again with each command
    // sent, so that work on this side before it (the local prefix of a restarted download, a
    // slow local file) does not use it up.
    void SendCommand(std::string Cmd) override;

private:
    void RestartDeadline();
    // The limit of the running wait, in milliseconds; 0 or less: none.
    int64_t WaitLimitMs() const;

    int FTimeout = 15;
    int64_t CallLimitMs = 0; // set by a call with a limit of its own, for its wait
    int64_t Deadline = 0;
    bool FMultiThreaded = false;
    int WaitDepth = 0;
    std::string FRefusal;
};

} // namespace qorm::ftp
