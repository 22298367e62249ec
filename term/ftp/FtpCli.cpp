#include "term/ftp/FtpCli.h"

#include "term/ftp/FtpText.h"

#include <algorithm>

namespace qorm::ftp {

namespace {

// The name shown for an exception in reply-like error lines.
std::string ExceptionClassName(const std::exception& E)
{
    if (dynamic_cast<const SocketError*>(&E))
        return "SocketError";
    if (dynamic_cast<const FtpException*>(&E))
        return "FtpException";
    return "Exception";
}

// A refused reply's code as a request result: never 0, which would read as success.
int FailureCode(int code)
{
    return code == 0 ? 500 : code;
}

std::string WinsockText(FtpPlatform& platform, int error)
{
    return "500 " + platform.ErrorText(error) + " (Winsock error #" + std::to_string(error) + ")";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life and settings

TCustomFtpCli::TCustomFtpCli(FtpPlatform& platform)
    : Platform(platform), SendBuffer(new char[FtpDataChunk])
{
    WindowHandle = Platform.AllocateWindow([this](uint32_t Msg, uint32_t LParam) {
        WndProc(Msg, LParam);
    });
    ControlSocket = Platform.CreateSocket(*this);
}

TCustomFtpCli::~TCustomFtpCli()
{
    // Nothing may be delivered to a half-destroyed engine: the window and the sockets go first,
    // silently; then the engine's own files (an unfinished download leaves no trace).
    WindowHandle.reset();
    DataSocket.reset();
    DataListener.reset();
    ControlSocket.reset();
    UploadFile.reset();
    DownloadFile.reset();
}

void TCustomFtpCli::SetLocalFileName(std::string v)
{
    FLocalFileName = std::move(v);
    if (!FLocalFileName.empty()) {
        CallerStream = false;
        CallerStreamPtr = nullptr;
    }
}

void TCustomFtpCli::SetLocalStream(TFtpStream* stream)
{
    CallerStreamPtr = stream;
    CallerStream = stream != nullptr;
    if (stream)
        FLocalFileName.clear();
}

TFtpShareMode TCustomFtpCli::ShareMode() const
{
    switch (ShareFlags) {
    case fmShareCompat:
        return ftpShareCompat;
    case fmShareDenyWrite:
        return ftpShareDenyWrite;
    case fmShareDenyRead:
        return ftpShareDenyRead;
    case fmShareDenyNone:
        return ftpShareDenyNone;
    default:
        return ftpShareExclusive;
    }
}

void TCustomFtpCli::SetShareMode(TFtpShareMode v)
{
    switch (v) {
    case ftpShareCompat:
        ShareFlags = fmShareCompat;
        break;
    case ftpShareDenyWrite:
        ShareFlags = fmShareDenyWrite;
        break;
    case ftpShareDenyRead:
        ShareFlags = fmShareDenyRead;
        break;
    case ftpShareDenyNone:
        ShareFlags = fmShareDenyNone;
        break;
    default:
        ShareFlags = fmShareExclusive;
        break;
    }
}

void TCustomFtpCli::SetConnectionType(TFtpConnectionType v)
{
    if (ControlOpen) {
        HandleError("FTP component connected");
        return;
    }
    switch (v) {
    case ftpProxy:
    case ftpSocks4:
    case ftpSocks4A:
    case ftpSocks5:
        FConnectionType = v;
        FPassive = true;
        break;
    default:
        FConnectionType = ftpDirect;
        break;
    }
}

void TCustomFtpCli::SetPassive(bool v)
{
    FPassive = FConnectionType == ftpDirect ? v : true;
}

void TCustomFtpCli::SetDisplayFileMode(int v)
{
    FDisplayFileMode = v == ftpBinary ? ftpBinary : ftpLineByLine;
}

bool TCustomFtpCli::Connected() const
{
    if (!ControlSocket)
        return false;
    const TSockState s = ControlSocket->State();
    return s == TSockState::Connecting || s == TSockState::Connected;
}

// ---------------------------------------------------------------------------------------------
// Reporting

void TCustomFtpCli::TriggerDisplay(const std::string& Msg)
{
    if (OnDisplay) {
        std::string m = Msg;
        OnDisplay(*this, m);
    }
}

void TCustomFtpCli::TriggerDisplayFile(const std::string& Msg)
{
    if (OnDisplayFile) {
        std::string m = Msg;
        OnDisplayFile(*this, m);
    }
}

void TCustomFtpCli::TriggerError(const std::string& Msg)
{
    if (OnError) {
        std::string m = Msg;
        OnError(*this, m);
    }
}

void TCustomFtpCli::TriggerReadyToTransmit(bool& bCancel)
{
    if (OnReadyToTransmit)
        OnReadyToTransmit(*this, bCancel);
}

void TCustomFtpCli::DisplayLastResponse()
{
    TriggerDisplay("< " + FLastResponse);
}

void TCustomFtpCli::HandleError(const std::string& Msg)
{
    ++Refusals;
    StepRefused = true;
    LastRefusal = Msg;
    if (OnError)
        TriggerError(Msg);
    else
        throw FtpException(Msg);
}

bool TCustomFtpCli::CheckReady()
{
    if (FState == ftpReady || FState == ftpInternalReady)
        return true;
    HandleError("FTP component not ready");
    return false;
}

bool TCustomFtpCli::CheckArgument(const std::string& Arg)
{
    if (ArgumentIsSafe(Arg))
        return true;
    HandleError(UnsafeArgumentText);
    return false;
}

void TCustomFtpCli::StateChange(TFtpState NewState)
{
    if (NewState == FState)
        return;
    FState = NewState;
    if (OnStateChange)
        OnStateChange(*this);
}

void TCustomFtpCli::HandleBackGroundException(const std::exception& E)
{
    bool CanClose = true;
    if (OnBgException) {
        try {
            OnBgException(*this, E, CanClose);
        } catch (...) {
            // An exception from the handler itself is dropped as well.
        }
    }
}

void TCustomFtpCli::WndProc(uint32_t Msg, uint32_t LParam)
{
    switch (Msg) {
    case WM_FTPREQUESTDONE:
        Guarded(false, [&] { WMFtpRequestDone(uint16_t(LParam)); });
        break;
    case WM_FTPSENDDATA:
        Guarded(true, [&] {
            if (LParam == TransferSerial)
                WMFtpSendData();
        });
        break;
    default:
        break;
    }
}

template <class F> void TCustomFtpCli::Guarded(bool failRequest, F&& handler)
{
    std::string what;
    try {
        handler();
        return;
    } catch (const std::exception& E) {
        what = E.what();
        HandleBackGroundException(E);
    } catch (...) {
        what = "Unknown exception";
        HandleBackGroundException(std::runtime_error(what));
    }
    // The request that the failing handler served cannot go on: end it, so that no caller
    // waits for an answer that will not come.
    if (failRequest) {
        try {
            FailRunningRequest(500, what);
        } catch (const std::exception& E) {
            HandleBackGroundException(E);
        } catch (...) {
        }
    }
}

void TCustomFtpCli::FailRunningRequest(int Code, const std::string& Msg)
{
    if (RequestDoneSent)
        return;
    if (FErrorMessage.empty())
        FErrorMessage = Msg;
    if (FRequestResult == 0)
        FRequestResult = Code;
    TriggerDisplay("! " + FErrorMessage);
    DataBind = {};
    ResetDataSocket();
    FreeLocalStream();
    WalkOn = false;
    TriggerRequestDone(uint16_t(FRequestResult));
}

void TCustomFtpCli::FailRequest(int Code, const std::string& Reason, TFailNote Note, int Reported)
{
    if (Note == TFailNote::Shown) {
        FErrorMessage = Reason;
    } else {
        FLastResponse = Reason;
        if (FErrorMessage.empty())
            FErrorMessage = Reason;
    }
    if (Note != TFailNote::Response)
        TriggerDisplay("! " + Reason);
    FStatusCode = Code;
    FRequestResult = Code;
    DataBind = {};
    CloseDataSocket();
    FreeLocalStream();
    TriggerRequestDone(uint16_t(Reported != 0 ? Reported : Code));
}

// ---------------------------------------------------------------------------------------------
// Socket events

void TCustomFtpCli::SocketLookupDone(FtpSocket& s, int error)
{
    if (&s == ControlSocket.get())
        Guarded(true, [&] { ControlSocketDnsLookupDone(error); });
}

void TCustomFtpCli::SocketConnected(FtpSocket& s, int error)
{
    Guarded(true, [&] {
        if (&s == ControlSocket.get()) {
            ControlSocketSessionConnected(error);
        } else if (&s == DataSocket.get()) {
            if (DataBind.SessionConnected == TDataRole::Get)
                DataSocketGetSessionConnected(error);
            else if (DataBind.SessionConnected == TDataRole::Put)
                DataSocketPutSessionConnected(error);
        }
    });
}

void TCustomFtpCli::SocketReadable(FtpSocket& s, int error)
{
    Guarded(true, [&] {
        if (&s == ControlSocket.get()) {
            ControlSocketDataAvailable(error);
        } else if (&s == DataSocket.get()) {
            if (DataBind.DataAvailable == TDataRole::Get)
                DataSocketGetDataAvailable();
            else
                DataSocketPutDataAvailable(); // nobody wants it: read and drop
        }
    });
}

void TCustomFtpCli::SocketSent(FtpSocket& s, int error)
{
    if (&s == DataSocket.get() && DataBind.DataSent == TDataRole::Put)
        Guarded(true, [&] { DataSocketPutDataSent(error); });
}

void TCustomFtpCli::SocketClosed(FtpSocket& s, int error)
{
    Guarded(true, [&] {
        if (&s == ControlSocket.get()) {
            ControlSocketSessionClosed(error);
        } else if (&s == DataSocket.get()) {
            if (DataBind.SessionClosed == TDataRole::Get)
                DataSocketGetSessionClosed(error);
            else if (DataBind.SessionClosed == TDataRole::Put)
                DataSocketPutSessionClosed(error);
        }
    });
}

void TCustomFtpCli::SocketAcceptable(FtpSocket& s, int)
{
    if (&s != DataListener.get())
        return;
    Guarded(true, [&] {
        if (DataBind.SessionAvailable == TDataRole::Get)
            DataSocketGetSessionAvailable();
        else if (DataBind.SessionAvailable == TDataRole::Put)
            DataSocketPutSessionAvailable();
    });
}

// ---------------------------------------------------------------------------------------------
// Control connection

void TCustomFtpCli::OpenAsync()
{
    if (!CheckReady())
        return;
    if (ControlOpen) {
        HandleError("FTP component already connected");
        return;
    }
    if (FConnectionType != ftpDirect && FConnectionType != ftpProxy) {
        HandleError("SOCKS connections are not supported");
        return;
    }
    LastStep = ftpFctOpen;
    if (!HighLevelActive)
        FRequestType = ftpOpenAsync;
    RequestDoneSent = false;
    ReceiveBuffer.Clear();
    FRequestResult = 0;
    FErrorMessage.clear(); // a request of its own: an earlier request's error is not its error
    FResolvedAddress.clear();
    QuitClosing = false;
    ReplyTooLong = false;
    TypeAsked = 0;       // a new session has the server's default type until it asks for one
    ForgetOwedReplies(); // a new session owes nothing
    SetStep(TFtpStep::Lookup);
    StateChange(ftpDnsLookup);
    ControlSocket->Lookup(FConnectionType == ftpProxy ? FProxyServer : FHostName);
}

void TCustomFtpCli::ControlSocketDnsLookupDone(int Error)
{
    if (Error != 0) {
        FailRequest(500, WinsockText(Platform, Error), TFailNote::Response, Error);
        return;
    }
    const uint32_t address = ControlSocket->LookupResult();
    FResolvedAddress = FormatIPv4(address);
    try {
        const std::string& portText =
            FConnectionType == ftpProxy && !ProxyPort.empty() ? ProxyPort : FPort;
        const auto port = ServicePort(portText);
        if (!port)
            throw SocketError("Unknown port \"" + portText + "\"");
        const auto local = ParseIPv4(FLocalAddr);
        if (!local)
            throw SocketError("Invalid local address \"" + FLocalAddr + "\"");
        SetStep(TFtpStep::Greeting);
        StateChange(ftpWaitingBanner);
        ControlSocket->Connect(address, *port, *local);
    } catch (const std::exception& E) {
        FailRequest(500, "500 " + ExceptionClassName(E) + ": " + E.what());
    }
}

void TCustomFtpCli::ControlSocketSessionConnected(int Error)
{
    if (Error == 0) {
        ControlOpen = true; // the greeting is awaited in ftpWaitingBanner
        return;
    }
    WalkOn = false; // the whole request ends here
    FailRequest(500, WinsockText(Platform, Error), TFailNote::Response, Error);
    if (ControlSocket->State() != TSockState::Closed)
        ControlSocket->Close();
    StateChange(ftpReady);
}

void TCustomFtpCli::ControlSocketDataAvailable(int Error)
{
    // A full buffer reads nothing: a reply line that does not fit ends the connection.
    long n = 0;
    if (ReceiveBuffer.FreeLength() > 0)
        n = ControlSocket->Receive(ReceiveBuffer.FreeSpace(), ReceiveBuffer.FreeLength());
    else
        ReplyTooLong = true; // the closing below is ours, not the server's
    if (n == 0) {
        ControlSocket->Close();
        return;
    }
    if (n < 0)
        return;
    ReceiveBuffer.Commit(size_t(n));
    const bool acceptLF = FOptions.Has(ftpAcceptLF);
    while (ReceiveBuffer.Held() > 0) {
        TFtpReplyCode rc;
        if (!ReceiveBuffer.NextReplyLine(acceptLF, FLastResponse, rc))
            break;
        const bool owed = CountReply(rc, EndsRunningWait(rc.Code));
        if (OnResponse)
            OnResponse(*this);
        if (owed) {
            TakeOwedReply();
            continue;
        }
        switch (FState) {
        case ftpWaitingBanner:
            DisplayLastResponse();
            if (!rc.HasCode)
                continue;
            FStatusCode = rc.Code;
            if (rc.Continuation)
                continue;
            if (rc.Code != 220) {
                if (FErrorMessage.empty())
                    FErrorMessage = FLastResponse;
                FRequestResult = FailureCode(rc.Code);
                ControlSocket->Close(); // the request completes as the closing is reported
                return;
            }
            SetStep(TFtpStep::Idle);
            StateChange(ftpConnected);
            if (OnSessionConnected)
                OnSessionConnected(*this, uint16_t(Error));
            TriggerRequestDone(0);
            break;
        case ftpWaitingResponse:
            if (!rc.HasCode)
                continue;
            FStatusCode = rc.Code;
            if (rc.Continuation)
                continue;
            RunStep();
            break;
        default:
            DisplayLastResponse(); // a reply nobody waits for
            break;
        }
        // What is still held belonged to the session that the line just ended.
        if (!ControlSocket || ControlSocket->State() != TSockState::Connected)
            return;
    }
}

void TCustomFtpCli::ControlSocketSessionClosed(int Error)
{
    ForgetOwedReplies(); // nothing more comes on this connection
    if (ControlOpen) {
        ControlOpen = false;
        if (FState != ftpAbort)
            StateChange(ftpNotConnected);
        if (OnSessionClosed)
            OnSessionClosed(*this, uint16_t(Error));
    }
    if (FState != ftpAbort)
        StateChange(ftpInternalReady);
    if (ReplyTooLong)
        TriggerDisplay(std::string("! ") + ReplyTooLongText);
    // A request still waiting for its reply has failed: the reply will not come.
    if (!RequestDoneSent && FRequestResult == 0 && !QuitClosing) {
        FRequestResult = Error != 0 ? Error : 421;
        if (FErrorMessage.empty())
            FErrorMessage = Error != 0     ? WinsockText(Platform, Error)
                            : ReplyTooLong ? ReplyTooLongText
                                           : "421 Connection closed by the server";
        if (!ReplyTooLong || FErrorMessage != ReplyTooLongText) // not shown just now
            TriggerDisplay("! " + FErrorMessage);
    }
    ReplyTooLong = false;
    TriggerRequestDone(uint16_t(FRequestResult));
}

void TCustomFtpCli::SendCommand(std::string Cmd)
{
    if (OwedReplies > 0 && ControlOpen) {
        // Sent once the replies still owed to an ended request are in (TakeOwedReply).
        CommandHeld = true;
        HeldCommand = std::move(Cmd);
        return;
    }
    if (OnCommand)
        OnCommand(*this, Cmd);
    // The password is never shown.
    TriggerDisplay(Cmd.compare(0, 5, "PASS ") == 0 ? std::string("> PASS ") : "> " + Cmd);
    if (ControlSocket && ControlSocket->State() == TSockState::Connected) {
        ++RepliesDue;
        Cmd += "\r\n";
        ControlSocket->Send(Cmd.data(), Cmd.size());
    }
}

// ---------------------------------------------------------------------------------------------
// Single commands

void TCustomFtpCli::ExecAsync(TFtpRequest RqType, const std::string& Cmd,
                              const std::array<uint16_t, 4>& Ok, TFtpStep Await)
{
    if (Cmd != "ABOR" && Cmd != "STAT" && Cmd != "QUIT") {
        if (!CheckReady())
            return;
        if (!ControlOpen) {
            HandleError("FTP component not connected");
            return;
        }
    }
    if (!CheckArgument(Cmd))
        return;
    if (!HighLevelActive)
        FRequestType = RqType;
    OkResponses.fill(0);
    std::copy(Ok.begin(), Ok.end(), OkResponses.begin());
    RequestDoneSent = false;
    SetStep(Await);
    QuitClosing = false;
    FErrorMessage.clear();
    StateChange(ftpWaitingResponse);
    SendCommand(Cmd);
}

void TCustomFtpCli::ExecStep(TFtpFct Fct, const std::string& Cmd, TFtpStep Await)
{
    LastStep = Fct;
    const TFtpStepInfo& info = FtpStepInfo(Fct);
    ExecAsync(info.Request, Cmd, info.Ok, Await);
}

void TCustomFtpCli::RunStep()
{
    switch (FStep) {
    case TFtpStep::Reply:
    case TFtpStep::QuitReply:
        NextExecAsync();
        break;
    case TFtpStep::GetOpening:
        Next1GetAsync();
        break;
    case TFtpStep::GetTransfer:
        Next2GetAsync();
        break;
    case TFtpStep::PutOpening:
        Next1PutAsync();
        break;
    case TFtpStep::PutTransfer:
        Next2PutAsync();
        break;
    case TFtpStep::Idle:
    case TFtpStep::Lookup:
    case TFtpStep::Greeting:
    case TFtpStep::PutConnecting:
        // No reply is due in this step: the request cannot trust what follows.
        HandleError(std::string("Program error: a reply in step ") + FtpStepName(FStep));
        break;
    }
}

void TCustomFtpCli::SetStep(TFtpStep Step)
{
    if (Step == FStep)
        return;
    FStep = Step;
    if (OnStepChange)
        OnStepChange(*this);
}

bool TCustomFtpCli::EndsRunningWait(int Code) const
{
    if (Code >= 200)
        return true;
    if (FState != ftpWaitingResponse)
        return false;
    switch (FStep) {
    case TFtpStep::Reply:
    case TFtpStep::QuitReply:
    case TFtpStep::GetTransfer:
    case TFtpStep::PutTransfer:
        return true; // judged as the request's final reply, whatever its code
    case TFtpStep::GetOpening:
        return !((Code >= 150 && Code <= 159) || Code == 125);
    case TFtpStep::PutOpening:
        return Code != 150 && Code != 125;
    default:
        return false;
    }
}

bool TCustomFtpCli::CountReply(const TFtpReplyCode& rc, bool EndsWait)
{
    // A preliminary reply (1xx) promises a final one still; lines without a code and
    // continuation lines belong to the reply that is coming. A line owed to an ended request
    // is final unless it is a 1xx; a line the running request takes as the end of its wait is
    // final whatever its code, or the next command would wait for a reply that never comes.
    const bool last = rc.HasCode && !rc.Continuation;
    const bool owed = OwedReplies > 0 && FState != ftpWaitingBanner;
    const bool final = last && (owed ? rc.Code < 100 || rc.Code >= 200 : EndsWait);
    if (final && RepliesDue > 0)
        --RepliesDue;
    if (!owed)
        return false;
    if (final)
        --OwedReplies;
    return true;
}

void TCustomFtpCli::TakeOwedReply()
{
    DisplayLastResponse();
    if (OwedReplies == 0 && CommandHeld) {
        CommandHeld = false;
        std::string cmd = std::move(HeldCommand);
        HeldCommand.clear();
        SendCommand(std::move(cmd));
    }
}

void TCustomFtpCli::ForgetOwedReplies()
{
    RepliesDue = 0;
    OwedReplies = 0;
    CommandHeld = false;
    HeldCommand.clear();
}

void TCustomFtpCli::NextExecAsync()
{
    DisplayLastResponse();
    const TFtpReplyCode rc = ReplyCode(FLastResponse);
    if (!rc.HasCode || rc.Continuation)
        return;
    FStatusCode = rc.Code;
    if (ReplyAccepted(OkResponses, rc.Code)) {
        FRequestResult = 0;
    } else {
        FRequestResult = FailureCode(rc.Code);
        if (FErrorMessage.empty())
            FErrorMessage = FLastResponse;
    }
    if (FPassive && rc.Code == 227)
        PasvReply = FLastResponse;
    if (FRequestResult == 0 && LastStep == ftpFctTypeSet)
        TypeAsked = TypeSent;
    else if (FRequestResult == 0 && LastStep == ftpFctQuote && rc.Code / 100 == 2)
        TypeAsked = QuotedType(FLocalFileName, TypeAsked);
    ExtractMoreResults();
    const bool quit = FStep == TFtpStep::QuitReply;
    SetStep(TFtpStep::Idle);
    if (quit)
        QuitDone();
    else
        TriggerRequestDone(uint16_t(FRequestResult));
}

void TCustomFtpCli::ExtractMoreResults()
{
    if (FRequestResult != 0)
        return;
    switch (LastStep) {
    case ftpFctSize: {
        int64_t code = 0;
        int64_t size = 0;
        ParseReplyNumber(ParseReplyNumber(FLastResponse.c_str(), code), size);
        FSizeResult = size;
        break;
    }
    case ftpFctCwd:
    case ftpFctMkd:
    case ftpFctPwd:
    case ftpFctCDup: {
        int64_t code = 0;
        ParseQuotedText(ParseReplyNumber(FLastResponse.c_str(), code), FDirResult);
        break;
    }
    default:
        break;
    }
}

void TCustomFtpCli::UserAsync()
{
    if (FUserName.empty()) {
        HandleError("UserName emtpy");
        return;
    }
    ExecStep(ftpFctUser, UserCommand(FUserName, FConnectionType == ftpProxy, FHostName, FPort));
}

void TCustomFtpCli::PassAsync()
{
    if (FPassWord.empty()) {
        HandleError("Password emtpy");
        return;
    }
    ExecStep(ftpFctPass, "PASS " + FPassWord);
}

void TCustomFtpCli::CwdAsync()
{
    if (FHostDirName.empty()) {
        HandleError("HostDirName emtpy");
        return;
    }
    ExecStep(ftpFctCwd, "CWD " + FHostDirName);
}

void TCustomFtpCli::CDupAsync() { ExecStep(ftpFctCDup, "CDUP"); }
void TCustomFtpCli::PwdAsync() { ExecStep(ftpFctPwd, "PWD"); }
void TCustomFtpCli::TypeSetAsync()
{
    TypeSent = TransferType;
    ExecStep(ftpFctTypeSet, std::string("TYPE ") + TransferType);
}

void TCustomFtpCli::TypeBinaryAsync()
{
    SetBinary(true);
    TypeSetAsync();
}

void TCustomFtpCli::TypeAsciiAsync()
{
    SetBinary(false);
    TypeSetAsync();
}

void TCustomFtpCli::SystAsync() { ExecStep(ftpFctSyst, "SYST"); }

void TCustomFtpCli::SizeAsync()
{
    FSizeResult = 0;
    ExecStep(ftpFctSize, "SIZE " + FHostFileName);
}

void TCustomFtpCli::MkdAsync() { ExecStep(ftpFctMkd, "MKD " + FHostFileName); }
void TCustomFtpCli::RmdAsync() { ExecStep(ftpFctRmd, "RMD " + FHostFileName); }
void TCustomFtpCli::DeleAsync() { ExecStep(ftpFctDele, "DELE " + FHostFileName); }
void TCustomFtpCli::RenFromAsync() { ExecStep(ftpFctRenFrom, "RNFR " + FHostFileName); }
void TCustomFtpCli::RenToAsync() { ExecStep(ftpFctRenTo, "RNTO " + FLocalFileName); }
void TCustomFtpCli::QuoteAsync() { ExecStep(ftpFctQuote, FLocalFileName); }
void TCustomFtpCli::AbortXferAsync() { ExecStep(ftpFctAbortXfer, "ABOR"); }

void TCustomFtpCli::QuitAsync()
{
    FreeLocalStream();
    if (!Connected() && FState != ftpDnsLookup && RequestDoneSent) {
        // No session to end (never opened, refused, or closed by the server): QUIT would only
        // wait for a reply that cannot come. The request is done at once.
        LastStep = ftpFctQuit;
        if (!HighLevelActive)
            FRequestType = ftpQuitAsync;
        FRequestResult = 0;
        FErrorMessage.clear();
        ControlOpen = false;
        ForgetOwedReplies();
        RequestDoneSent = false;
        SetStep(TFtpStep::Idle);
        TriggerRequestDone(0);
        return;
    }
    ExecStep(ftpFctQuit, "QUIT", TFtpStep::QuitReply);
}

void TCustomFtpCli::QuitDone()
{
    // Whatever the reply said, the session ends; the request completes through the closing.
    QuitClosing = true;
    if (ControlSocket->State() != TSockState::Closed)
        ControlSocket->Close();
    else
        TriggerRequestDone(uint16_t(FRequestResult));
}

void TCustomFtpCli::RestAsync()
{
    if (!HighLevelActive && !CheckReady())
        return;
    LastStep = ftpFctRest;
    if (FRequestType != ftpRestPutAsync && FRequestType != ftpRestartPutAsync &&
        !FOptions.Has(ftpNoAutoResumeAt))
        FResumeAt = LocalFileSize(FLocalFileName);
    if (FResumeAt <= 0) {
        // Nothing to restart from: the step is done without a command.
        if (!HighLevelActive)
            FRequestType = ftpRestAsync;
        RequestDoneSent = false;
        SetStep(TFtpStep::Idle);
        TriggerRequestDone(0);
        return;
    }
    ExecAsync(ftpRestAsync, "REST " + std::to_string(FResumeAt), FtpStepInfo(ftpFctRest).Ok);
}

// ---------------------------------------------------------------------------------------------
// High-level requests

void TCustomFtpCli::ConnectAsync() { HighLevelAsync(ftpConnectAsync, FtpSteps::Connect); }
void TCustomFtpCli::ReceiveAsync() { HighLevelAsync(ftpReceiveAsync, FtpSteps::Receive); }
void TCustomFtpCli::GetAsync() { HighLevelAsync(ftpGetAsync, FtpSteps::Get); }
void TCustomFtpCli::RestGetAsync() { HighLevelAsync(ftpRestGetAsync, FtpSteps::RestGet); }
void TCustomFtpCli::RestartGetAsync() { HighLevelAsync(ftpRestartGetAsync, FtpSteps::RestartGet); }
void TCustomFtpCli::PutAsync() { HighLevelAsync(ftpPutAsync, FtpSteps::Put); }
void TCustomFtpCli::RestPutAsync() { HighLevelAsync(ftpRestPutAsync, FtpSteps::RestPut); }
void TCustomFtpCli::RestartPutAsync() { HighLevelAsync(ftpRestartPutAsync, FtpSteps::RestartPut); }
void TCustomFtpCli::TransmitAsync() { HighLevelAsync(ftpTransmitAsync, FtpSteps::Transmit); }
void TCustomFtpCli::AppendAsync() { HighLevelAsync(ftpAppendAsync, FtpSteps::Append); }
void TCustomFtpCli::AppendFileAsync() { HighLevelAsync(ftpTransmitAsync, FtpSteps::AppendFile); }
void TCustomFtpCli::DirAsync() { HighLevelAsync(ftpDirAsync, FtpSteps::Dir); }
void TCustomFtpCli::DirectoryAsync() { HighLevelAsync(ftpDirectoryAsync, FtpSteps::Directory); }
void TCustomFtpCli::LsAsync() { HighLevelAsync(ftpLsAsync, FtpSteps::Ls); }
void TCustomFtpCli::ListAsync() { HighLevelAsync(ftpListAsync, FtpSteps::List); }
void TCustomFtpCli::SystemAsync() { HighLevelAsync(ftpSystemAsync, FtpSteps::System); }
void TCustomFtpCli::MkdirAsync() { HighLevelAsync(ftpMkdirAsync, FtpSteps::Mkdir); }
void TCustomFtpCli::RmdirAsync() { HighLevelAsync(ftpRmdirAsync, FtpSteps::Rmdir); }
void TCustomFtpCli::DeleteAsync() { HighLevelAsync(ftpDeleteAsync, FtpSteps::Delete); }
void TCustomFtpCli::DoQuoteAsync() { HighLevelAsync(ftpDoQuoteAsync, FtpSteps::DoQuote); }
void TCustomFtpCli::RenameAsync() { HighLevelAsync(ftpRenameAsync, FtpSteps::Rename); }
void TCustomFtpCli::RenAsync() { HighLevelAsync(ftpRenAsync, FtpSteps::Ren); }
void TCustomFtpCli::FileSizeAsync() { HighLevelAsync(ftpSizeAsync, FtpSteps::FileSize); }

bool TCustomFtpCli::StepArgumentsSafe(TFtpFctSet Steps)
{
    for (TFtpFct f : FtpWalkOrder) {
        if (!Steps.Has(f))
            continue;
        bool safe = true;
        switch (FtpStepInfo(f).Argument) {
        case TFtpArgument::UserName:
            safe = ArgumentIsSafe(FUserName) &&
                   (FConnectionType != ftpProxy || (ArgumentIsSafe(FHostName) && ArgumentIsSafe(FPort)));
            break;
        case TFtpArgument::PassWord:
            safe = ArgumentIsSafe(FPassWord);
            break;
        case TFtpArgument::HostDirName:
            safe = ArgumentIsSafe(FHostDirName);
            break;
        case TFtpArgument::HostFileName:
            safe = ArgumentIsSafe(FHostFileName);
            break;
        case TFtpArgument::LocalFileName:
            safe = ArgumentIsSafe(FLocalFileName);
            break;
        case TFtpArgument::None:
            break;
        }
        if (!safe) {
            HandleError(UnsafeArgumentText);
            return false;
        }
    }
    return true;
}

void TCustomFtpCli::HighLevelAsync(TFtpRequest RqType, TFtpFctSet Steps)
{
    if (ControlOpen && Steps.Has(ftpFctOpen)) {
        HandleError("FTP component already connected");
        return;
    }
    if (!CheckReady() || !StepArgumentsSafe(Steps))
        return;
    SavedResponse = FLastResponse;
    SavedStatusCode = -1;
    FRequestType = RqType;
    FRequestResult = 0;
    StepSet = Steps;
    LastStep = ftpFctNone;
    HighLevelResult = 0;
    HighLevelActive = true;
    FLastResponse.clear();
    FErrorMessage.clear();
    WalkOn = false;
    const bool outer = CallerWalk;
    CallerWalk = true;
    try {
        DoHighLevelAsync();
    } catch (...) {
        CallerWalk = outer;
        throw;
    }
    CallerWalk = outer;
}

void TCustomFtpCli::DoHighLevelAsync()
{
    if (FState == ftpAbort) {
        StepSet = {};
        HighLevelResult = 426;
        FErrorMessage = "426 Operation aborted.";
    }
    WalkOn = true;
    ExtractMoreResults();
    for (;;) {
        const TFtpFct f = TakeNextStep(StepSet);
        if (f == ftpFctNone) {
            StepSet = {};
            WalkOn = false;
            RequestDoneSent = false;
            TriggerRequestDone(uint16_t(HighLevelResult));
            return;
        }
        // PASS only when USER asked for it.
        if (f == ftpFctPass && LastStep == ftpFctUser && FStatusCode != 331)
            continue;
        if (f == ftpFctCwd && FHostDirName.empty())
            continue;
        // A download resumes only where the server agreed to restart.
        if (f == ftpFctGet && !(LastStep == ftpFctRest && FResumeAt >= 0 && FStatusCode == 350))
            FResumeAt = 0;
        if (f == ftpFctQuit) {
            SavedResponse = FLastResponse;
            SavedStatusCode = FStatusCode;
        }
        LastStep = f;
        StartStep(f);
        return;
    }
}

void TCustomFtpCli::StartStep(TFtpFct Fct)
{
    using Op = void (TCustomFtpCli::*)();
    Op op = nullptr;
    switch (Fct) {
    case ftpFctOpen: op = &TCustomFtpCli::OpenAsync; break;
    case ftpFctUser: op = &TCustomFtpCli::UserAsync; break;
    case ftpFctPass: op = &TCustomFtpCli::PassAsync; break;
    case ftpFctCwd: op = &TCustomFtpCli::CwdAsync; break;
    case ftpFctCDup: op = &TCustomFtpCli::CDupAsync; break;
    case ftpFctTypeSet: op = &TCustomFtpCli::TypeSetAsync; break;
    case ftpFctPort: op = &TCustomFtpCli::PortAsync; break;
    case ftpFctRest: op = &TCustomFtpCli::RestAsync; break;
    case ftpFctGet: op = &TCustomFtpCli::ExecGetAsync; break;
    case ftpFctPut: op = &TCustomFtpCli::ExecPutAsync; break;
    case ftpFctAppend: op = &TCustomFtpCli::ExecAppendAsync; break;
    case ftpFctDir: op = &TCustomFtpCli::ExecDirAsync; break;
    case ftpFctLs: op = &TCustomFtpCli::ExecLsAsync; break;
    case ftpFctSyst: op = &TCustomFtpCli::SystAsync; break;
    case ftpFctMkd: op = &TCustomFtpCli::MkdAsync; break;
    case ftpFctRmd: op = &TCustomFtpCli::RmdAsync; break;
    case ftpFctRenFrom: op = &TCustomFtpCli::RenFromAsync; break;
    case ftpFctRenTo: op = &TCustomFtpCli::RenToAsync; break;
    case ftpFctSize: op = &TCustomFtpCli::SizeAsync; break;
    case ftpFctDele: op = &TCustomFtpCli::DeleAsync; break;
    case ftpFctPwd: op = &TCustomFtpCli::PwdAsync; break;
    case ftpFctAbortXfer: op = &TCustomFtpCli::AbortXferAsync; break;
    case ftpFctQuote: op = &TCustomFtpCli::QuoteAsync; break;
    case ftpFctQuit: op = &TCustomFtpCli::QuitAsync; break;
    case ftpFctNone: return;
    }
    // A step refused (or failing to start) while the request runs on socket events ends the
    // request with the refusal; inside the caller's own call the refusal goes to the caller.
    StepRefused = false;
    std::string failure;
    try {
        (this->*op)();
        if (!StepRefused)
            return;
        failure = LastRefusal;
    } catch (const std::exception& E) {
        if (CallerWalk) {
            StepRefused = false;
            HighLevelActive = false;
            WalkOn = false;
            throw;
        }
        failure = E.what();
    }
    StepRefused = false;
    if (CallerWalk) {
        HighLevelActive = false;
        WalkOn = false;
        return;
    }
    // The step never started: the request is still running, so it can still be ended.
    RequestDoneSent = false;
    FailRunningRequest(500, failure);
}

// ---------------------------------------------------------------------------------------------
// Completion and abort

void TCustomFtpCli::TriggerRequestDone(uint16_t Error)
{
    if (RequestDoneSent)
        return;
    RequestDoneSent = true;
    if (Error == 0 && WalkOn) {
        // A passive upload holds ftpWaitingResponse from the PASV reply until STOR or APPE
        // goes out (after the data connection is made), so that a waiting caller does not
        // take the pause for the end of the request. Only once PASV and REST are done: the
        // steps before them (log-in, CWD, TYPE) and REST itself need a ready state to start.
        const bool passiveUploadPending =
            FPassive && (StepSet.Has(ftpFctPut) || StepSet.Has(ftpFctAppend)) &&
            !StepSet.Has(ftpFctPort) && !StepSet.Has(ftpFctRest);
        if (FState != ftpAbort && !passiveUploadPending)
            StateChange(ftpInternalReady);
        DoHighLevelAsync();
        return;
    }
    // A request that ends while the server still owes it a reply: that reply is read before
    // the next command goes out.
    OwedReplies = RepliesDue;
    SetStep(TFtpStep::Idle);
    // A failure found on this side (data connection, local file, lost connection) never
    // leaves the server's last success code behind it; the reason is in ErrorMessage. A
    // refused reply keeps its own code, whatever it is.
    if (Error != 0 && FStatusCode < 400 && FStatusCode != Error)
        FStatusCode = Error >= 400 && Error < 600 ? Error : 426;
    // The end of the request. A data connection still open when the request failed is reset,
    // so that the server never takes a cut-off upload for a complete file.
    if (Error != 0)
        ResetDataSocket();
    else if (DataSocketOpen())
        CloseDataSocket();
    FreeLocalStream();
    if (HighLevelActive && SavedStatusCode >= 0) {
        FLastResponse = SavedResponse;
        FStatusCode = SavedStatusCode;
    }
    HighLevelActive = false;
    WalkOn = false;
    StateChange(ftpReady);
    WindowHandle->Post(WM_FTPREQUESTDONE, Error);
}

void TCustomFtpCli::WMFtpRequestDone(uint16_t Error)
{
    if (OnRequestDone)
        OnRequestDone(*this, FRequestType, Error);
}

void TCustomFtpCli::AbortAsync()
{
    const TFtpState old = FState;
    const bool running = !RequestDoneSent;
    const bool transferring = running && (FStep == TFtpStep::GetOpening || FStep == TFtpStep::GetTransfer ||
                                          FStep == TFtpStep::PutOpening || FStep == TFtpStep::PutTransfer);
    StateChange(ftpAbort);
    FreeLocalStream();
    if (running) {
        if (FRequestResult == 0)
            FRequestResult = 426;
        FErrorMessage = "426 Operation aborted.";
    }
    if (old == ftpDnsLookup)
        ControlSocket->CancelLookup();
    // The data connection goes first and hard, so that the server never takes a cut-off
    // upload for a complete one.
    DataBind.SessionClosed = TDataRole::None;
    ResetDataSocket();
    // The server is told to stop the transfer, but not waited for: a server that reads the
    // next command only once a transfer is over would answer when the last byte has gone.
    if (transferring && ControlOpen && ControlSocket->State() == TSockState::Connected) {
        ForgetOwedReplies(); // nothing is read on this connection any more
        SendCommand("ABOR");
    }
    if (ControlSocket->State() != TSockState::Closed)
        ControlSocket->Close(); // reports the closing, which completes the request
    if (!RequestDoneSent)
        TriggerRequestDone(uint16_t(FRequestResult));
    FreeLocalStream();
    ControlOpen = false;
    ForgetOwedReplies();
    SetStep(TFtpStep::Idle);
    StateChange(ftpReady);
}

// ---------------------------------------------------------------------------------------------
// Data connections

uint32_t TCustomFtpCli::ControlPeer() const
{
    return ControlSocket ? ControlSocket->PeerAddress() : 0;
}

bool TCustomFtpCli::DataSocketOpen() const
{
    return (DataSocket && DataSocket->State() != TSockState::Closed) ||
           (DataListener && DataListener->State() != TSockState::Closed);
}

void TCustomFtpCli::CloseDataSocket()
{
    if (DataListener && DataListener->State() != TSockState::Closed)
        DataListener->Close();
    if (DataSocket && DataSocket->State() != TSockState::Closed)
        DataSocket->Close();
}

void TCustomFtpCli::ResetDataSocket()
{
    if (DataListener && DataListener->State() != TSockState::Closed)
        DataListener->Close();
    if (DataSocket && DataSocket->State() != TSockState::Closed)
        DataSocket->Reset();
}

void TCustomFtpCli::FreeLocalStream()
{
    UploadFile.reset();
    DownloadFile.reset(); // uncommitted: the temporary file goes, the target stays
}

TFtpStream* TCustomFtpCli::Stream() const
{
    if (CallerStream)
        return CallerStreamPtr;
    if (DownloadFile)
        return DownloadFile.get();
    return UploadFile.get();
}

void TCustomFtpCli::FailTransfer(const std::string& Note)
{
    TriggerDisplay("! " + Note);
    LocalTransferFailure(Note);
    // Reset, not closed: a cut-off upload must never look complete to the server, and a
    // server blocked on a download's window we no longer open would wait for it long.
    ResetDataSocket();
}

void TCustomFtpCli::LocalTransferFailure(const std::string& Note)
{
    if (LocalFailure != 0)
        return;
    LocalFailure = 426;
    LocalFailureText = "426 " + Note;
}

int TCustomFtpCli::TransferResult()
{
    int result = LocalFailure != 0 ? LocalFailure : DataCloseError;
    if (result != 0 && FErrorMessage.empty())
        FErrorMessage = LocalFailure != 0
                            ? LocalFailureText
                            : "Data connection error #" + std::to_string(DataCloseError);
    return result;
}

void TCustomFtpCli::PortAsync()
{
    if (!CheckReady())
        return;
    if (!ControlOpen) {
        HandleError("FTP component not connected");
        return;
    }
    DataBind = {};
    CloseDataSocket();
    uint32_t listenAddress = 0;
    uint16_t port = 0;
    if (!FPassive) {
        // Listen where the control connection is, never on every interface.
        listenAddress = ControlPeer() == Loopback ? Loopback : ControlSocket->LocalAddress();
        DataListener = Platform.CreateSocket(*this);
        DataListener->SetLinger(true, 10);
        port = DataListener->Listen(listenAddress);
    }
    const std::string cmd = FPassive ? std::string("PASV") : PortCommand(listenAddress, port);
    FByteCount = 0;
    ExecStep(ftpFctPort, cmd);
}

std::unique_ptr<FtpSocket> TCustomFtpCli::AcceptDataConnection()
{
    // Only the server may connect: a connection from any other address is cut at once.
    for (int i = 0; i < 8; ++i) {
        uint32_t peer = 0;
        std::unique_ptr<FtpSocket> conn = DataListener->Accept(peer);
        if (!conn)
            return nullptr;
        if (peer == ControlPeer())
            return conn;
        conn->Reset();
    }
    return nullptr;
}

bool TCustomFtpCli::StartPassiveConnection(TDataRole Role)
{
    try {
        const auto port = PassivePort(PasvReply);
        if (!port)
            throw FtpException("No port in the passive reply");
        const auto local = ParseIPv4(FLocalAddr);
        if (!local)
            throw SocketError("Invalid local address \"" + FLocalAddr + "\"");
        DataSocket = Platform.CreateSocket(*this);
        DataSocket->SetLinger(false, 0);
        DataBind.SessionConnected = Role;
        // The data connection goes to the control connection's server, whatever the reply
        // names.
        DataSocket->Connect(ControlPeer(), *port, *local);
        return true;
    } catch (const std::exception& E) {
        const int code = Role == TDataRole::Get ? 550 : 426;
        FailRequest(code, std::to_string(code) + " " + ExceptionClassName(E) + ": " + E.what(), TFailNote::ShownResponse);
        return false;
    }
}

bool TCustomFtpCli::Progress()
{
    bool Abort = false;
    if (OnProgress)
        OnProgress(*this, FByteCount + FResumeAt, Abort);
    if (Abort)
        FailTransfer("Abort requested");
    return !Abort;
}

void TCustomFtpCli::TransfertStats()
{
    StopTime = Platform.TickMs();
    TriggerDisplay("! " + TransferStatsText(FByteCount, StopTime - StartTime));
}

// ---- Downloads

void TCustomFtpCli::ExecGetAsync() { DoGetAsync(ftpGetAsync); }
void TCustomFtpCli::ExecDirAsync() { DoGetAsync(ftpDirAsync); }
void TCustomFtpCli::ExecLsAsync() { DoGetAsync(ftpLsAsync); }

void TCustomFtpCli::DoGetAsync(TFtpRequest RqType)
{
    const std::string word = RqType == ftpDirAsync ? "LIST" : RqType == ftpLsAsync ? "NLST" : "RETR";
    if (!ControlOpen) {
        HandleError(word + ": not connected");
        return;
    }
    if (FLocalFileName.empty() && !FDisplayFileFlag && !CallerStream) {
        HandleError("LocalFileName empty");
        return;
    }
    if ((!HighLevelActive && !CheckReady()) || !CheckArgument(FHostFileName))
        return;
    if (!HighLevelActive)
        FRequestType = RqType;
    DataCommand = word;
    AnnouncedBytes = -1;
    ServerDone = false;
    GetDataClosed = false;
    RequestDoneSent = false;
    FByteCount = 0;
    DataCloseError = 0;
    LocalFailure = 0;
    ++TransferSerial;
    DataBind.SessionAvailable = TDataRole::Get;
    if (!FDisplayFileFlag) {
        FreeLocalStream();
        bool opened;
        if (CallerStream)
            opened = FResumeAt <= 0 || CallerStreamPtr->Seek(FResumeAt);
        else
            opened = (DownloadFile = TFtpDownloadFile::Create(FLocalFileName, FResumeAt)) != nullptr;
        if (!opened) {
            // No reply of the server's tells of this: show it, as an upload shows its own.
            FailRequest(550, "Unable to open local file " + FLocalFileName, TFailNote::ShownResponse);
            return;
        }
    }
    if (FPassive && !StartPassiveConnection(TDataRole::Get))
        return;
    StateChange(ftpWaitingResponse);
    SetStep(TFtpStep::GetOpening);
    SendCommand(FHostFileName.empty() ? DataCommand : DataCommand + " " + FHostFileName);
    TakeEarlyConnection();
}

void TCustomFtpCli::TakeEarlyConnection()
{
    // Some servers connect as soon as PORT is answered, before the transfer command has
    // bound the accept handler: that connection waits on the listener; take it now.
    if (DataListener && DataListener->State() == TSockState::Listening)
        SocketAcceptable(*DataListener, 0);
}

void TCustomFtpCli::DataSocketGetSessionAvailable()
{
    if (!AdoptDataConnection())
        return;
    DataBind.SessionClosed = TDataRole::Get;
    DataBind.DataAvailable = TDataRole::Get;
    DataBind.DataSent = TDataRole::None;
    StartTime = Platform.TickMs();
}

void TCustomFtpCli::DataSocketGetSessionConnected(int Error)
{
    DataBind.SessionClosed = TDataRole::Get;
    DataBind.DataAvailable = TDataRole::Get;
    DataBind.DataSent = TDataRole::None;
    StartTime = Platform.TickMs();
    if (Error != 0)
        DataConnectionFailed(Error);
}

void TCustomFtpCli::DataSocketGetDataAvailable()
{
    if (!Progress() || !DataSocket)
        return;
    char* buffer = SendBuffer.get();
    for (int i = 0; i < FtpChunksPerEvent; ++i) {
        const long n = DataSocket->Receive(buffer, FtpDataChunk);
        if (n == 0)
            return; // the end: its closing is reported next
        if (n < 0) {
            const int err = DataSocket->LastError();
            if (DataSocket->State() == TSockState::Connected && err != WSAEWOULDBLOCK) {
                FailTransfer("Data: Receive error " + std::to_string(err));
            }
            return;
        }
        if (LocalFailure != 0)
            continue; // the transfer has failed: read on to the end, keep nothing
        FByteCount += n;
        if (TFtpStream* stream = Stream()) {
            if (!stream->Write(buffer, size_t(n))) {
                FailTransfer("Error writing local file");
                return;
            }
        }
        if (FDisplayFileFlag)
            DisplayFileChunk(buffer, size_t(n));
        if (size_t(n) < FtpDataChunk)
            return; // drained: the next readiness brings more
    }
}

void TCustomFtpCli::DisplayFileChunk(const char* data, size_t length)
{
    if (FDisplayFileMode == ftpBinary) {
        TriggerDisplayFile(std::string(data, length));
        return;
    }
    auto isEnd = [](char c) { return c == '\r' || c == '\n'; };
    size_t i = 0;
    if (length > 0 && isEnd(data[0]))
        TriggerDisplayFile(std::string());
    while (i < length) {
        while (i < length && isEnd(data[i]))
            ++i;
        if (i >= length)
            break;
        const size_t start = i;
        while (i < length && !isEnd(data[i]))
            ++i;
        TriggerDisplayFile(std::string(data + start, i - start));
    }
}

void TCustomFtpCli::Next1GetAsync()
{
    DisplayLastResponse();
    const int code = FStatusCode;
    if ((code >= 150 && code <= 159) || code == 125) {
        // A binary download whose size the server names must arrive whole; in ASCII the
        // server's line ends may change the count on the way. Binary only when this session
        // asked for it: without TYPE the server's default (often ASCII) applies.
        if (DataCommand == "RETR" && TypeAsked == 'I')
            AnnouncedBytes = AnnouncedByteCount(FLastResponse);
        SetStep(TFtpStep::GetTransfer);
        return;
    }
    FirstReplyRefused(code);
}

void TCustomFtpCli::FirstReplyRefused(int Code)
{
    SetStep(TFtpStep::Idle);
    FResumeAt = 0;
    FailRequest(FailureCode(Code), FLastResponse);
}

void TCustomFtpCli::FinalReplyRefused(int Code, const char* Note)
{
    TriggerDisplay(Note);
    if (LocalFailure != 0 && FErrorMessage.empty()) {
        // Our side failed first; the refusal is the server's answer to that.
        FErrorMessage = LocalFailureText;
        TriggerDisplay("! " + FErrorMessage);
    }
    FailRequest(FailureCode(Code), FLastResponse);
}

void TCustomFtpCli::DataConnectionFailed(int Error)
{
    FailRequest(550, "Unable to establish data connection, error #" + std::to_string(Error), TFailNote::ShownResponse);
}

bool TCustomFtpCli::AdoptDataConnection()
{
    std::unique_ptr<FtpSocket> conn = AcceptDataConnection();
    if (!conn)
        return false;
    DataListener->Close();
    DataSocket = std::move(conn);
    return true;
}

void TCustomFtpCli::Next2GetAsync()
{
    DisplayLastResponse();
    const int code = FStatusCode;
    if (code == 125 || code == 226 || code == 250) {
        ServerDone = true;
        Next3GetAsync();
        return;
    }
    FinalReplyRefused(code, "! RETR/LIST/NLST Failed");
}

void TCustomFtpCli::DataSocketGetSessionClosed(int Error)
{
    // The file is complete on disk now; it replaces the target only if the request succeeds.
    if (DownloadFile && !DownloadFile->Finish())
        LocalTransferFailure("Error writing local file");
    GetDataClosed = true;
    DataCloseError = uint16_t(Error);
    Next3GetAsync();
}

void TCustomFtpCli::Next3GetAsync()
{
    if (!ServerDone || !GetDataClosed || RequestDoneSent)
        return;
    const int64_t resumedAt = FResumeAt;
    FResumeAt = 0;
    int result = TransferResult();
    // A count the server named and a different one received: the download is cut off (or
    // overlong) whatever the final reply says. A resumed download may name the whole size.
    if (result == 0 && AnnouncedBytes >= 0 && FByteCount != AnnouncedBytes &&
        FByteCount + resumedAt != AnnouncedBytes) {
        result = 426;
        if (FErrorMessage.empty())
            FErrorMessage = "426 Transfer ended after " + std::to_string(FByteCount) + " of " +
                            std::to_string(AnnouncedBytes) + " bytes";
    }
    if (result == 0 && DownloadFile && !DownloadFile->Commit()) {
        result = 550;
        if (FErrorMessage.empty())
            FErrorMessage = "550 Unable to replace local file " + FLocalFileName;
    }
    DownloadFile.reset();
    TransferDone(result);
}

void TCustomFtpCli::TransferDone(int Result)
{
    // The last line shown tells how it went: the statistics only for a transfer done on both
    // sides, else the reason it failed.
    if (Result == 0)
        TransfertStats();
    else
        TriggerDisplay("! " + FErrorMessage);
    FRequestResult = Result;
    TriggerRequestDone(uint16_t(Result));
}

// ---- Uploads

void TCustomFtpCli::ExecPutAsync()
{
    AppendMode = false;
    DoPutAppendAsync();
}

void TCustomFtpCli::ExecAppendAsync()
{
    AppendMode = true;
    DoPutAppendAsync();
}

void TCustomFtpCli::DoPutAppendAsync()
{
    if (!ControlOpen) {
        HandleError("STOR/APPE: not connected");
        return;
    }
    if (!CallerStream && FLocalFileName.empty()) {
        HandleError("LocalFileName empty");
        return;
    }
    if ((!HighLevelActive && !CheckReady()) || !CheckArgument(FHostFileName))
        return;
    // An upload names itself once it starts, also inside a high-level request (which then
    // reports ftpPutAsync or ftpAppendAsync: TransmitAsync, RestPutAsync, AppendFileAsync).
    FRequestType = AppendMode ? ftpAppendAsync : ftpPutAsync;
    ServerDone = false;
    PutDataClosed = false;
    RequestDoneSent = false;
    PutConnectionOpen = false;
    StoreReplySeen = false;
    StartTime = 0;
    FByteCount = 0;
    DataCloseError = 0;
    LocalFailure = 0;
    ++TransferSerial;
    bool bCancel = false;
    TriggerReadyToTransmit(bCancel);
    if (bCancel) {
        FailRequest(426, "426 Transmit cancelled by application", TFailNote::Shown);
        return;
    }
    DataBind.SessionAvailable = TDataRole::Put;
    FreeLocalStream();
    bool opened = true;
    if (!CallerStream)
        opened = (UploadFile = TFtpFileReader::Open(FLocalFileName, ShareFlags)) != nullptr;
    EndOfFile = false;
    if (opened && FResumeAt > 0)
        opened = Stream()->Seek(FResumeAt);
    if (!opened) {
        FailRequest(426, "426 Unable to open local file " + FLocalFileName, TFailNote::Shown);
        return;
    }
    if (FPassive) {
        // No reply is due until STOR or APPE goes out: a line now must not be taken for the
        // PASV or REST reply again, which would end the upload as done before it began.
        SetStep(TFtpStep::PutConnecting);
        StartPassiveConnection(TDataRole::Put); // STOR or APPE goes out once it is made
        return;
    }
    StateChange(ftpWaitingResponse);
    SetStep(TFtpStep::PutOpening);
    SendCommand((AppendMode ? "APPE " : "STOR ") + FHostFileName);
    TakeEarlyConnection();
}

void TCustomFtpCli::DataSocketPutSessionAvailable()
{
    if (!AdoptDataConnection())
        return;
    DataBind.SessionClosed = TDataRole::Put;
    DataBind.DataAvailable = TDataRole::Put;
    DataBind.DataSent = TDataRole::Put;
    if (DataSocket->SendBufferSize() < 0) {
        HandleError("winsock.getsockopt(SO_SNDBUF) failed");
        return;
    }
    DataSocket->SetLinger(false, 10);
    PutConnectionOpen = true;
    if (StoreReplySeen && StartTime == 0)
        WindowHandle->Post(WM_FTPSENDDATA, TransferSerial);
}

void TCustomFtpCli::DataSocketPutSessionConnected(int Error)
{
    DataBind.SessionClosed = TDataRole::Put;
    DataBind.DataAvailable = TDataRole::None;
    DataBind.DataSent = TDataRole::None;
    PutConnectionOpen = true;
    StartTime = Platform.TickMs();
    if (Error != 0) {
        DataConnectionFailed(Error);
        return;
    }
    StateChange(ftpWaitingResponse);
    SetStep(TFtpStep::PutOpening);
    SendCommand((AppendMode ? "APPE " : "STOR ") + FHostFileName);
}

void TCustomFtpCli::Next1PutAsync()
{
    DisplayLastResponse();
    const int code = FStatusCode;
    if (code == 150 || code == 125) {
        StoreReplySeen = true;
        SetStep(TFtpStep::PutTransfer);
        if (FPassive) {
            DataBind.DataSent = TDataRole::Put;
            DataSocketPutDataSent(0);
        } else if (PutConnectionOpen && StartTime == 0) {
            WindowHandle->Post(WM_FTPSENDDATA, TransferSerial);
        }
        return;
    }
    FirstReplyRefused(code);
}

void TCustomFtpCli::WMFtpSendData()
{
    if (StartTime == 0)
        StartTime = Platform.TickMs();
    DataSocketPutDataSent(0);
}

void TCustomFtpCli::DataSocketPutDataSent(int Error)
{
    if (!Stream() || !Progress() || !Stream())
        return;
    if (Error != 0) {
        UploadSendFailed(Error);
        return;
    }
    if (EndOfFile || !StoreReplySeen || !PutConnectionOpen || !DataSocket)
        return;
    char* buffer = SendBuffer.get();
    for (int i = 0; i < FtpChunksPerEvent; ++i) {
        if (i > 0 && (!Progress() || !Stream()))
            return;
        const long n = Stream()->Read(buffer, FtpDataChunk);
        if (n > 0) {
            FByteCount += n;
            // SocketSent brings the next round; go on now only while the system keeps up. A
            // send the system refused has not queued anything: the upload has failed.
            if (!DataSocket->Send(buffer, size_t(n))) {
                if (DataSocket->LastError() != WSAEWOULDBLOCK)
                    UploadSendFailed(DataSocket->LastError());
                return;
            }
            if (size_t(n) < FtpDataChunk)
                return;
            continue;
        }
        if (n == 0) {
            // The end of the file: only our sending side ends. Bytes in the socket buffers
            // are not yet the server's; its side of the close tells whether it took them all
            // (a server that closes with bytes unread resets the connection).
            EndOfFile = true;
            DataSocket->ShutdownSend();
            return;
        }
        FailTransfer("Error reading file");
        return;
    }
}

void TCustomFtpCli::UploadSendFailed(int Error)
{
    FailTransfer("Error #" + std::to_string(Error) + " sending data");
}

void TCustomFtpCli::DataSocketPutDataAvailable()
{
    char drop[2048];
    DataSocket->Receive(drop, sizeof drop);
}

void TCustomFtpCli::Next2PutAsync()
{
    DisplayLastResponse();
    const int code = FStatusCode;
    if (code == 226 || code == 250) {
        ServerDone = true;
        Next3PutAsync();
        return;
    }
    FinalReplyRefused(code, "! STOR Failed");
}

void TCustomFtpCli::DataSocketPutSessionClosed(int Error)
{
    // Closed before the whole file went out: whatever the server says, the copy is cut off.
    if (!EndOfFile && !RequestDoneSent)
        LocalTransferFailure("Data connection closed before the end of the file");
    else if (Error != 0 && !RequestDoneSent)
        LocalTransferFailure("Data connection reset before the server took the whole file");
    FreeLocalStream();
    PutDataClosed = true;
    DataCloseError = uint16_t(Error);
    Next3PutAsync();
}

void TCustomFtpCli::Next3PutAsync()
{
    if (!ServerDone || !PutDataClosed || RequestDoneSent)
        return;
    FResumeAt = 0;
    TransferDone(TransferResult());
}

} // namespace qorm::ftp
