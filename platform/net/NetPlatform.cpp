/*
 * Puts the engine's network platform on top of TAsyncSocket. TSeamSocket turns each NetSocket call
 * into a TAsyncSocket call and forwards its seven events to the NetSocketEvents sink, translating
 * ESocketException into NetSocketError. TNetWindow posts the program's messages to a message
 * window, so they share one event order with the sockets. TNetPlatform creates both, supplies a
 * monotonic clock and error texts, and pumps the Qt event loop for callers that wait by hand; a
 * TWatch child of the application records a quit request so Terminating() can tell.
 */
#include "platform/net/NetPlatform.h"

#include "platform/net/AsyncSocket.h"
#include "platform/net/NetAddress.h"
#include "platform/net/SocketError.h"
#include "platform/net/SysCalls.h"
#include "platform/core/Messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>

namespace qorm {

namespace {

// A socket of platform/net behind the engine's seam.
class TSeamSocket final : public NetSocket {
public:
    TSeamSocket(NetSocketEvents& events, std::shared_ptr<TSysCalls> sys)
        : Events(events), Sock(nullptr, sys), Sys(std::move(sys))
    {
        Bind();
    }

    TNetSockState State() const override
    {
        switch (Sock.State()) {
        case wsDnsLookup:
        case wsConnecting:
            return TNetSockState::Connecting;
        case wsConnected:
            return TNetSockState::Connected;
        case wsListening:
            return TNetSockState::Listening;
        case wsClosed:
            break;
        }
        // A closed socket with a stand-alone look-up outstanding reports Resolving; LookupPending
        // is set by Lookup and cleared by the look-up handler, CancelLookup and Close.
        return LookupPending ? TNetSockState::Resolving : TNetSockState::Closed;
    }

    void Lookup(const std::string& name) override
    {
        LookupPending = true;
        Sock.DnsLookup(name);
    }
    void CancelLookup() override
    {
        LookupPending = false;
        Sock.CancelDnsLookup();
    }
    uint32_t LookupResult() const override { return Resolved; }

    void SetBeforeConnect(std::function<void()> hook) override
    {
        Sock.SetBeforeConnect(std::move(hook));
    }

    void Connect(uint32_t address, uint16_t port, uint32_t localAddress) override
    {
        // A local address of 0 becomes the empty text, which binds to any address.
        Sock.SetLocalAddress(localAddress ? TSockAddr{localAddress, 0}.IpText() : std::string());
        try {
            // Passing dotted text means the socket never looks up a name, so the system socket
            // exists as soon as this returns.
            Sock.Connect(TSockAddr{address, 0}.IpText(), port);
        } catch (const ESocketException& e) {
            throw NetSocketError(e.what(), e.Code(), e.Api());
        }
    }

    uint16_t Listen(uint32_t address) override
    {
        try {
            // Port "0" lets the system pick a free port, which is then read back and returned.
            Sock.Listen(TSockAddr{address, 0}.IpText(), "0");
        } catch (const ESocketException& e) {
            throw NetSocketError(e.what(), e.Code(), e.Api());
        }
        const auto name = Sock.GetSockName();
        if (!name) {
            // Closing a listening socket sends no report, so the failure reaches the caller only
            // through the exception.
            Sock.Close();
            throw NetSocketError("Cannot read the listening port");
        }
        return name->port;
    }

    std::unique_ptr<NetSocket> Accept(uint32_t& peerAddress) override
    {
        TAcceptedSocket accepted = Sock.Accept();
        if (!accepted.Valid())
            return nullptr;
        peerAddress = accepted.Peer().ip;
        // The new wrapper reports to the same event sink, and Adopt starts it as an already
        // connected session.
        auto s = std::make_unique<TSeamSocket>(Events, Sys);
        s->Sock.Adopt(std::move(accepted));
        return s;
    }

    long Receive(char* buffer, size_t length) override
    {
        // The length is clamped so that a size_t above INT_MAX cannot wrap to a negative int.
        return Sock.Receive(buffer, int(std::min<size_t>(length, INT_MAX)));
    }

    bool Send(const char* data, size_t length) override
    {
        // True only when everything went out at once; false also when bytes wait in the buffer, in
        // which case a sent event follows later.
        return Sock.Send(data, length) >= 0 && Sock.BufferedCount() == 0;
    }

    long SendRaw(const char* data, size_t length) override
    {
        return Sock.SendRaw(data, length);
    }

    int LastError() const override { return Sock.LastError(); }
    uint32_t LocalAddress() const override { return Name(false).ip; }
    uint32_t PeerAddress() const override { return Name(true).ip; }
    int SendBufferSize() const override { return Sock.SendBufferSize(); }
    int ReceiveBufferSize() const override { return Sock.ReceiveBufferSize(); }
    int SetSendBufferSize(int bytes) override { return Sock.SetSendBufferSize(bytes); }
    int SetReceiveBufferSize(int bytes) override { return Sock.SetReceiveBufferSize(bytes); }
    uint16_t LocalPort() const override { return Name(false).port; }
    uint16_t PeerPort() const override { return Name(true).port; }
    void SetLinger(bool on, int seconds) override { Sock.SetLinger(on, seconds); }

    void Close() override
    {
        LookupPending = false;
        Sock.Close();
    }
    void CloseDelayed() override { Sock.CloseDelayed(); }
    void Reset() override
    {
        // Linger 0 makes the close a reset; the setting stays on the socket for its later
        // sessions.
        Sock.SetLinger(true, 0);
        Close();
    }
    void Shutdown() override { Sock.Shutdown(2); }
    void ShutdownSend() override { Sock.Shutdown(1); }

private:
    // This end's or the peer's address and port; zeros when there is none.
    TSockAddr Name(bool peer) const
    {
        return (peer ? Sock.GetPeerName() : Sock.GetSockName()).value_or(TSockAddr{});
    }

