// TAsyncSocket: one asynchronous IPv4 TCP socket, driven by the thread's event loop.
//
// The layer under the Telnet connection, the FTP control and data connections, the virtual
// printer's client and the net scan. POSIX non-blocking sockets watched by QSocketNotifier.
//
// How events arrive
// -----------------
// Every readiness of the socket becomes exactly one posted event (QCoreApplication::postEvent)
// to the socket object, and the notifier that saw it is re-armed only after that event's
// handler has run. So socket events and the program's own posted messages are handled in one
// FIFO order: a message a handler posts between two read events is handled between them.
// Handlers run on the socket's thread (the GUI thread) from its event loop, never from inside
// a call of the layer, with one exception: Close() reports OnSessionClosed before it returns.
//
// A caller that pumps by hand (QCoreApplication::processEvents) should know that a readiness
// is first posted and then handled: one processEvents() call may only post it, so pump until
// idle, or follow with QCoreApplication::sendPostedEvents().
//
// Events (all handlers have the form void(TAsyncSocket& sender, int error); error is 0 or a
// socket error number from SocketError.h):
//   OnDnsLookupDone     DnsLookup() finished; DnsResult() holds the dotted address.
//   OnSessionConnected  Connect() finished: 0, or why it failed (10061 refused, 11001 host not
//                       found, 10060 timed out, ...).
//   OnDataAvailable     bytes can be read; call Receive() (until it returns -1 with 10035 if you
//                       want everything). The next data event comes only after the handler
//                       has called Receive(): a handler that reads nothing gets no new event
//                       until Receive() is called later.
//   OnDataSent          everything given to Send() has gone to the system (posted also when
//                       Send() got rid of it at once, so an uploader can send chunk after chunk
//                       from this event), or a send of the session failed (error != 0).
//   OnWriteReady        after SendRaw() was refused (10035) or took only part of the bytes:
//                       the socket can take more. Edge-like: once per refusal.
//   OnSessionClosed     the session ended. Exactly once per session (Connect() or Adopt()),
//                       whatever its state: looking up, connecting or connected. 0 for an
//                       orderly end by either side, 10054 for a reset, or the failure; after a
//                       failed send always that send's error (below).
//                       Every received byte is offered through OnDataAvailable first.
//   OnSessionAvailable  a listening socket has a pending connection; call Accept().
//
// Handlers may be assigned, replaced or removed (= nullptr) at any time, also from inside a
// handler. A readiness that finds no handler stays pending and is delivered once one is
// assigned: a connection that arrives before OnSessionAvailable is bound, or data before
// OnDataAvailable, is not lost. A handler may destroy the socket. A handler may throw: the
// exception leaves through the event loop (to the application's handler guard in notify) and
// the socket goes on working (a failed connect still gets its close report).
//
// Closing
//   Close()            ends the session at once: unsent buffered data is dropped, the socket
//                      is closed (an orderly FIN unless linger 0 was asked or a send failed)
//                      and OnSessionClosed(0, or a failed send's error) is called before
//                      Close() returns. After Close() no event of the old session is
//                      delivered any more. A listening socket closes without a report.
//   CloseDelayed()     closes once all buffered data has gone out (then OnSessionClosed(0)).
//   A failed connect:  OnSessionConnected(error) is called with the socket still connecting;
//                      a Close() inside that handler reports OnSessionClosed(error) at once,
//                      otherwise the layer closes after the handler and reports it.
//   The peer:          an orderly close is reported as OnSessionClosed(0) after all data has
//                      been read, a reset as OnSessionClosed(10054); either ends the session
//                      on this side too (the socket is closed before the report).
//   Destruction closes silently (no events).
//
// A failed send
//   A send that the system refuses for good (any error but would-block and EINTR: a reset, a
//   broken pipe, no buffer space, ...), by Send(), SendRaw() or the sending of buffered bytes,
//   or a shutdown of the connection that the system refuses, ends the session with that
//   error: the bytes still held are dropped, further sends fail with it, reading goes on to
//   the end of what the system holds (Receive() then returns -1 with the error, never the 0
//   of an orderly end), and OnSessionClosed reports it, however the end shows on the reading
//   side or comes through Close()/CloseDelayed(). The close is then a reset (RST), so the
//   peer does not take the cut-off stream for a complete one.
//
// Handles: Handle() is a connection id from a process-wide counter, new for every session
// (never a file descriptor, which the system reuses at once); 0 while closed.
//
// Name look-up (Connect() with a name, DnsLookup()) runs getaddrinfo() on a worker thread of
// NameLookup.h and takes the first IPv4 address; Close()/CancelDnsLookup() abandon it.
//
// All system calls go through a TSysCalls seam (SysCalls.h); sends always carry MSG_NOSIGNAL,
// so a write to a peer that has gone returns an error instead of raising SIGPIPE.
//
// Immediate failures of a call (bad port text, no socket can be made, bind or listen refused,
// wrong state) raise ESocketException (code, API name) and start no session (no events).
// Network outcomes arrive as events.
#pragma once

