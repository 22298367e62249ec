// TIpClient: the client socket component of a Telnet session.
//
// One component carries one connection at a time. ConnectSocket("host:port") looks the host up
// (asynchronously), connects and creates the connection's data socket (TIpDataSocket), which
// runs the Telnet layer, hands the received bytes to the attached terminal windows, cuts them
// into lines and sends what is put. Everything runs on the GUI thread from the event loop.
//
// What the owner hears:
//   OnStatus  stConnect when the connection is up, stDisconnect after it has been closed by
//             either side, stProgress from the timer when bytes moved (each only when in
//             StatusEvents). A connect that fails reports OnError only.
//   OnError   the code and the text of a failure: a socket error ("WinSock Error (%d): %s, on
//             API '%s'"), a line too long (8001 "Received line too long, exceeds MaxLineBuf"),
//             a failed send. A ConnectSocket that fails at once (bad port, empty host) reports
//             here too, from the event loop, like a failure found later.
// Registered terminal windows are posted CM_IPSOCKETSTATUS after OnStatus has run.
#pragma once

#include "term/session/IpSockControl.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qorm {
class NetPlatform;
class MessageWindow;
class MessageEvent;

class TIpDataSocket;

enum TIpStatusType {
    stConnect,
    stDisconnect,
    stProgress
};
// A set of TIpStatusType.
using TIpStatusEvents = uint32_t;
constexpr TIpStatusEvents IpStatusBit(TIpStatusType t) { return 1u << t; }

enum TIpSockOption : uint32_t {
    soDiscardReceived = 1u << 0,
    soEchoReceived = 1u << 1,
    soStripHighBit = 1u << 2,
    soTelnet = 1u << 3,
};
using TIpSockOptions = uint32_t;

enum TIpLineTerminator {
    ltNone,
    ltCR,
    ltLF,
    ltCRLF,
    ltOther
};
enum TIpReceiveMode {
    rmLine,
    rmStream,
    rmAny
};

// The connection a status report is about: addresses dotted, ports in host order.
struct TIpConnRec {
    std::string RemoteAddress;
    uint16_t RemotePort = 0;
    std::string LocalAddress;
    uint16_t LocalPort = 0;
};

// Byte counters of a connection: the first four since the last ResetStats, the totals since
// the connect. "Raw" counts bytes as they crossed the socket; the others the user's bytes
// (received after the Telnet filter, sent before IAC doubling, protocol replies excluded).
struct TIpSockStatRec {
    uint32_t BytesReceived = 0;
    uint32_t BytesSent = 0;
    uint32_t RawBytesReceived = 0;
    uint32_t RawBytesSent = 0;
    uint32_t TotalBytesReceived = 0;
    uint32_t TotalBytesSent = 0;
    uint32_t TotalRawBytesReceived = 0;
    uint32_t TotalRawBytesSent = 0;
};

// Numbers of the component's own errors (beside the socket error numbers).
constexpr int IpErrLineTooLong = 8001;
constexpr int IpErrSendQueueFull = 8002;
inline constexpr char IpTextSendQueueFull[] = "Send queue full, exceeds MaxSendQueue";

// A put the component refuses with one of its own numbers (a full send queue): Code() the
// number, what() the text.
class EIpSessionError : public std::runtime_error {
public:
    EIpSessionError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// What each new data socket starts with: the component's settings at ConnectSocket.
struct TIpDataInits {
    TIpSockOptions SocketOptions = soTelnet;
    uint32_t FixedLineLength = 80;
    uint32_t IdleTimeout = 0; // milliseconds; 0: none
    uint8_t LineTermChar = 10;
    TIpLineTerminator LineTerminator = ltCRLF;
    TIpReceiveMode ReceiveMode = rmLine;
    std::ostream* ReceiveStream = nullptr;
    bool StripLineTerminator = false;
    // Asked of the system before connecting; halved while it refuses, never below 1461.
    int ReceiveBufferSize = 4096;
    int SendBufferSize = 4096;
};

class TIpClient : public TIpSockControl, public TIpDataInits {
public:
    using StatusHandler = std::function<void(TIpClient& sender, TIpSocketHandle socket,
                                             TIpStatusType event, const TIpConnRec& conn,
                                             const TIpSockStatRec& stats)>;
    using ErrorHandler = std::function<void(TIpClient& sender, TIpSocketHandle socket,
                                            int errorCode, const std::string& errorText)>;
    using ReadLineHandler =
        std::function<void(TIpClient& sender, TIpSocketHandle socket, const std::string& line)>;
    using ItemSentHandler = std::function<void(TIpClient& sender, TIpSocketHandle socket,
                                               uint32_t handle, uint32_t itemsLeft)>;
    using IdleTimeoutHandler =
        std::function<void(TIpClient& sender, TIpSocketHandle socket, bool& reset)>;

    // net: the socket seam (default: the program's real sockets).
    explicit TIpClient(QObject* parent = nullptr, qorm::NetPlatform* net = nullptr);
    ~TIpClient() override;

