/*
 * Implements TIpClient around at most one live TIpDataSocket in Sock, passing the data socket's
 * reports on to the owner's handlers. Immediate connect failures, received lines, a full send
 * queue, further sending and the freeing of ended data sockets are posted to a hidden
 * MessageWindow and handled later from the event loop. Each posted message carries the socket
 * handle in WParam, and WindowMessage drops most of them once that handle is no longer current.
 * Alive lets code that ran a handler tell whether the handler destroyed the component.
 */
#include "term/session/IpClient.h"

#include "term/session/IpDataSocket.h"
#include "platform/net/NetAddress.h"
#include "platform/net/NetPlatform.h"
#include "platform/net/SocketError.h"
#include "platform/core/Messages.h"

#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace qorm;

namespace {

// Sits in the low bits of a CM_IPSOCKMESSAGE LParam beside the error code in the bits above 16,
// which WindowMessage takes back with LParam >> 16.
constexpr intptr_t FdConnect = 0x10;
// The component's own notice: the send queue of socket WParam refused a put.
constexpr uint32_t CM_IPQUEUEFULL = 0x12B0;
// The send queue of socket WParam has more to send than one write notice sends.
constexpr uint32_t CM_IPSENDMORE = 0x12B1;

// One counter shared by every component; a value equal to IpNoSocket or 0 is skipped by starting
// again at 1.
TIpSocketHandle NewHandle()
{
    static TIpSocketHandle last = 0;
    if (++last == IpNoSocket || last == 0)
        last = 1;
    return last;
}

[[noreturn]] void NotAssigned()
{
    throw std::runtime_error("Socket not assigned");
}

} // namespace

TIpClient::TIpClient(QObject* parent, NetPlatform* net)
    : TIpSockControl(parent),
      Net(net ? *net : TNetPlatform::Instance()),
      Window(new MessageWindow([this](MessageEvent& m) { WindowMessage(m); }, this)),
      Alive(std::make_shared<char>())
{
}

TIpClient::~TIpClient()
{
    // Destruction is silent: no events, no notices.
    Sock.reset();
    Ended.clear();
}

// ---- connection ------------------------------------------------------------------------------

void TIpClient::ConnectSocket(const std::string& url)
{
    // The old connection ends first, so its stDisconnect, where enabled, is reported before the
    // new one starts.
    if (Sock)
        CloseSocket();
    Url = url;
    // The last colon splits the text: "server:23" gives host "server" and port text "23"; without
    // a colon the whole text is the host and the port text is empty.
    const size_t colon = url.rfind(':');
    const std::string host = colon == std::string::npos ? url : url.substr(0, colon);
    const std::string portText = colon == std::string::npos ? std::string() : url.substr(colon + 1);
    const std::optional<uint16_t> port = ParsePort(portText);

    Sock = std::make_unique<TIpDataSocket>(*this, Net, NewHandle());
    TIpDataSocket& d = *Sock;
    // The data socket copies the component's TIpDataInits part now, so later changes to those
    // settings reach only the next connection.
    d.Inits = *this;

    int error = 0;
    std::string api = "connect";
    // An empty host is reported as a failed lookup on "gethostbyname", a port that does not parse
    // or is 0 as WSAEINVAL on "connect".
    if (host.empty())
        error = WSAHOST_NOT_FOUND, api = "gethostbyname";
    else if (!port || *port == 0)
        error = WSAEINVAL;
    else
        error = d.Start(host, *port, api);
    // The failure goes through the window like one found later; when it arrives, ConnectFailed
    // runs only if this data socket is still the current one.
    if (error) {
        // Told from the event loop, as a failure found later would be.
        PostMessage(Window, CM_IPSOCKMESSAGE, d.Handle, (intptr_t(error) << 16) | FdConnect,
                    QByteArray::fromStdString(api));
    }
}

void TIpClient::CloseSocket()
{
    if (Sock)
        Sock->CloseSocket();
}

bool TIpClient::Connected() const
{
    return Sock && Sock->Open();
}

TIpSocketHandle TIpClient::Handle() const
{
    return Sock ? Sock->Handle : IpNoSocket;
}

void TIpClient::ConnectFailed(int code, const char* api)
{
    const std::string apiName = api;
    StopTimer();
    if (Sock) {
        const TIpSocketHandle h = Sock->Handle;
        // The data socket is abandoned and parked in Ended until the posted CM_IPFREESOCKET frees
        // it; OnStatus hears nothing of a failed connect.
        Sock->Abandon();
        Ended.push_back(std::move(Sock));
        PostMessage(Window, CM_IPFREESOCKET, h, 0);
    }
    // Sock is empty by now, so OnError receives IpNoSocket as the handle.
    DoSocketError(code, apiName.c_str());
}