#include "platform/net/NetAddress.h"
#include "platform/net/SendBuffer.h"
#include "platform/net/SocketError.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace qorm {

class TSysCalls;
struct TLookupTicket;
class TAsyncSocket;

enum TSocketState { wsClosed, wsDnsLookup, wsConnecting, wsConnected, wsListening };

using TSocketHandler = std::function<void(TAsyncSocket& sender, int error)>;

// One event of a socket: assign a handler, or nullptr to remove it.
class TSocketEvent {
public:
    TSocketEvent(const TSocketEvent&) = delete;
    TSocketEvent& operator=(const TSocketEvent&) = delete;
    TSocketEvent& operator=(TSocketHandler handler);
    TSocketEvent& operator=(std::nullptr_t);
    explicit operator bool() const { return bool(fn_); }

private:
    friend class TAsyncSocket;
    explicit TSocketEvent(TAsyncSocket& owner) : owner_(owner) {}
    TAsyncSocket& owner_;
    // Shared so that a handler that replaces itself keeps running on its own copy.
    std::shared_ptr<const TSocketHandler> fn_;
};

// A connection taken from a listening socket by Accept(), not yet adopted by a TAsyncSocket.
// Move-only; closes the connection when dropped unadopted.
class TAcceptedSocket {
public:
    TAcceptedSocket() = default;
    TAcceptedSocket(TAcceptedSocket&& other) noexcept;
    TAcceptedSocket& operator=(TAcceptedSocket&& other) noexcept;
    ~TAcceptedSocket();

    bool Valid() const { return fd_ >= 0; }
    // The peer's address and port.
    const TSockAddr& Peer() const { return peer_; }
    // When not valid: why (10035 when no connection was waiting).
    int Error() const { return error_; }

private:
    friend class TAsyncSocket;
    void Reset();
    int fd_ = -1;
    TSockAddr peer_;
    int error_ = 0;
    std::shared_ptr<TSysCalls> sys_;
};

class TAsyncSocket : public QObject {
public:
    // sys: the seam (default: the real system calls).
    explicit TAsyncSocket(QObject* parent = nullptr, std::shared_ptr<TSysCalls> sys = nullptr);
    ~TAsyncSocket() override;

    TSocketEvent OnDnsLookupDone{*this};
    TSocketEvent OnSessionConnected{*this};
    TSocketEvent OnDataAvailable{*this};
    TSocketEvent OnDataSent{*this};
    TSocketEvent OnWriteReady{*this};
    TSocketEvent OnSessionClosed{*this};
    TSocketEvent OnSessionAvailable{*this};

