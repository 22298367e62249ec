/*
 * Binds the FTP engine's seam to platform/net's TAsyncSocket and to Qt's event loop. TNetSocket
 * wraps one async socket. It passes addresses to it as dotted text, rethrows its exceptions as
 * SocketError and forwards each callback to the engine's FtpSocketEvents with itself as the
 * source. TNetWindow hands posted messages to the engine's procedure in the same event order as
 * the sockets. One process-wide TFtpNetPlatform owns a TWatch, which records the quit and holds
 * the wake timer that bounds the wait in ProcessEvents.
 */
#include "FtpNetPlatform.h"

#include "AsyncSocket.h"
#include "FtpText.h"
#include "SocketError.h"
#include "core/Messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>

namespace qorm::ftp {

namespace {

// A socket of platform/net behind the engine's seam.
class TNetSocket final : public FtpSocket {
public:
    explicit TNetSocket(FtpSocketEvents& events) : Events(events) { Bind(); }

    TSockState State() const override
    {
        switch (Sock.State()) {
        case wsDnsLookup:
        case wsConnecting:
            return TSockState::Connecting;
        case wsConnected:
            return TSockState::Connected;
        case wsListening:
            return TSockState::Listening;
        case wsClosed:
            break;
        }
        // A closed socket whose lookup was started by Lookup and is not yet done or cancelled
        // reads as Resolving; any state the switch does not list also ends here.
        return LookupPending ? TSockState::Resolving : TSockState::Closed;
    }

    void Lookup(const std::string& name) override
    {
        // The flag is set before the call: should the done callback run inside DnsLookup, it
        // clears the flag, while setting it afterwards would leave State on Resolving.
        LookupPending = true;
        Sock.DnsLookup(name);
    }
    void CancelLookup() override
    {
        LookupPending = false;
        Sock.CancelDnsLookup();
    }
    uint32_t LookupResult() const override { return Resolved; }

    void Connect(uint32_t address, uint16_t port, uint32_t localAddress) override
    {
        Sock.SetLocalAddress(localAddress ? FormatIPv4(localAddress) : std::string());
        // Exceptions of platform/net are rethrown as SocketError, the type the engine catches.
        try {
            Sock.Connect(FormatIPv4(address), port);
        } catch (const ESocketException& e) {
            throw SocketError(e.what());
        }
    }

    uint16_t Listen(uint32_t address) override
    {
        try {
            Sock.Listen(FormatIPv4(address), "0");
        } catch (const ESocketException& e) {
            throw SocketError(e.what());
        }
        const auto name = Sock.GetSockName();
        // Without a port to return, the listener is closed before the error is thrown.
        if (!name) {
            Sock.Close();
            throw SocketError("Cannot read the listening port");
        }
        return name->port;
    }

    std::unique_ptr<FtpSocket> Accept(uint32_t& peerAddress) override
    {
        TAcceptedSocket accepted = Sock.Accept();
        if (!accepted.Valid())
            return nullptr;
        peerAddress = accepted.Peer().ip;
        // The accepted socket reports to the listener's FtpSocketEvents; handlers tell the two
        // apart by the socket reference each event carries.
        auto s = std::make_unique<TNetSocket>(Events);
        s->Sock.Adopt(std::move(accepted));
        return s;
    }

    long Receive(char* buffer, size_t length) override
    {
        // Receive takes an int, so the length is clamped: 4294967296 bytes of room become a
        // request for 2147483647.
        return Sock.Receive(buffer, int(std::min<size_t>(length, INT_MAX)));
    }

    bool Send(const char* data, size_t length) override
    {
        // Also false when the send succeeded but left bytes buffered in the socket, so a complete
        // send can be told from a partial one.
        return Sock.Send(data, length) >= 0 && Sock.BufferedCount() == 0;
    }

    int LastError() const override { return Sock.LastError(); }
    uint32_t LocalAddress() const override
    {
        const auto a = Sock.GetSockName();
        return a ? a->ip : 0;
    }
    uint32_t PeerAddress() const override
    {
        const auto a = Sock.GetPeerName();
        return a ? a->ip : 0;
    }
    int SendBufferSize() const override { return Sock.SendBufferSize(); }
    void SetLinger(bool on, int seconds) override { Sock.SetLinger(on, seconds); }