void TIpClient::PostQueueFull(TIpSocketHandle socket)
{
    PostMessage(Window, CM_IPQUEUEFULL, socket, 0);
}

void TIpClient::PostSendMore(TIpSocketHandle socket)
{
    PostMessage(Window, CM_IPSENDMORE, socket, 0);
}

void TIpClient::SocketEnded(TIpSocketHandle socket)
{
    StopTimer();
    if (!Sock || Sock->Handle != socket)
        return;
    // Sock is emptied before OnStatus runs, so inside the handler Connected() is false and
    // Handle() is IpNoSocket; conn and stats are read before the socket is parked.
    std::unique_ptr<TIpDataSocket> ended = std::move(Sock);
    const TIpConnRec conn = ended->ConnRec();
    const TIpSockStatRec stats = ended->Stats;
    Ended.push_back(std::move(ended));
    PostMessage(Window, CM_IPFREESOCKET, socket, 0);
    const std::weak_ptr<char> alive = Alive;
    if ((StatusEvents & IpStatusBit(stDisconnect)) && OnStatus)
        OnStatus(*this, socket, stDisconnect, conn, stats);
    if (alive.expired())
        return;
    for (IIpTerminalWindow* t : Registered)
        PostMessage(t->tmWindowObject(), CM_IPSOCKETSTATUS, socket, IpStatusDisconnected);
}

void TIpClient::DoStatus(TIpStatusType event)
{
    if (!Sock)
        return;
    const TIpSocketHandle h = Sock->Handle;
    const std::weak_ptr<char> alive = Alive;
    if ((StatusEvents & IpStatusBit(event)) && OnStatus)
        OnStatus(*this, h, event, Sock->ConnRec(), Sock->Stats);
    // The handler may have closed the connection (or started another) already.
    if (alive.expired() || event != stConnect || !Sock || Sock->Handle != h)
        return;
    StartTimer();
    for (IIpTerminalWindow* t : Registered)
        PostMessage(t->tmWindowObject(), CM_IPSOCKETSTATUS, h, IpStatusConnected);
}

void TIpClient::DoError(int code, const std::string& text)
{
    if (OnError)
        OnError(*this, Sock ? Sock->Handle : IpNoSocket, code, text);
}

void TIpClient::DoSocketError(int code, const char* api)
{
    char text[256];
    std::snprintf(text, sizeof text, "WinSock Error (%d): %s, on API '%s'", code,
                  SocketErrorDesc(code), api);
    DoError(code, text);
}

// Each line is posted, so OnReadLine runs from the event loop and not inside the data socket's
// read.
void TIpClient::DoReadLine(std::string line)
{
    // Lines nobody listens to are dropped here rather than posted.
    if (OnReadLine && Sock)
        PostMessage(Window, CM_IPLINEMESSAGE, Sock->Handle, 0, QByteArray::fromStdString(line));
}

void TIpClient::DoItemSent(uint32_t handle, uint32_t itemsLeft)
{
    if (OnItemSent && Sock)
        OnItemSent(*this, Sock->Handle, handle, itemsLeft);
}

void TIpClient::DoIdleTimeout(bool& reset)
{
    if (OnIdleTimeout && Sock)
        OnIdleTimeout(*this, Sock->Handle, reset);
}

void TIpClient::StartTimer()
{
    // Stopping first keeps one timer per component; a TimerInterval of 0 or less leaves none.
    StopTimer();
    if (TimerInterval > 0)
        TimerId = startTimer(TimerInterval);
}

void TIpClient::StopTimer()
{
    if (TimerId)
        killTimer(TimerId);
    TimerId = 0;
}

void TIpClient::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != TimerId) {
        TIpSockControl::timerEvent(event);
        return;
    }
    if (Sock)
        Sock->Timer(uint32_t(TimerInterval));
}

void TIpClient::WindowMessage(MessageEvent& m)
{
    switch (m.Msg) {
    case CM_IPTERMRESIZE:
        // A handle whose data socket is gone is ignored.
        if (Sock && Sock->Handle == m.WParam && Sock->Open())
            Sock->SendTerminalSize();
        break;
    case CM_IPFREESOCKET:
        // Frees the parked data socket with this handle; a handle already freed erases nothing.
        std::erase_if(Ended, [&](const auto& d) { return d->Handle == m.WParam; });
        break;
    case CM_IPLINEMESSAGE:
        // OnReadLine is checked again since it may have been cleared after the post; the handle is
        // not compared, so lines of a connection that has since ended still arrive with its
        // handle.
        if (OnReadLine)
            OnReadLine(*this, TIpSocketHandle(m.WParam), m.Data.toStdString());
        break;
    case CM_IPSOCKMESSAGE:
        // The error code comes back from the upper bits of LParam and the API name from the
        // message's data.
        if (Sock && Sock->Handle == m.WParam)
            ConnectFailed(int(m.LParam >> 16), m.Data.constData());
        break;
    case CM_IPTERMREADY:
        if (Sock && Sock->Handle == m.WParam)
            Sock->TerminalReady();
        break;
    case CM_IPSENDMORE:
        if (Sock && Sock->Handle == m.WParam)
            Sock->SendMore();
        break;
    case CM_IPQUEUEFULL:
        // The full queue is reported only while that connection is still open; the data socket
        // posts it at most once per connection.
        if (Sock && Sock->Handle == m.WParam && Sock->Open())
            DoError(IpErrSendQueueFull, IpTextSendQueueFull);
        break;
    default:
        break;
    }
}

