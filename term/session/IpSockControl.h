// The contract between a terminal window and the socket component that carries its session.
//
// A terminal window registers with a socket component to hear of connects and disconnects
// (CM_IPSOCKETSTATUS), attaches to the connected socket to be posted the received bytes
// (CM_IPTERMDATA), and sends keys and reports back through the component. The component knows
// a window only through IIpTerminalWindow, and a window knows the component only through
// TIpSockControl, so the window and the session are built and tested apart.
//
// Every call runs on the GUI thread. Messages are posted (never sent) with qorm::PostMessage to
// the QObject a side names; a message to an object that is gone is dropped.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorm {

// A socket as the terminal sees it: a connection id from a counter, never a file descriptor.
using TIpSocketHandle = uint32_t;
constexpr TIpSocketHandle IpNoSocket = 0xFFFFFFFFu;

// Private message numbers shared by the window and the session.
constexpr uint32_t CM_IPSOCKMESSAGE = 0x1291;
constexpr uint32_t CM_IPSOCKETSTATUS = 0x1292;  // WParam socket, LParam IpStatusConnected/...
constexpr uint32_t CM_IPFREESOCKET = 0x1293;
constexpr uint32_t CM_IPLINEMESSAGE = 0x1294;
constexpr uint32_t CM_IPTERMDATA = 0x1295;      // the bytes ride in the message's Data
constexpr uint32_t CM_IPTERMRESIZE = 0x1296;    // WParam the terminal's socket, LParam 0
constexpr uint32_t CM_IPTERMFORCESIZE = 0x12A0;
constexpr uint32_t CM_IPTERMSTUFF = 0x12A1;
// WParam the terminal's socket: the window, which held more than IpTermBacklog received bytes
// not yet shown, has caught up; the session reads on.
constexpr uint32_t CM_IPTERMREADY = 0x1297;

// While a window holds more received bytes than this, not yet shown, the session reads nothing
// more (the host waits in the socket's flow control), so a host cannot make it hold more than
// it can show.
constexpr size_t IpTermBacklog = 1u << 20;

// LParam of CM_IPSOCKETSTATUS: low word 1 connected, 2 disconnected; high word 1.
constexpr intptr_t IpStatusConnected = 0x00010001;
constexpr intptr_t IpStatusDisconnected = 0x00010002;

// What the session needs of a terminal window. The window implements it.
class IIpTerminalWindow {
public:
    // The object CM_IPSOCKETSTATUS and CM_IPTERMDATA are posted to (the window itself).
    virtual QObject* tmWindowObject() = 0;
    // The NAWS payload: columns high, columns low, rows high, rows low (4 bytes).
    virtual std::string tmGetTelnetTermSize() const = 0;
    // The TelnetTermType of the explicitly assigned emulator; empty while the window runs
    // its internal emulator (the session then answers "dumb").
    virtual std::string tmGetTelnetTermType() const = 0;
    // The host echoes what it receives (it agreed WILL ECHO) or stopped doing so: while it
    // echoes, a half-duplex window does not also echo typed characters locally.
    virtual void tmSetRemoteEcho(bool hostEchoes) = 0;
    // Received bytes the window holds but has not yet shown (IpTermBacklog).
    virtual size_t tmPendingBytes() const { return 0; }

protected:
    ~IIpTerminalWindow() = default;
};

// The socket component as a terminal window uses it. The session's client implements it.
class TIpSockControl : public QObject {
public:
    using QObject::QObject;

    // Registered windows are posted CM_IPSOCKETSTATUS on every connect and disconnect; a
    // registration while a connection is up is answered with a connect notice.
    virtual void RegisterTerminal(IIpTerminalWindow* window) = 0;
    virtual void DeRegisterTerminal(IIpTerminalWindow* window) = 0;
    // False when no such socket exists; true once the data socket posts the window its data.
    virtual bool scAttachTerminal(TIpSocketHandle socket, IIpTerminalWindow* window) = 0;
    // Nothing for an unknown socket.
    virtual void scDetachTerminal(TIpSocketHandle socket, IIpTerminalWindow* window) = 0;
    // nullptr when the socket has none or is unknown.
    virtual IIpTerminalWindow* GetMasterTerminal(TIpSocketHandle socket) const = 0;
    virtual void SetMasterTerminal(TIpSocketHandle socket, IIpTerminalWindow* window) = 0;
    // Queues the bytes Telnet-escaped; throws std::runtime_error("Socket not assigned") for a
    // socket the component does not know. Bytes a full send queue refuses are dropped (the
    // component reports the full queue once).
    virtual void scPutBlock(TIpSocketHandle socket, const void* data, size_t count,
                            bool closeAfterSend) = 0;
    void scPutString(TIpSocketHandle socket, std::string_view text, bool closeAfterSend)
    {
        scPutBlock(socket, text.data(), text.size(), closeAfterSend);
    }
    // The target of CM_IPTERMRESIZE (the component's hidden window).
    virtual QObject* scWindowObject() = 0;
};

} // namespace qorm