    // --- client --------------------------------------------------------------------------
    // Starts a connection to host (a dotted IPv4 address, or a name that is looked up first)
    // and port (a number or a service name such as "ftp"). Raises when the socket is not
    // closed (10056), the port text is not a port (10022) or no socket can be made; the
    // outcome arrives as OnSessionConnected.
    void Connect(const std::string& host, const std::string& port);
    void Connect(const std::string& host, uint16_t port);
    // Local address to bind before connecting ("" or "0.0.0.0": any).
    void SetLocalAddress(std::string addr) { localAddr_ = std::move(addr); }
    // Called by Connect() once the system socket exists and before it connects: the place
    // for options that must be set before the connection is made (buffer sizes, which size
    // the window the peer is offered).
    void SetBeforeConnect(std::function<void()> hook) { beforeConnect_ = std::move(hook); }
    // Time limit of a connect, look-up included, in milliseconds; 0 or less = the system's.
    // When it passes the connect fails with 10060.
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }

    // Stand-alone look-up of a name (no connection): OnDnsLookupDone(error) follows and
    // DnsResult() gives the first IPv4 address as dotted text. A dotted address resolves to
    // itself (still reported by the event). A new look-up abandons a running one.
    void DnsLookup(const std::string& name);
    void CancelDnsLookup();
    const std::string& DnsResult() const { return dnsResult_; }

    // --- server --------------------------------------------------------------------------
    // Listens on addr (dotted, "" = any) and port (number or service; "0" picks a free port,
    // GetSockName() tells which). SO_REUSEADDR is set. Raises on failure.
    void Listen(const std::string& addr, const std::string& port, int backlog = 5);
    // Takes one pending connection (non-blocking). Invalid with Error() 10035 when none waits.
    TAcceptedSocket Accept();
    // Makes this (closed) socket the owner of an accepted connection: a new session, already
    // connected (no OnSessionConnected). Raises when this socket is not closed or the
    // connection is not valid.
    void Adopt(TAcceptedSocket&& accepted);

    // --- data ----------------------------------------------------------------------------
    // Reads at most len bytes: > 0 bytes read; 0 the peer closed in order (OnSessionClosed
    // follows); -1 with LastError(): 10035 nothing more now, 10057 not connected, 10054 reset.
    int Receive(void* buf, int len);
    // Reads what is there now, up to limit bytes (received bytes are hostile: always bounded).
    std::string ReceiveStr(size_t limit = 1 << 20);
    // Bytes that Receive() can read at once (FIONREAD); -1 with LastError() on failure.
    int RcvdCount();

    // Buffered send: the bytes are sent at once as far as the system takes them, the rest is
    // kept in order and sent as the socket can take it; OnDataSent follows when all is gone.
    // Returns len (LastError() 10035 when some of it waits in the buffer), or -1 with
    // LastError() (10057 not connected, 10058 after Shutdown or CloseDelayed; the system's
    // refusal, such as 10054 the peer has gone, which ends the session). Never raises SIGPIPE.
    int Send(const void* data, size_t len);
    int SendStr(std::string_view text) { return Send(text.data(), text.size()); }
    // Unbuffered send for callers with their own queue: one send call. Returns the bytes
    // taken (maybe fewer than len), or -1 with LastError() 10035 when the socket takes nothing
    // now (also while buffered bytes of Send() wait, to keep the order). After 10035 or a
    // partial send, OnWriteReady follows when the socket can take more.
    int SendRaw(const void* data, size_t len);
    // Bytes of Send() not yet handed to the system.
    size_t BufferedCount() const { return sendBuf_.Size(); }

    void Close();
    void CloseDelayed();
    // shutdown(): 0 receive, 1 send, 2 both. Returns 0 or the socket error number (a refusal
    // of the system ends the session, as a failed send does). The sending side is shut after
    // the bytes Send() still holds have gone out; further sends fail with 10058. After a
    // shutdown of the receiving side the layer reports the close.
    int Shutdown(int how);

    // --- options -------------------------------------------------------------------------
    // Linger on with 0 seconds: Close() resets the connection (RST) instead of an orderly
    // close. Any other setting closes in order; the GUI thread never waits in close, the
    // system finishes sending in the background. The setting stays with the object for its
    // later sessions, as a property does.
    void SetLinger(bool on, int seconds);
    // SO_SNDBUF / SO_RCVBUF as the program asked for them (the system doubles its own figure
    // for bookkeeping; the getters undo that). They work on the system socket, which exists
    // from Connect() with an address (after the look-up with a name: set them from
    // OnSessionConnected), Listen() or Adopt(); before it they fail with 10038. Setters return
    // 0 or the socket error number; getters return the size, or -1 with LastError().
    int SetSendBufferSize(int bytes);
    int SetReceiveBufferSize(int bytes);
    int SendBufferSize();
    int ReceiveBufferSize();

    // --- state ---------------------------------------------------------------------------
    TSocketState State() const { return state_; }
    uint64_t Handle() const { return id_; }
    int LastError() const { return lastError_; }
    std::optional<TSockAddr> GetSockName() { return Address(false); }
    std::optional<TSockAddr> GetPeerName() { return Address(true); }