    StatusHandler OnStatus;
    ErrorHandler OnError;
    ReadLineHandler OnReadLine;
    ItemSentHandler OnItemSent;
    IdleTimeoutHandler OnIdleTimeout;

    // --- connection ------------------------------------------------------------------------
    // Starts a connection to "host:port" (host a dotted address or a name, port a number or a
    // service name). Closes a connection that is still up first. Never throws: every failure
    // arrives as OnError.
    void ConnectSocket(const std::string& url);
    // Closes the connection (sends nothing more, shows what still arrives, reports
    // stDisconnect). Nothing when there is none.
    void CloseSocket();
    // True while the connection is open.
    bool Connected() const;
    // The text given to the last ConnectSocket.
    const std::string& URL() const { return Url; }
    // The current connection's socket handle; IpNoSocket when there is none.
    TIpSocketHandle Handle() const;

    // --- sending -------------------------------------------------------------------------
    // Queue bytes for the host (IAC doubled in Telnet mode). Result: 0 when sent at once,
    // else the handle of the waiting item (OnItemSent reports it). With closeAfterSend the
    // connection closes once the bytes have gone. Throw std::runtime_error "Socket not
    // assigned" without a connection, EIpSessionError IpErrSendQueueFull "Send queue full,
    // exceeds MaxSendQueue" when the queue would hold more than MaxSendQueue bytes (nothing is
    // queued). A terminal's put (scPutBlock) the full queue refuses is dropped instead, and
    // OnError reports IpErrSendQueueFull once for the connection.
    uint32_t PutString(std::string_view text, bool closeAfterSend = false);
    uint32_t PutBlock(const void* data, size_t count, bool closeAfterSend = false);
    // Sends the stream from its position to its end, in chunks. The stream must live until
    // the item has been sent (OnItemSent) or the connection has closed.
    uint32_t PutStream(std::istream& stream, bool closeAfterSend = false);

    // --- settings (the TIpDataInits ones take effect with the next connection) ------------
    TIpStatusEvents StatusEvents =
        IpStatusBit(stConnect) | IpStatusBit(stDisconnect) | IpStatusBit(stProgress);
    // Milliseconds of the data socket's timer; 0 or less: no timer.
    int TimerInterval = 500;

    // --- the current connection ----------------------------------------------------------
    // Milliseconds since the last read notice or send (0 without a connection).
    uint32_t IdleTime() const;
    // The counters (all 0 without a connection).
    TIpSockStatRec StatusSnapshot() const;
    void ResetStats();
    // The system's buffer sizes of the open socket (0 when they cannot be read).
    int CurrentReceiveBufferSize() const;
    int CurrentSendBufferSize() const;

    // --- TIpSockControl ------------------------------------------------------------------
    void RegisterTerminal(IIpTerminalWindow* window) override;
    void DeRegisterTerminal(IIpTerminalWindow* window) override;
    bool scAttachTerminal(TIpSocketHandle socket, IIpTerminalWindow* window) override;
    void scDetachTerminal(TIpSocketHandle socket, IIpTerminalWindow* window) override;
    IIpTerminalWindow* GetMasterTerminal(TIpSocketHandle socket) const override;
    void SetMasterTerminal(TIpSocketHandle socket, IIpTerminalWindow* window) override;
    void scPutBlock(TIpSocketHandle socket, const void* data, size_t count,
                    bool closeAfterSend) override;
    QObject* scWindowObject() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class TIpDataSocket;
    // The data socket's entry points into the component.
    void DoStatus(TIpStatusType event);
    void DoError(int code, const std::string& text);
    void DoSocketError(int code, const char* api);
    void DoReadLine(std::string line);
    // Someone listens to the lines (else they need not be built).
    bool WantsLines() const { return bool(OnReadLine); }
    void DoItemSent(uint32_t handle, uint32_t itemsLeft);
    void DoIdleTimeout(bool& reset);
    // The connection has ended: report it, tell the terminals, free the data socket later.
    void SocketEnded(TIpSocketHandle socket);
    void ConnectFailed(int code, const char* api);
    // The send queue refused a put: OnError hears of it from the event loop.
    void PostQueueFull(TIpSocketHandle socket);
    // The send queue stopped at its bound per notice: it goes on from the event loop.
    void PostSendMore(TIpSocketHandle socket);
    void StartTimer();
    void StopTimer();
    void WindowMessage(qorm::MessageEvent& m);
    TIpDataSocket& Data(TIpSocketHandle socket) const;

    qorm::NetPlatform& Net;
    qorm::MessageWindow* Window;
    std::unique_ptr<TIpDataSocket> Sock;
    std::vector<std::unique_ptr<TIpDataSocket>> Ended; // freed from the event loop
    std::vector<IIpTerminalWindow*> Registered;
    std::string Url;
    int TimerId = 0;
    std::shared_ptr<char> Alive; // lets a handler tell whether it destroyed the component
};

} // namespace qorm
