// The FTP client engine: one control connection that carries commands and replies, one data
// connection per transfer, and the request machine that runs single commands and the step
// lists of the high-level requests on socket events. Everything runs on the thread that owns
// the engine; completion of a request is posted to the engine's hidden window, so
// OnRequestDone never runs inside a socket event.
#pragma once

#include "term/ftp/FtpLocalFile.h"
#include "term/ftp/FtpReply.h"
#include "term/ftp/FtpSteps.h"
#include "term/ftp/FtpTransport.h"
#include "term/ftp/FtpTypes.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace qorm::ftp {

class TCustomFtpCli;

using TFtpDisplay = std::function<void(TCustomFtpCli& Sender, std::string& Msg)>;
using TFtpCommand = std::function<void(TCustomFtpCli& Sender, std::string& Cmd)>;
using TNotifyEvent = std::function<void(TCustomFtpCli& Sender)>;
using TFtpProgress = std::function<void(TCustomFtpCli& Sender, int64_t Count, bool& Abort)>;
using TSessionConnected = std::function<void(TCustomFtpCli& Sender, uint16_t Error)>;
using TSessionClosed = std::function<void(TCustomFtpCli& Sender, uint16_t Error)>;
using TFtpRequestDone =
    std::function<void(TCustomFtpCli& Sender, TFtpRequest RqType, uint16_t Error)>;
using TFtpReadyToTransmit = std::function<void(TCustomFtpCli& Sender, bool& bCancel)>;
using TBgExceptionEvent =
    std::function<void(TCustomFtpCli& Sender, const std::exception& E, bool& CanClose)>;

// Messages of the hidden window.
inline constexpr uint32_t WM_FTPREQUESTDONE = 0x401;
inline constexpr uint32_t WM_FTPSENDDATA = 0x402;

// Default of the anonymous password setting: e-mail form, 15 characters, a reserved domain.
inline constexpr const char* DefaultAnonymousPassword = "ftp@example.com";

// Bytes moved per data-connection event at most, in chunks of this size: large enough that a
// transfer is not bound by the event loop, small enough that the program stays responsive.
inline constexpr size_t FtpDataChunk = 256 * 1024;
inline constexpr int FtpChunksPerEvent = 16;

class TCustomFtpCli : protected FtpSocketEvents {
public:
    explicit TCustomFtpCli(FtpPlatform& platform);
    ~TCustomFtpCli() override;
    TCustomFtpCli(const TCustomFtpCli&) = delete;
    TCustomFtpCli& operator=(const TCustomFtpCli&) = delete;