    void Bind()
    {
        Sock.OnDnsLookupDone = [this](TAsyncSocket& s, int error) {
            LookupPending = false;
            // The address comes back from the dotted result text; an error, or text that does not
            // parse, leaves 0.
            Resolved = error ? 0 : ParseIPv4(s.DnsResult()).value_or(0);
            Events.SocketLookupDone(*this, error);
        };
        // The handlers capture this, and Sock is a member, so they never outlive the wrapper.
        Sock.OnSessionConnected = [this](TAsyncSocket&, int e) { Events.SocketConnected(*this, e); };
        Sock.OnDataAvailable = [this](TAsyncSocket&, int e) { Events.SocketReadable(*this, e); };
        Sock.OnDataSent = [this](TAsyncSocket&, int e) { Events.SocketSent(*this, e); };
        Sock.OnSessionClosed = [this](TAsyncSocket&, int e) { Events.SocketClosed(*this, e); };
        Sock.OnSessionAvailable = [this](TAsyncSocket&, int e) { Events.SocketAcceptable(*this, e); };
        Sock.OnWriteReady = [this](TAsyncSocket&, int e) { Events.SocketWritable(*this, e); };
    }

    NetSocketEvents& Events;
    mutable TAsyncSocket Sock; // its address queries are not const
    std::shared_ptr<TSysCalls> Sys;
    bool LookupPending = false;
    uint32_t Resolved = 0;
};

// The hidden window: the program's message receiver, whose posted messages keep the one event
// order with the sockets' events.
class TNetWindow final : public NetWindow {
public:
    explicit TNetWindow(NetWndProc proc)
        : Object(new MessageWindow([proc = std::move(proc)](MessageEvent& m) {
              proc(m.Msg, uint32_t(m.LParam));
          }))
    {
    }
    // Deleting the object drops the messages still posted to it.
    ~TNetWindow() override { delete Object; }

    void Post(uint32_t message, uint32_t lParam) override
    {
        // The 32-bit lParam travels in the message's pointer-sized field and is narrowed back in
        // the window procedure.
        PostMessage(Object, message, 0, intptr_t(lParam));
    }

private:
    MessageWindow* Object;
};

} // namespace

// Sees the application's end coming: the quit request, or the end of its loop. A child of the
// application, so it never outlives it.
class TNetPlatform::TWatch final : public QObject {
public:
    TWatch(QCoreApplication* app, bool& quit) : QObject(app), Quit(quit)
    {
        // The filter sees the Quit event posted to the application, which may come before
        // aboutToQuit.
        app->installEventFilter(this);
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { Quit = true; });
        // Its timeout alone is enough to wake the dispatcher out of a wait.
        Wake.setSingleShot(true);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            Quit = true;
        // Returning false lets the Quit event go on to the application.
        return false;
    }
    bool& Quit;
    QTimer Wake; // ends a wait for events in time
};

TNetPlatform& TNetPlatform::Instance()
{
    static TNetPlatform platform;
    return platform;
}

TNetPlatform::TNetPlatform(std::shared_ptr<TSysCalls> sys)
    : Sys(sys ? std::move(sys) : TSysCalls::Posix())
{
    // The watch is made here when an application already exists; otherwise Watcher() tries again
    // on each ProcessEvents.
    Watcher();
}

TNetPlatform::~TNetPlatform()
{
    // Gone already when the application went first.
    delete Watch.data();
}

TNetPlatform::TWatch* TNetPlatform::Watcher()
{
    if (!Watch) {
        if (auto* app = QCoreApplication::instance()) {
            // A new watch starts with the flag cleared, so a quit seen by a former application
            // does not carry over.
            AppQuit = false;
            Watch = new TWatch(app, AppQuit);
        }
    }
    return Watch.data();
}

std::unique_ptr<NetSocket> TNetPlatform::CreateSocket(NetSocketEvents& events)
{
    return std::make_unique<TSeamSocket>(events, Sys);
}

std::unique_ptr<NetWindow> TNetPlatform::AllocateWindow(NetWndProc wndProc)
{
    return std::make_unique<TNetWindow>(std::move(wndProc));
}

int64_t TNetPlatform::TickMs()
{
    // The steady clock is never set back, so differences of two ticks give real elapsed time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string TNetPlatform::ErrorText(int error)
{
    return SocketErrorDesc(error);
}

void TNetPlatform::ProcessEvents(int maxWaitMs)
{
    // A socket's readiness is posted first and handled on the next round: send what was
    // posted, handle what is there, and only when nothing was, wait in the dispatcher for
    // more (bounded by the wake timer).
    QCoreApplication::sendPostedEvents();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    TWatch* watch = Watcher();
    if (!dispatcher || !watch)
        return;
    // The wake timer is only shortened, never lengthened: with maxWaitMs 50 and 200 ms left it
    // restarts at 50, with 20 ms left it stays, and a negative wait becomes 0.
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) {
        if (!watch->Wake.isActive() || watch->Wake.remainingTime() > maxWaitMs)
            watch->Wake.start(std::max(maxWaitMs, 0));
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // Readiness posted during the wait is handled here, in the same call, rather than on the next
    // round.
    QCoreApplication::sendPostedEvents();
}

bool TNetPlatform::Terminating()
{
    // True once a quit was asked for, while the application is shutting down, or when there is
    // none.
    return AppQuit || QCoreApplication::closingDown() || !QCoreApplication::instance();
}

} // namespace qorm