protected:
    void customEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class TSocketEvent;
    enum class TKind { ReadReady, WriteReady, PeerEnd, DataSent, ConnectFailed, EndSession };
    class TNetEvent;

    void HandlerBound(const TSocketEvent& event);
    // Calls a handler; false when the handler destroyed this socket.
    bool Fire(const TSocketEvent& event, int error);

    uint64_t NewSession(TSocketState state);
    int StartConnect(uint32_t ip, std::string& api);
    void ConnectDone(int error);
    void FailConnect(int error);
    void MakeNotifiers(bool withWrite);
    void ArmRead();
    void ArmWrite();
    void Post(TKind kind);
    void PostDataSent();
    void OnReadNotifier();
    void OnWriteNotifier();
    void HandleRead();
    void DispatchRead(const TSocketEvent& event);
    void HandleWrite();
    void HandleDataSent();
    void MarkPeerEnd(int error);
    // Ends the session and reports it (peer close, reset, failure, delayed close).
    void EndSession(int error);
    // What the end of the session reports: a failed send's error before anything else.
    int ClosingError(int error) const;
    // A send (or shutdown) the system refused for good: the session ends with error.
    void SendFailed(int error);
    // shutdown() of the system; a refusal is a failed send. Returns 0 or the error.
    int ShutdownNow(int how);
    // Closes everything without a report.
    void Teardown(bool orderly);
    int Flush();
    // Connected and not shut for sending; else false with LastError() set.
    bool MaySend();
    int SendErrorCode(int err) const;
    int SetBufferSize(int option, int bytes);
    std::optional<TSockAddr> Address(bool peer);
    int BufferSize(int option);

    std::shared_ptr<TSysCalls> sys_;
    std::shared_ptr<char> alive_;
    int fd_ = -1;
    TSocketState state_ = wsClosed;
    uint64_t id_ = 0;
    int lastError_ = 0;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    bool readPosted_ = false;  // a read/accept event is on its way
    bool writePosted_ = false; // a write event is on its way
    bool readPending_ = false; // a readiness waits for a handler or a Receive()/Accept()
    int readDispatch_ = 0;     // inside a data or accept handler
    bool readTaken_ = false;   // Receive()/Accept() called during that handler
    bool peerEnd_ = false;
    int peerEndError_ = 0;
    bool failingConnect_ = false;
    int failError_ = 0;
    TSendBuffer sendBuf_;
    bool rawBlocked_ = false;
    bool closeAfterSend_ = false;
    bool dataSentPosted_ = false;
    bool sendShut_ = false;
    bool shutAfterSend_ = false; // shut the sending side once Send()'s bytes are out
    int endError_ = 0;           // a send failed for good: the session ends with this
    bool lingerReset_ = false;
    std::string localAddr_;
    uint16_t port_ = 0;
    int connectTimeoutMs_ = 0;
    int timerId_ = 0;
    int pendingConnectError_ = 0;
    std::shared_ptr<TLookupTicket> connectLookup_;
    std::shared_ptr<TLookupTicket> dnsLookup_;
    uint64_t dnsSerial_ = 0;
    std::string dnsResult_;
    std::function<void()> beforeConnect_;
};

} // namespace qorm