    void Close() override
    {
        LookupPending = false;
        Sock.Close();
    }
    void CloseDelayed() override { Sock.CloseDelayed(); }
    // Linger on with zero seconds makes the close drop unsent data and reset the connection, as
    // usual for sockets.
    void Reset() override
    {
        Sock.SetLinger(true, 0);
        Close();
    }
    void Shutdown() override { Sock.Shutdown(2); }

private:
    void Bind()
    {
        Sock.OnDnsLookupDone = [this](TAsyncSocket& s, int error) {
            LookupPending = false;
            // The flag clears before the event, so the handler already sees Closed and not
            // Resolving; a failed lookup and a result that ParseIPv4 rejects both leave 0.
            Resolved = error ? 0 : ParseIPv4(s.DnsResult()).value_or(0);
            Events.SocketLookupDone(*this, error);
        };
        Sock.OnSessionConnected = [this](TAsyncSocket&, int e) { Events.SocketConnected(*this, e); };
        Sock.OnDataAvailable = [this](TAsyncSocket&, int e) { Events.SocketReadable(*this, e); };
        Sock.OnDataSent = [this](TAsyncSocket&, int e) { Events.SocketSent(*this, e); };
        Sock.OnSessionClosed = [this](TAsyncSocket&, int e) { Events.SocketClosed(*this, e); };
        Sock.OnSessionAvailable = [this](TAsyncSocket&, int e) { Events.SocketAcceptable(*this, e); };
    }

    FtpSocketEvents& Events;
    mutable TAsyncSocket Sock; // its address queries are not const
    bool LookupPending = false;
    uint32_t Resolved = 0;
};

// The hidden window: the program's message receiver, whose posted messages keep the one event
// order with the sockets' events.
class TNetWindow final : public FtpWindow {
public:
    explicit TNetWindow(FtpWndProc proc)
        : Object(new MessageWindow([proc = std::move(proc)](MessageEvent& m) {
              proc(m.Msg, uint32_t(m.LParam));
          }))
    {
    }
    // Deleting the object drops the messages still posted to it.
    ~TNetWindow() override { delete Object; }

    void Post(uint32_t message, uint32_t lParam) override
    {
        PostMessage(Object, message, 0, intptr_t(lParam));
    }

private:
    MessageWindow* Object;
};

} // namespace

// Sees the application's end coming: the quit request, or the end of its loop.
class TFtpNetPlatform::TWatch final : public QObject {
public:
    TWatch()
    {
        // Without an application at construction nothing is hooked, and Terminating then rests on
        // closingDown alone.
        if (auto* app = QCoreApplication::instance()) {
            app->installEventFilter(this);
            QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { Quitting = true; });
        }
        Wake.setSingleShot(true);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a Quit sent to the application itself counts; returning false passes every event
        // on.
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            Quitting = true;
        return false;
    }
    bool Quitting = false;
    QTimer Wake; // ends a wait for events in time
};

TFtpNetPlatform& TFtpNetPlatform::Instance()
{
    static TFtpNetPlatform platform;
    return platform;
}

TFtpNetPlatform::TFtpNetPlatform() : Watch(new TWatch) {}

TFtpNetPlatform::~TFtpNetPlatform()
{
    // At program end the application may already be gone, and the watch with its children.
    if (QCoreApplication::instance())
        delete Watch;
}

std::unique_ptr<FtpSocket> TFtpNetPlatform::CreateSocket(FtpSocketEvents& events)
{
    return std::make_unique<TNetSocket>(events);
}

std::unique_ptr<FtpWindow> TFtpNetPlatform::AllocateWindow(FtpWndProc wndProc)
{
    return std::make_unique<TNetWindow>(std::move(wndProc));
}

int64_t TFtpNetPlatform::TickMs()
{
    // Only differences between ticks mean anything; the steady clock never goes back when the wall
    // clock changes.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string TFtpNetPlatform::ErrorText(int error)
{
    return SocketErrorDesc(error);
}

void TFtpNetPlatform::ProcessEvents(int maxWaitMs)
{
    // A socket's readiness is posted first and handled on the next round: send what was
    // posted, handle what is there, and only when nothing was, wait in the dispatcher for
    // more (bounded by the wake timer).
    QCoreApplication::sendPostedEvents();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    // processEvents returns false when it handled nothing, and only then is a wait allowed.
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) {
        // An earlier wake is kept: with 100 ms left and maxWaitMs 200 the timer stays, and with
        // 800 ms left it restarts at 200; a negative wait becomes 0.
        if (!Watch->Wake.isActive() || Watch->Wake.remainingTime() > maxWaitMs)
            Watch->Wake.start(std::max(maxWaitMs, 0));
        // The timer's expiry is itself an event, so this blocking call returns by then at the
        // latest.
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::sendPostedEvents();
}

bool TFtpNetPlatform::Terminating()
{
    // closingDown also covers an end the watch could not see, such as no application being present
    // when it was built.
    return Watch->Quitting || QCoreApplication::closingDown();
}

} // namespace qorm::ftp