// ---- sending ---------------------------------------------------------------------------------

uint32_t TIpClient::PutString(std::string_view text, bool closeAfterSend)
{
    return PutBlock(text.data(), text.size(), closeAfterSend);
}

uint32_t TIpClient::PutBlock(const void* data, size_t count, bool closeAfterSend)
{
    if (!Connected())
        NotAssigned();
    // Sent as a user put: IAC is doubled in Telnet mode and a full queue throws EIpSessionError.
    return Sock->PutData(static_cast<const char*>(data), count, nullptr, closeAfterSend, false,
                         false);
}

uint32_t TIpClient::PutStream(std::istream& stream, bool closeAfterSend)
{
    if (!Connected())
        NotAssigned();
    return Sock->PutData(nullptr, 0, &stream, closeAfterSend, false, false);
}

// ---- statistics ------------------------------------------------------------------------------

uint32_t TIpClient::IdleTime() const
{
    return Sock ? Sock->IdleTime : 0;
}

TIpSockStatRec TIpClient::StatusSnapshot() const
{
    return Sock ? Sock->Stats : TIpSockStatRec{};
}

void TIpClient::ResetStats()
{
    if (Sock)
        Sock->ResetStats();
}

int TIpClient::CurrentReceiveBufferSize() const
{
    return Sock ? Sock->BufferSize(true) : 0;
}

int TIpClient::CurrentSendBufferSize() const
{
    return Sock ? Sock->BufferSize(false) : 0;
}

// ---- terminals -------------------------------------------------------------------------------

TIpDataSocket& TIpClient::Data(TIpSocketHandle socket) const
{
    // Throws for a stale handle or a connection that has ended, as for no connection.
    if (!Sock || Sock->Handle != socket || Sock->Ended())
        NotAssigned();
    return *Sock;
}

void TIpClient::RegisterTerminal(IIpTerminalWindow* window)
{
    if (!window || std::find(Registered.begin(), Registered.end(), window) != Registered.end())
        return;
    Registered.push_back(window);
    // A window registered after the connect broadcast hears at once that the connection is up.
    if (Connected())
        PostMessage(window->tmWindowObject(), CM_IPSOCKETSTATUS, Sock->Handle, IpStatusConnected);
}

void TIpClient::DeRegisterTerminal(IIpTerminalWindow* window)
{
    std::erase(Registered, window);
    // A window that goes is never posted to or asked again.
    if (Sock)
        Sock->ForgetTerminal(window);
    // Parked data sockets may still hold the window too, and forget it here.
    for (auto& d : Ended)
        d->ForgetTerminal(window);
}

bool TIpClient::scAttachTerminal(TIpSocketHandle socket, IIpTerminalWindow* window)
{
    if (!window || !Sock || Sock->Handle != socket || Sock->Ended())
        return false;
    Sock->AttachTerminal(window);
    return true;
}

void TIpClient::scDetachTerminal(TIpSocketHandle socket, IIpTerminalWindow* window)
{
    if (Sock && Sock->Handle == socket)
        Sock->DetachTerminal(window);
}

IIpTerminalWindow* TIpClient::GetMasterTerminal(TIpSocketHandle socket) const
{
    return Sock && Sock->Handle == socket ? Sock->MasterTerminal() : nullptr;
}

void TIpClient::SetMasterTerminal(TIpSocketHandle socket, IIpTerminalWindow* window)
{
    if (Sock && Sock->Handle == socket)
        Sock->SetMasterTerminal(window);
}

void TIpClient::scPutBlock(TIpSocketHandle socket, const void* data, size_t count,
                           bool closeAfterSend)
{
    TIpDataSocket& d = Data(socket);
    if (!d.Open())
        NotAssigned();
    // Keys and reports a full queue refuses are dropped: one report for the connection, not
    // an error per key or per report a host asks for.
    d.PutData(static_cast<const char*>(data), count, nullptr, closeAfterSend, false, false, true);
}

QObject* TIpClient::scWindowObject()
{
    return Window;
}
