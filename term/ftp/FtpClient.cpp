/*
 * Turns each asynchronous request of the engine into a blocking call: a one-line wrapper passes
 * the request's start method to Synchronize, which starts it and then runs WaitUntilReady, which
 * pumps events until the engine's state is ready again. WaitDepth is raised only while a wait
 * runs, and Synchronize checks it to refuse nested calls. FRefusal records why the outermost call
 * failed before its request started. Deadline is shared by the wait loop and by the Progress and
 * SendCommand overrides, which push it forward; WaitLimitMs takes the limit from CallLimitMs, set
 * only during QuitWithin, or else from Timeout.
 */
#include "term/ftp/FtpClient.h"

#include <algorithm>

namespace qorm::ftp {

TFtpClient::TFtpClient(FtpPlatform& platform) : TCustomFtpCli(platform) {}

bool TFtpClient::Synchronize(TFtpProc Proc)
{
    // A call refused during another call's wait leaves that call's reason alone.
    const bool outer = WaitDepth == 0;
    if (outer)
        FRefusal.clear();
    try {
        // Only these three may start while another call waits, since they act on that call's
        // request; every other nested call is refused before anything is sent.
        const bool takesOver = Proc == &TCustomFtpCli::QuitAsync ||
                               Proc == &TCustomFtpCli::AbortAsync ||
                               Proc == &TCustomFtpCli::AbortXferAsync;
        if (WaitDepth > 0 && !takesOver) {
            HandleError("FTP component not ready");
            return false;
        }
        // A refusal arrives through OnError rather than as a return value, so the count is
        // compared before and after the start: any change means the request never began and there
        // is nothing to wait for.
        const uint32_t refusals = RefusalCount();
        (this->*Proc)();
        if (RefusalCount() != refusals) {
            if (outer)
                FRefusal = LastRefusalText(); // refused through OnError: nothing started
            return false;
        }
        return WaitUntilReady();
    } catch (const std::exception& E) {
        if (outer)
            FRefusal = E.what();
        return false;
    } catch (...) {
        return false;
    }
}

bool TFtpClient::WaitUntilReady()
{
    // Raises WaitDepth for the length of the wait and lowers it on every way out, including an
    // exception from the pump, so no later call is refused because of a wait that has ended.
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(WaitDepth);

    RestartDeadline();
    for (;;) {
        // Either ready state ends the wait; the result is then the request's own code, where 0
        // means success.
        if (State() == ftpReady || State() == ftpInternalReady)
            return RequestResult() == 0;
        if (Platform.Terminating())
            break;
        // A limit of 0 or less skips this test, so only the request's end or the application's end
        // stops the wait.
        if (WaitLimitMs() > 0 && Platform.TickMs() >= Deadline)
            break;
        MessagePump();
    }
    // A time-out and termination both end up here: the request is aborted, the 426 status and
    // message are set and shown with a leading "! ", and the call reports failure.
    AbortAsync();
    SetErrorMessage("426 Timeout");
    SetStatusCode(426);
    TriggerDisplay("! " + ErrorMessage());
    return false;
}

void TFtpClient::MessagePump()
{
    // Wake at least every 100 ms to see the application's end and a moved deadline.
    int64_t wait = 100;
    if (WaitLimitMs() > 0)
        wait = std::clamp<int64_t>(Deadline - Platform.TickMs(), 0, 100);
    Platform.ProcessEvents(int(wait));
}

bool TFtpClient::Progress()
{
    // The base's answer is returned unchanged; the deadline moves only after the base's work, so
    // time spent there is not charged to the server.
    const bool goOn = TCustomFtpCli::Progress();
    RestartDeadline();
    return goOn;
}

void TFtpClient::SendCommand(std::string Cmd)
{
    TCustomFtpCli::SendCommand(std::move(Cmd));
    RestartDeadline();
}

void TFtpClient::RestartDeadline()
{
    // With no limit, Deadline is just the current tick, and the wait loop never tests it.
    Deadline = Platform.TickMs() + WaitLimitMs();
}

int64_t TFtpClient::WaitLimitMs() const
{
    // CallLimitMs wins when positive; otherwise Timeout 15 gives 15000 ms, and Timeout 0 gives 0,
    // which means no limit.
    return CallLimitMs > 0 ? CallLimitMs : int64_t(FTimeout) * 1000;
}

bool TFtpClient::QuitWithin(int waitMs)
{
    const int64_t before = CallLimitMs; // Quit may take over another call's wait
    // At least 1 ms, because 0 here would make WaitLimitMs fall back to Timeout.
    CallLimitMs = std::max(waitMs, 1);
    const bool quit = Quit(); // never throws: Synchronize turns every failure into false
    // Restored so the wait that Quit may have taken over, and later calls, use their own limit
    // again.
    CallLimitMs = before;
    return quit;
}

bool TFtpClient::Open() { return Synchronize(&TCustomFtpCli::OpenAsync); }
bool TFtpClient::User() { return Synchronize(&TCustomFtpCli::UserAsync); }
bool TFtpClient::Pass() { return Synchronize(&TCustomFtpCli::PassAsync); }
bool TFtpClient::Connect() { return Synchronize(&TCustomFtpCli::ConnectAsync); }
bool TFtpClient::Cwd() { return Synchronize(&TCustomFtpCli::CwdAsync); }
bool TFtpClient::Pwd() { return Synchronize(&TCustomFtpCli::PwdAsync); }
bool TFtpClient::CDup() { return Synchronize(&TCustomFtpCli::CDupAsync); }
bool TFtpClient::TypeSet() { return Synchronize(&TCustomFtpCli::TypeSetAsync); }

bool TFtpClient::TypeBinary()
{
    // The mode is set before the request starts, so TypeSetAsync sends the new one; it stays set
    // even when the call fails.
    SetBinary(true);
    return Synchronize(&TCustomFtpCli::TypeSetAsync);
}

bool TFtpClient::TypeAscii()
{
    SetBinary(false);
    return Synchronize(&TCustomFtpCli::TypeSetAsync);
}

bool TFtpClient::Get() { return Synchronize(&TCustomFtpCli::GetAsync); }
bool TFtpClient::Put() { return Synchronize(&TCustomFtpCli::PutAsync); }
bool TFtpClient::RestPut() { return Synchronize(&TCustomFtpCli::RestPutAsync); }
bool TFtpClient::RestartPut() { return Synchronize(&TCustomFtpCli::RestartPutAsync); }
bool TFtpClient::Append() { return Synchronize(&TCustomFtpCli::AppendAsync); }
bool TFtpClient::Quit() { return Synchronize(&TCustomFtpCli::QuitAsync); }
bool TFtpClient::Abort() { return Synchronize(&TCustomFtpCli::AbortAsync); }
bool TFtpClient::RestGet() { return Synchronize(&TCustomFtpCli::RestGetAsync); }
bool TFtpClient::RestartGet() { return Synchronize(&TCustomFtpCli::RestartGetAsync); }
bool TFtpClient::AbortXfer() { return Synchronize(&TCustomFtpCli::AbortXferAsync); }
bool TFtpClient::Receive() { return Synchronize(&TCustomFtpCli::ReceiveAsync); }
bool TFtpClient::Transmit() { return Synchronize(&TCustomFtpCli::TransmitAsync); }
bool TFtpClient::AppendFile() { return Synchronize(&TCustomFtpCli::AppendFileAsync); }
bool TFtpClient::Dir() { return Synchronize(&TCustomFtpCli::DirAsync); }
bool TFtpClient::Directory() { return Synchronize(&TCustomFtpCli::DirectoryAsync); }
bool TFtpClient::Ls() { return Synchronize(&TCustomFtpCli::LsAsync); }
bool TFtpClient::List() { return Synchronize(&TCustomFtpCli::ListAsync); }
bool TFtpClient::Mkd() { return Synchronize(&TCustomFtpCli::MkdAsync); }
bool TFtpClient::Mkdir() { return Synchronize(&TCustomFtpCli::MkdirAsync); }
bool TFtpClient::Ren() { return Synchronize(&TCustomFtpCli::RenAsync); }
bool TFtpClient::Rename() { return Synchronize(&TCustomFtpCli::RenameAsync); }
bool TFtpClient::Dele() { return Synchronize(&TCustomFtpCli::DeleAsync); }
bool TFtpClient::Delete() { return Synchronize(&TCustomFtpCli::DeleteAsync); }
bool TFtpClient::Rmd() { return Synchronize(&TCustomFtpCli::RmdAsync); }
bool TFtpClient::Rmdir() { return Synchronize(&TCustomFtpCli::RmdirAsync); }
bool TFtpClient::Syst() { return Synchronize(&TCustomFtpCli::SystAsync); }
bool TFtpClient::System() { return Synchronize(&TCustomFtpCli::SystemAsync); }
bool TFtpClient::Size() { return Synchronize(&TCustomFtpCli::SizeAsync); }
bool TFtpClient::FileSize() { return Synchronize(&TCustomFtpCli::FileSizeAsync); }
bool TFtpClient::Quote() { return Synchronize(&TCustomFtpCli::QuoteAsync); }
bool TFtpClient::DoQuote() { return Synchronize(&TCustomFtpCli::DoQuoteAsync); }

} // namespace qorm::ftp