    // ---- Settings
    const std::string& HostName() const { return FHostName; }
    void SetHostName(std::string v) { FHostName = std::move(v); }
    const std::string& Port() const { return FPort; }
    void SetPort(std::string v) { FPort = std::move(v); }
    const std::string& LocalAddr() const { return FLocalAddr; }
    void SetLocalAddr(std::string v) { FLocalAddr = std::move(v); }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(std::string v) { FUserName = std::move(v); }
    const std::string& PassWord() const { return FPassWord; }
    void SetPassWord(std::string v) { FPassWord = std::move(v); }
    const std::string& HostDirName() const { return FHostDirName; }
    void SetHostDirName(std::string v) { FHostDirName = std::move(v); }
    const std::string& HostFileName() const { return FHostFileName; }
    void SetHostFileName(std::string v) { FHostFileName = std::move(v); }
    const std::string& LocalFileName() const { return FLocalFileName; }
    // A non-empty name makes the engine use its own file again instead of a caller's stream.
    void SetLocalFileName(std::string v);
    bool DisplayFileFlag() const { return FDisplayFileFlag; }
    void SetDisplayFileFlag(bool v) { FDisplayFileFlag = v; }
    bool Binary() const { return TransferType == 'I'; }
    void SetBinary(bool v) { TransferType = v ? 'I' : 'A'; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    TFtpShareMode ShareMode() const;
    void SetShareMode(TFtpShareMode v);
    TFtpOptions Options() const { return FOptions; }
    void SetOptions(TFtpOptions v) { FOptions = v; }
    TFtpConnectionType ConnectionType() const { return FConnectionType; }
    void SetConnectionType(TFtpConnectionType v);
    const std::string& ProxyServer() const { return FProxyServer; }
    void SetProxyServer(std::string v) { FProxyServer = std::move(v); }
    // SOCKS settings are kept for both connections; the socket layer has no SOCKS client, so
    // opening with a SOCKS connection type is refused.
    const std::string& SocksServer() const { return FSocksServer; }
    void SetSocksServer(std::string v) { FSocksServer = std::move(v); }
    const std::string& SocksPort() const { return FSocksPort; }
    void SetSocksPort(std::string v) { FSocksPort = std::move(v); }
    const std::string& SocksUserCode() const { return FSocksUserCode; }
    void SetSocksUserCode(std::string v) { FSocksUserCode = std::move(v); }
    const std::string& SocksPassword() const { return FSocksPassword; }
    void SetSocksPassword(std::string v) { FSocksPassword = std::move(v); }
    bool Connected() const;
    // A caller-owned stream used instead of LocalFileName; null returns to the file.
    TFtpStream* LocalStream() const { return CallerStream ? CallerStreamPtr : nullptr; }
    void SetLocalStream(TFtpStream* stream);
    TFtpDisplayFileMode DisplayFileMode() const { return FDisplayFileMode; }
    void SetDisplayFileMode(int v);
    bool Passive() const { return FPassive; }
    void SetPassive(bool v);

    // ---- Results
    TFtpState State() const { return FState; }
    int StatusCode() const { return FStatusCode; }
    int RequestResult() const { return FRequestResult; }
    const std::string& LastResponse() const { return FLastResponse; }
    TFtpRequest RequestType() const { return FRequestType; }
    // Where the request machine stands now (FtpStepName gives its name for a log).
    TFtpStep Step() const { return FStep; }
    const std::string& ResolvedAddress() const { return FResolvedAddress; }
    int64_t SizeResult() const { return FSizeResult; }
    const std::string& DirResult() const { return FDirResult; }
    int64_t ResumeAt() const { return FResumeAt; }
    void SetResumeAt(int64_t v) { FResumeAt = v; }
    int64_t ByteCount() const { return FByteCount; }

    // ---- Events
    TFtpDisplay OnDisplay;
    TFtpDisplay OnDisplayFile;
    TFtpDisplay OnError; // when set, refusals go here instead of raising FtpException
    TFtpCommand OnCommand;
    TNotifyEvent OnResponse;
    TSessionConnected OnSessionConnected;
    TSessionClosed OnSessionClosed;
    TNotifyEvent OnStateChange;
    TNotifyEvent OnStepChange; // the request machine moved to another step (Step())
    TFtpRequestDone OnRequestDone;
    TFtpProgress OnProgress;
    TFtpReadyToTransmit OnReadyToTransmit;
    TBgExceptionEvent OnBgException;

    // ---- Requests: single steps
    virtual void OpenAsync();
    virtual void UserAsync();
    virtual void PassAsync();
    virtual void QuitAsync();
    virtual void AbortAsync();
    virtual void ExecGetAsync();
    virtual void ExecPutAsync();
    virtual void ExecAppendAsync();
    virtual void ExecDirAsync();
    virtual void ExecLsAsync();
    virtual void TypeSetAsync();
    virtual void TypeBinaryAsync();
    virtual void TypeAsciiAsync();
    virtual void PwdAsync();
    virtual void CwdAsync();
    virtual void CDupAsync();
    virtual void SystAsync();
    virtual void SizeAsync();
    virtual void MkdAsync();
    virtual void RmdAsync();
    virtual void DeleAsync();
    virtual void RenFromAsync();
    virtual void RenToAsync();
    virtual void QuoteAsync();
    virtual void AbortXferAsync();
    virtual void RestAsync();
    virtual void PortAsync();

    // ---- Requests: step lists
    virtual void ConnectAsync();
    virtual void GetAsync();
    virtual void ReceiveAsync();
    virtual void PutAsync();
    virtual void TransmitAsync();
    virtual void AppendAsync();
    virtual void AppendFileAsync();
    virtual void DirAsync();
    virtual void LsAsync();
    virtual void DirectoryAsync();
    virtual void ListAsync();
    virtual void SystemAsync();
    virtual void FileSizeAsync();
    virtual void MkdirAsync();
    virtual void RmdirAsync();
    virtual void DeleteAsync();
    virtual void RenAsync();
    virtual void RenameAsync();
    virtual void DoQuoteAsync();
    virtual void RestGetAsync();
    virtual void RestartGetAsync();
    virtual void RestPutAsync();
    virtual void RestartPutAsync();

protected:
    virtual void SendCommand(std::string Cmd);
    virtual void TriggerDisplay(const std::string& Msg);
    virtual void TriggerReadyToTransmit(bool& bCancel);
    virtual void TriggerDisplayFile(const std::string& Msg);
    virtual void TriggerError(const std::string& Msg);
    virtual bool Progress();
    virtual void TransfertStats();
    virtual void WndProc(uint32_t Msg, uint32_t LParam);
    virtual void HandleBackGroundException(const std::exception& E);

    void DisplayLastResponse();
    void HandleError(const std::string& Msg);
    bool CheckReady();
    void StateChange(TFtpState NewState);
    void ExecAsync(TFtpRequest RqType, const std::string& Cmd, const std::array<uint16_t, 4>& Ok,
                   TFtpStep Await = TFtpStep::Reply);
    void ExecStep(TFtpFct Fct, const std::string& Cmd, TFtpStep Await = TFtpStep::Reply);
    void NextExecAsync();
    void ExtractMoreResults();
    void HighLevelAsync(TFtpRequest RqType, TFtpFctSet Steps);
    void DoHighLevelAsync();
    void TriggerRequestDone(uint16_t Error);
    void WMFtpRequestDone(uint16_t Error);
    void QuitDone();

    // Downloads and uploads.
    void DoGetAsync(TFtpRequest RqType);
    void Next1GetAsync();
    void Next2GetAsync();
    void Next3GetAsync();
    void DoPutAppendAsync();
    void Next1PutAsync();
    void Next2PutAsync();
    void Next3PutAsync();
    // A transfer has ended on both sides with Result (0: done): shown, and the request ends.
    void TransferDone(int Result);
    void WMFtpSendData();
    void FirstReplyRefused(int Code);
    void FinalReplyRefused(int Code, const char* Note);
    void DataConnectionFailed(int Error);
    // How a failure found on this side is told: as the request's last reply-like line
    // (LastResponse, and ErrorMessage unless an earlier reason is there), shown with "! "
    // (ErrorMessage only), or both (a reason no reply of the server's shows).
    enum class TFailNote : uint8_t {
        Response,
        Shown,
        ShownResponse
    };
    // Ends the running request in failure with Code as its result and its status; the data
    // connection and the engine's local file go. Reported is the value handed to
    // OnRequestDone (Code when 0).
    void FailRequest(int Code, const std::string& Reason, TFailNote Note = TFailNote::Response,
                     int Reported = 0);

    // Control socket handlers.
    void ControlSocketDnsLookupDone(int Error);
    void ControlSocketSessionConnected(int Error);
    void ControlSocketDataAvailable(int Error);
    void ControlSocketSessionClosed(int Error);

    // Data socket handlers.
    void DataSocketGetSessionAvailable();
    void DataSocketGetSessionConnected(int Error);
    void DataSocketGetDataAvailable();
    void DataSocketGetSessionClosed(int Error);
    void DataSocketPutSessionAvailable();
    void DataSocketPutSessionConnected(int Error);
    void DataSocketPutDataSent(int Error);
    // A send of the upload failed: the transfer fails with it, whatever the server answers.
    void UploadSendFailed(int Error);
    void DataSocketPutDataAvailable();
    void DataSocketPutSessionClosed(int Error);

    void SetErrorMessage(std::string v) { FErrorMessage = std::move(v); }
    void SetStatusCode(int v) { FStatusCode = v; }
    // Counts refusals (HandleError), so a caller can tell that a request did not start.
    uint32_t RefusalCount() const { return Refusals; }
    const std::string& LastRefusalText() const { return LastRefusal; }

    FtpPlatform& Platform;

private:
    // Which transfer's handler each data-socket event goes to.
    enum class TDataRole : uint8_t { None, Get, Put };
    struct TDataBinding {
        TDataRole SessionAvailable = TDataRole::None;
        TDataRole SessionConnected = TDataRole::None;
        TDataRole SessionClosed = TDataRole::None;
        TDataRole DataAvailable = TDataRole::None;
        TDataRole DataSent = TDataRole::None;
    };

    // FtpSocketEvents: every event is guarded, so nothing escapes into the event loop.
    void SocketLookupDone(FtpSocket& s, int error) override;
    void SocketConnected(FtpSocket& s, int error) override;
    void SocketReadable(FtpSocket& s, int error) override;
    void SocketSent(FtpSocket& s, int error) override;
    void SocketClosed(FtpSocket& s, int error) override;
    void SocketAcceptable(FtpSocket& s, int error) override;
    template <class F> void Guarded(bool failRequest, F&& handler);
    void FailRunningRequest(int Code, const std::string& Msg);
    void StartStep(TFtpFct Fct);
    // The one dispatcher: hands the final line of a reply to what the current step does with it.
    void RunStep();
    void SetStep(TFtpStep Step);
    // Replies the server still owes to a request that has ended are read (and only shown)
    // before the next command goes out, so that the next command gets its own reply.
    // CountReply keeps the count of final replies due and says whether the line belongs to
    // such an owed reply; TakeOwedReply shows it and sends the held command once all are in.
    bool CountReply(const TFtpReplyCode& rc, bool EndsWait);
    // Whether a final line with this code, arriving now, ends what the running request waits
    // for (a transfer's accepted opening reply does not).
    bool EndsRunningWait(int Code) const;
    void TakeOwedReply();
    void ForgetOwedReplies();
    void DisplayFileChunk(const char* data, size_t length);

    bool StepArgumentsSafe(TFtpFctSet Steps);
    bool CheckArgument(const std::string& Arg);
    bool StartPassiveConnection(TDataRole Role);
    std::unique_ptr<FtpSocket> AcceptDataConnection();
    bool AdoptDataConnection();
    void TakeEarlyConnection();
    bool DataSocketOpen() const;
    void CloseDataSocket();
    void ResetDataSocket();
    void FreeLocalStream();
    TFtpStream* Stream() const;
    // Our side of the running transfer failed: shown, kept, and the data connection reset.
    void FailTransfer(const std::string& Note);
    void LocalTransferFailure(const std::string& Note);
    int TransferResult();
    uint32_t ControlPeer() const;

    std::unique_ptr<FtpWindow> WindowHandle;
    std::string FHostName;
    std::string FPort = "ftp";
    std::string FLocalAddr = "0.0.0.0";
    std::string FUserName;
    std::string FPassWord;
    std::string FLocalFileName;
    std::string FHostFileName;
    std::string FHostDirName;
    std::string FResolvedAddress;
    char TransferType = 'I';
    // The type of the last TYPE command sent, and the one the server accepted in this session
    // (0: none asked, the server's default applies).
    char TypeSent = 0;
    char TypeAsked = 0;
    uint16_t ShareFlags = fmShareExclusive;
    TFtpDisplayFileMode FDisplayFileMode = ftpLineByLine;
    TFtpConnectionType FConnectionType = ftpDirect;
    std::string FProxyServer;
    std::string ProxyPort = "ftp";
    std::string FSocksServer, FSocksPort, FSocksUserCode, FSocksPassword;
    bool AppendMode = false;
    bool FDisplayFileFlag = false;
    std::unique_ptr<FtpSocket> ControlSocket;
    std::unique_ptr<FtpSocket> DataSocket;   // the data connection
    std::unique_ptr<FtpSocket> DataListener; // listening for the server's data connection
    TDataBinding DataBind;
    int64_t StartTime = 0;
    int64_t StopTime = 0;
    TFtpState FState = ftpReady;
    int FStatusCode = 0;
    int FRequestResult = 0;
    TFtpFctSet StepSet;
    TFtpFct LastStep = ftpFctNone;
    int HighLevelResult = 0;
    bool HighLevelActive = false;
    TFtpOptions FOptions = {ftpAcceptLF};
    std::unique_ptr<TFtpFileReader> UploadFile;     // the engine's own upload source
    std::unique_ptr<TFtpDownloadFile> DownloadFile; // the engine's own download target
    TFtpStream* CallerStreamPtr = nullptr;
    TFtpRequest FRequestType = ftpNone;
    bool RequestDoneSent = true;
    TFtpReplyReader ReceiveBuffer;
    std::string FLastResponse;
    std::string SavedResponse;
    std::string PasvReply;
    int SavedStatusCode = -1;
    std::string FErrorMessage;
    uint16_t DataCloseError = 0;
    std::string DataCommand;
    bool ControlOpen = false;
    std::unique_ptr<char[]> SendBuffer; // one data chunk, for both directions
    int64_t FByteCount = 0;
    int64_t FSizeResult = 0;
    std::string FDirResult;
    int64_t FResumeAt = 0;
    TFtpStep FStep = TFtpStep::Idle;
    std::array<uint16_t, 16> OkResponses{};
    bool WalkOn = false; // a completed step goes on to the step walker (a high-level request)
    int RepliesDue = 0;          // final replies to the commands sent, not read yet
    int OwedReplies = 0;         // of those, the ones owed to requests that have ended
    bool CommandHeld = false;    // a command waits for those replies
    std::string HeldCommand;
    // The byte count a download's 150 or 125 reply announced; -1 when it named none.
    int64_t AnnouncedBytes = -1;
    bool ServerDone = false;
    bool GetDataClosed = false;
    bool PutDataClosed = false;
    bool FPassive = false;
    bool EndOfFile = false;
    bool StoreReplySeen = false;
    bool PutConnectionOpen = false;
    bool CallerStream = false;
    // Ours: a failure on our side of a transfer (local file, receive error, abort): the
    // transfer fails with it whatever the server's final reply says.
    int LocalFailure = 0;
    std::string LocalFailureText;
    bool QuitClosing = false; // QUIT's reply has been judged; the closing is the expected one
    bool ReplyTooLong = false; // we close the connection: a reply line did not fit the buffer
    bool StepRefused = false; // HandleError ran while the walker started a step
    bool CallerWalk = false;  // the walker runs inside the caller's own request call
    uint32_t TransferSerial = 0;
    uint32_t Refusals = 0;
    std::string LastRefusal;
};

} // namespace qorm::ftp
