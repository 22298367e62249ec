// What the FTP engine needs of its surroundings: asynchronous TCP sockets, a hidden window
// that takes posted messages, a millisecond tick, and a way to run the event loop while a
// synchronous call waits. The program binds these to platform/net and Qt; tests may bind them
// to anything that keeps the same contract.
//
// Contract, as the engine relies on it:
// - Every event of a socket is delivered later, from the event loop, in one FIFO order with
//   the posted messages of the windows; never from inside a call on the socket.
// - Close() and Reset() on a socket that is not closed report SocketClosed(0) before they
//   return; a socket reports its closing exactly once, and nothing after it.
// - Destroying a socket or a window drops whatever it still had to deliver, silently.
// - Error numbers are the Windows Sockets numbers (10035 would block, 10054 reset, ...).
#pragma once

#include "SocketError.h" // the error numbers (WSAEWOULDBLOCK, ...)

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace qorm::ftp {

// Raised when a connection cannot even be started (bad address, no socket).
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TSockState : uint8_t { Closed, Resolving, Connecting, Listening, Connected };

class FtpSocket;

// The engine's side of its sockets.
class FtpSocketEvents {
public:
    virtual ~FtpSocketEvents() = default;
    virtual void SocketLookupDone(FtpSocket& s, int error) = 0;
    virtual void SocketConnected(FtpSocket& s, int error) = 0;
    virtual void SocketReadable(FtpSocket& s, int error) = 0;
    // What Send() was given has gone to the system (or sending failed with error).
    virtual void SocketSent(FtpSocket& s, int error) = 0;
    virtual void SocketClosed(FtpSocket& s, int error) = 0;
    // A listening socket has a connection waiting for Accept(). When the receiver does not
    // call Accept() then, the connection waits, unreported, for a later Accept().
    virtual void SocketAcceptable(FtpSocket& s, int error) = 0;
};

// One IPv4 TCP socket. Addresses are in host order.
class FtpSocket {
public:
    virtual ~FtpSocket() = default;
    virtual TSockState State() const = 0;

    // Name lookup of a host name or dotted address; reports SocketLookupDone.
    virtual void Lookup(const std::string& name) = 0;
    virtual void CancelLookup() = 0;
    virtual uint32_t LookupResult() const = 0;

    // Connects to address:port from localAddress (0: any); reports SocketConnected.
    // Throws SocketError when the connection cannot be started.
    virtual void Connect(uint32_t address, uint16_t port, uint32_t localAddress) = 0;

    // Listens on address with a port the system chooses; returns that port.
    virtual uint16_t Listen(uint32_t address) = 0;
    // Takes a waiting connection of a listening socket (its events go to the same receiver);
    // null when none waits. peerAddress receives the address it came from.
    virtual std::unique_ptr<FtpSocket> Accept(uint32_t& peerAddress) = 0;

    // Bytes read (> 0), 0 at the peer's orderly end, -1 when nothing could be read (LastError).
    virtual long Receive(char* buffer, size_t length) = 0;
    // Takes all bytes: what the system does not take at once is queued and sent in order.
    // SocketSent follows once everything given has gone to the system (also when it went at
    // once). Returns true when it went at once, false when some had to be queued or the
    // socket cannot send (LastError).
    virtual bool Send(const char* data, size_t length) = 0;
    virtual int LastError() const = 0;

    virtual uint32_t LocalAddress() const = 0;
    virtual uint32_t PeerAddress() const = 0;
    // The system's send buffer size; -1 when it cannot be read.
    virtual int SendBufferSize() const = 0;
    virtual void SetLinger(bool on, int seconds) = 0;

    // Orderly close (queued data is dropped).
    virtual void Close() = 0;
    // Closes once the queued data has gone out; SocketClosed is reported then.
    virtual void CloseDelayed() = 0;
    // Hard close: the peer sees a reset.
    virtual void Reset() = 0;
    // Shuts both directions down; the closing is reported as the peer's end arrives.
    virtual void Shutdown() = 0;
};

// The engine's hidden window: messages posted to it arrive in the event order of the program.
class FtpWindow {
public:
    virtual ~FtpWindow() = default;
    virtual void Post(uint32_t message, uint32_t lParam) = 0;
};

using FtpWndProc = std::function<void(uint32_t message, uint32_t lParam)>;

class FtpPlatform {
public:
    virtual ~FtpPlatform() = default;
    virtual std::unique_ptr<FtpSocket> CreateSocket(FtpSocketEvents& events) = 0;
    virtual std::unique_ptr<FtpWindow> AllocateWindow(FtpWndProc wndProc) = 0;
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

} // namespace qorm::ftp
