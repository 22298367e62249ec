// The one socket seam of the programs' protocol engines (the FTP engine, the Telnet session):
// asynchronous TCP sockets, a hidden window that takes posted messages, a millisecond tick,
// and a way to run the event loop while a synchronous call waits. The program binds these to
// platform/net and Qt (NetPlatform.h); tests may bind them to anything that keeps the same
// contract, such as an in-memory network.
//
// Contract, as the engines rely on it:
// - Every event of a socket is delivered later, from the event loop, in one FIFO order with
//   the posted messages of the windows; never from inside a call on the socket.
// - Close() and Reset() on a socket that is not closed report SocketClosed before they
//   return (0, or the error of a failed send); a socket reports its closing exactly once, and
//   nothing after it.
// - A send that the system refuses for good (a reset, a broken pipe: anything but "would
//   block"), also of queued bytes or of the end of sending (ShutdownSend), ends the
//   connection with that error: SocketClosed reports it, whatever is read after it.
// - Destroying a socket or a window drops whatever it still had to deliver, silently.
// - Error numbers are the Windows Sockets numbers (10035 would block, 10054 reset, ...).
#pragma once

#include "platform/net/SocketError.h" // the error numbers (WSAEWOULDBLOCK, ...)

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace qorm {

// Raised when a connection cannot even be started (bad address, no socket): the text, and
// where the socket layer knows them, its error number and the call that failed.
class NetSocketError : public std::runtime_error {
public:
    explicit NetSocketError(const std::string& text, int code = 0, std::string api = {})
        : std::runtime_error(text), Code(code), Api(std::move(api))
    {
    }
    int Code;
    std::string Api;
};

enum class TNetSockState : uint8_t {
    Closed,
    Resolving,
    Connecting,
    Listening,
    Connected
};

class NetSocket;

// The engine's side of its sockets.
class NetSocketEvents {
public:
    virtual ~NetSocketEvents() = default;
    virtual void SocketLookupDone(NetSocket& s, int error) = 0;
    virtual void SocketConnected(NetSocket& s, int error) = 0;
    virtual void SocketReadable(NetSocket& s, int error) = 0;
    // What Send() was given has gone to the system (or sending failed with error).
    virtual void SocketSent(NetSocket& s, int error) = 0;
    virtual void SocketClosed(NetSocket& s, int error) = 0;
    // A listening socket has a connection waiting for Accept(). When the receiver does not
    // call Accept() then, the connection waits, unreported, for a later Accept().
    virtual void SocketAcceptable(NetSocket& s, int error) = 0;
    // After SendRaw() was refused (10035) or took only part: the socket takes more now.
    virtual void SocketWritable(NetSocket&, int) {}
};

// One IPv4 TCP socket. Addresses are in host order.
class NetSocket {
public:
    virtual ~NetSocket() = default;
    virtual TNetSockState State() const = 0;

    // Name lookup of a host name or dotted address; reports SocketLookupDone.
    virtual void Lookup(const std::string& name) = 0;
    virtual void CancelLookup() = 0;
    virtual uint32_t LookupResult() const = 0;

    // Connects to address:port from localAddress (0: any); reports SocketConnected.
    // Throws NetSocketError when the connection cannot be started.
    virtual void Connect(uint32_t address, uint16_t port, uint32_t localAddress) = 0;
    // Runs inside Connect() once the system socket exists, before it connects (options such
    // as the buffer sizes). A socket without a system socket of its own never calls it.
    virtual void SetBeforeConnect(std::function<void()>) {}

    // Listens on address with a port the system chooses; returns that port.
    virtual uint16_t Listen(uint32_t address) = 0;
    // Takes a waiting connection of a listening socket (its events go to the same receiver);
    // null when none waits. peerAddress receives the address it came from.
    virtual std::unique_ptr<NetSocket> Accept(uint32_t& peerAddress) = 0;

    // Bytes read (> 0), 0 at the peer's orderly end, -1 when nothing could be read (LastError).
    virtual long Receive(char* buffer, size_t length) = 0;
    // Takes all bytes: what the system does not take at once is queued and sent in order.
    // SocketSent follows once everything given has gone to the system (also when it went at
    // once). Returns true when it went at once; false when some had to be queued (LastError()
    // 10035) or the socket cannot send (LastError() why).
    virtual bool Send(const char* data, size_t length) = 0;
    // For an engine with its own send queue: one send, nothing kept. Returns the bytes the
    // system took (maybe fewer than length), or -1 with LastError() (10035: nothing now,
    // SocketWritable follows). A socket without its own form queues what Send() is given.
    virtual long SendRaw(const char* data, size_t length)
    {
        if (Send(data, length) || State() == TNetSockState::Connected)
            return long(length);
        return -1;
    }
    virtual int LastError() const = 0;

    virtual uint32_t LocalAddress() const = 0;
    virtual uint32_t PeerAddress() const = 0;
    // The system's send buffer size; -1 when it cannot be read.
    virtual int SendBufferSize() const = 0;
    // The system's receive buffer size; -1 when it cannot be read (LastError).
    virtual int ReceiveBufferSize() const { return -1; }
    // Ask the system for a buffer size: 0 or the error number (10042: not supported).
    virtual int SetSendBufferSize(int) { return WSAENOPROTOOPT; }
    virtual int SetReceiveBufferSize(int) { return WSAENOPROTOOPT; }
    virtual uint16_t LocalPort() const { return 0; }
    virtual uint16_t PeerPort() const { return 0; }
    virtual void SetLinger(bool on, int seconds) = 0;

    // Orderly close (queued data is dropped).
    virtual void Close() = 0;
    // Closes once the queued data has gone out; SocketClosed is reported then.
    virtual void CloseDelayed() = 0;
    // Hard close: the peer sees a reset.
    virtual void Reset() = 0;
    // Shuts both directions down; the closing is reported as the peer's end arrives.
    virtual void Shutdown() = 0;
    // Shuts the sending direction only, after what Send() still holds: the peer reads our
    // end, we still read. The closing is reported as the peer's end arrives: 0 when it closed
    // in order, 10054 when it reset (as a peer that closes with our bytes unread does).
    virtual void ShutdownSend() { Shutdown(); }
};

// The engine's hidden window: messages posted to it arrive in the event order of the program.
class NetWindow {
public:
    virtual ~NetWindow() = default;
    virtual void Post(uint32_t message, uint32_t lParam) = 0;
};

using NetWndProc = std::function<void(uint32_t message, uint32_t lParam)>;

class NetPlatform {
public:
    virtual ~NetPlatform() = default;
    virtual std::unique_ptr<NetSocket> CreateSocket(NetSocketEvents& events) = 0;
    virtual std::unique_ptr<NetWindow> AllocateWindow(NetWndProc wndProc) = 0;
    // Milliseconds of a steady tick counter.
    virtual int64_t TickMs() = 0;
    // The socket layer's short description of an error number.
    virtual std::string ErrorText(int error) = 0;
    // Runs the event loop once: handles what is pending, waiting up to maxWaitMs for something
    // to arrive when nothing is.
    virtual void ProcessEvents(int maxWaitMs) = 0;
    // The application is shutting down: waits must end.
    virtual bool Terminating() = 0;
};

} // namespace qorm
