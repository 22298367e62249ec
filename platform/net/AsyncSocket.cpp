/*
 * Runs a non-blocking IPv4 TCP socket on the Qt event loop, making every system call through a
 * TSysCalls object (POSIX by default). Each connecting, listening or connected session gets a
 * fresh id. Notifier readiness and internal conditions become posted TNetEvents stamped with that
 * id, and customEvent drops any event whose id no longer matches, so a newer session never sees an
 * older one's events. Handlers run through Fire, which uses weak copies of alive_ to report
 * whether the object survived them. Sends go straight to the system and queue the remainder in
 * sendBuf_, which write readiness flushes. Teardown closes the descriptor and resets the socket to
 * wsClosed.
 */
#include "platform/net/AsyncSocket.h"

#include "platform/net/NameLookup.h"
#include "platform/net/SysCalls.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>

namespace qorm {

namespace {

// Connection ids and look-up serials, one counter for the whole process.
std::atomic<uint64_t> gNextId{0};

// The pre-increment starts at 1, so 0 never names a session or look-up. customEvent treats an id
// or serial of 0 as none.
uint64_t NextId() { return ++gNextId; }

bool IsWouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// A receive that fails: EPIPE there means the peer reset a connection this side had half
// closed, not a send after shutdown.
int ReadErrorCode(int err) { return err == EPIPE ? WSAECONNRESET : SocketErrorFromErrno(err); }

// Unread received bytes at close() make the system reset the connection and throw away what
// it has not sent yet; an orderly close reads (and drops) this much first.
constexpr size_t kCloseDrainLimit = 256 * 1024;

} // namespace

// --- events ----------------------------------------------------------------------------------

class TAsyncSocket::TNetEvent : public QEvent {
public:
    // EventType registers its type once per process through the function-local static, and
    // customEvent tests every event against it.
    TNetEvent(TKind kind_, uint64_t id_) : QEvent(EventType()), kind(kind_), id(id_) {}
    static QEvent::Type EventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    TKind kind;
    uint64_t id;
};

TSocketEvent& TSocketEvent::operator=(TSocketHandler handler)
{
    // An empty handler is stored as null. The handler is kept in a shared_ptr because Fire copies
    // it, so a handler that rebinds its own event keeps running safely. HandlerBound then gets the
    // chance to deliver a readiness that was waiting for this handler.
    fn_ = handler ? std::make_shared<const TSocketHandler>(std::move(handler)) : nullptr;
    owner_.HandlerBound(*this);
    return *this;
}

TSocketEvent& TSocketEvent::operator=(std::nullptr_t)
{
    fn_.reset();
    return *this;
}

// --- accepted connection -----------------------------------------------------------------

TAcceptedSocket::TAcceptedSocket(TAcceptedSocket&& other) noexcept
    : fd_(other.fd_), peer_(other.peer_), error_(other.error_), sys_(std::move(other.sys_))
{
    // The moved-from object gives up the descriptor, so only one owner closes it.
    other.fd_ = -1;
}

TAcceptedSocket& TAcceptedSocket::operator=(TAcceptedSocket&& other) noexcept
{
    if (this != &other) {
        // Reset closes this object's own descriptor before it takes over the other one.
        Reset();
        fd_ = other.fd_;
        peer_ = other.peer_;
        error_ = other.error_;
        sys_ = std::move(other.sys_);
        other.fd_ = -1;
    }
    return *this;
}

TAcceptedSocket::~TAcceptedSocket() { Reset(); }

void TAcceptedSocket::Reset()
{
    // Without sys_, as in a default-constructed or failed result, there is nothing to close.
    if (fd_ >= 0 && sys_)
        sys_->Close(fd_);
    fd_ = -1;
}

// --- life --------------------------------------------------------------------------------

TAsyncSocket::TAsyncSocket(QObject* parent, std::shared_ptr<TSysCalls> sys)
    : QObject(parent), sys_(sys ? std::move(sys) : TSysCalls::Posix()),
      alive_(std::make_shared<char>(0))
{
}

TAsyncSocket::~TAsyncSocket()
{
    // The destructor gives the orderly drain but no OnSessionClosed. Resetting alive_ then expires
    // the weak copies, so a Fire whose handler deleted this object returns false.
    CancelDnsLookup();
    Teardown(true);
    alive_.reset();
}

bool TAsyncSocket::Fire(const TSocketEvent& event, int error)
{
    // The copy keeps the handler alive even if it clears or replaces its own event while running.
    auto fn = event.fn_;
    if (!fn)
        return true;
    std::weak_ptr<char> alive = alive_;
    (*fn)(*this, error);
    // False means the handler destroyed this object, and callers must touch no members after that.
    return !alive.expired();
}

void TAsyncSocket::HandlerBound(const TSocketEvent& event)
{
    // A readiness that found no handler is delivered now: re-arming the notifier makes the
    // still-pending condition post its event again, in order with everything else.
    if (!readPending_ || readDispatch_ > 0)
        return;
    // Only the event that matches the state consumes the readiness: data when connected, new
    // sessions when listening.
    if ((&event == &OnDataAvailable && state_ == wsConnected) ||
        (&event == &OnSessionAvailable && state_ == wsListening))
        ArmRead();
}

uint64_t TAsyncSocket::NewSession(TSocketState state)
{
    // The new id makes events still queued for the previous session fall out in customEvent.
    id_ = NextId();
    state_ = state;
    readPosted_ = writePosted_ = readPending_ = false;
    readDispatch_ = 0;
    readTaken_ = false;
    peerEnd_ = false;
    peerEndError_ = 0;
    failingConnect_ = false;
    failError_ = 0;
    sendBuf_.Clear();
    rawBlocked_ = closeAfterSend_ = dataSentPosted_ = sendShut_ = shutAfterSend_ = false;
    endError_ = 0;
    pendingConnectError_ = 0;
    lastError_ = 0;
    return id_;
}

void TAsyncSocket::Teardown(bool orderly)
{
    // Only the connect look-up is cancelled here. DnsLookup's own look-up is left to
    // CancelDnsLookup.
    CancelNameLookup(connectLookup_);
    if (timerId_) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    // Notifiers go before their descriptor is closed.
    delete readNotifier_;
    readNotifier_ = nullptr;
    delete writeNotifier_;
    writeNotifier_ = nullptr;
    if (fd_ >= 0) {
        // A session whose send failed ends hard: an orderly end would tell the peer that it
        // has everything.
        if (lingerReset_ || endError_ != 0) {
            // Linger on with a zero timeout makes close() send a reset instead of an orderly end.
            const linger lg{1, 0};
            sys_->SetSockOpt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        } else if (orderly && state_ == wsConnected && !peerEnd_) {
            char scratch[16 * 1024];
            // Draining stops at would-block or the peer's end (n <= 0), or after kCloseDrainLimit
            // bytes, which is 16 reads of 16 KiB.
            for (size_t drained = 0; drained < kCloseDrainLimit;) {
                const ssize_t n = sys_->Recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
                if (n <= 0)
                    break;
                drained += size_t(n);
            }
        }
        sys_->Close(fd_);
        fd_ = -1;
    }
    // The state is reset even when no descriptor was open yet, as during a name look-up.
    state_ = wsClosed;
    id_ = 0;
    sendBuf_.Clear();
    readPending_ = false;
    readDispatch_ = 0;
    closeAfterSend_ = false;
}

void TAsyncSocket::Close()
{
    CancelDnsLookup();
    if (state_ == wsClosed)
        return;
    // A listening socket has no session to report closed.
    const bool session = state_ != wsListening;
    // A failed send's error wins. Otherwise the error of a connect that is failing is used, else
    // 0.
    const int error = ClosingError(failingConnect_ ? failError_ : 0);
    Teardown(true);
    if (session)
        Fire(OnSessionClosed, error);
}

void TAsyncSocket::CloseDelayed()
{
    // Only a connected session waits for its buffer; any other state closes at once.
    if (state_ != wsConnected) {
        Close();
        return;
    }
    closeAfterSend_ = true;
    // With nothing buffered, the posted DataSent ends the session from the event loop through
    // HandleDataSent, not inside this call.
    if (sendBuf_.Empty())
        PostDataSent();
}

void TAsyncSocket::EndSession(int error)
{
    error = ClosingError(error);
    Teardown(true);
    Fire(OnSessionClosed, error);
}

int TAsyncSocket::ClosingError(int error) const
{
    // The first failed send's error outranks whatever ends the session later.
    return endError_ != 0 ? endError_ : error;
}

// --- connect -----------------------------------------------------------------------------

void TAsyncSocket::Connect(const std::string& host, const std::string& port)
{
    if (state_ != wsClosed)
        throw ESocketException(WSAEISCONN, "connect");
    const auto p = ParsePort(port);
    // ParsePort gives nothing for a port it cannot read, and that is reported as WSAEINVAL.
    if (!p)
        throw ESocketException(WSAEINVAL, "connect");
    Connect(host, *p);
}

void TAsyncSocket::Connect(const std::string& host, uint16_t port)
{
    if (state_ != wsClosed)
        throw ESocketException(WSAEISCONN, "connect");
    CancelDnsLookup();
    const auto ip = ParseIPv4(host);
    // A dotted address skips the look-up. For a name, the result comes back to customEvent with
    // id_ as its serial.
    NewSession(ip ? wsConnecting : wsDnsLookup);
    port_ = port;
    if (ip) {
        std::string api;
        if (const int error = StartConnect(*ip, api)) {
            // Teardown(false) closes without draining and returns to wsClosed, so Connect can be
            // called again.
            Teardown(false);
            throw ESocketException(error, api);
        }
    } else {
        connectLookup_ = StartNameLookup(sys_, host, this, id_);
    }
    // The one timer covers the look-up and the connect together, and timerEvent fails the attempt
    // with WSAETIMEDOUT.
    if (connectTimeoutMs_ > 0)
        timerId_ = startTimer(connectTimeoutMs_);
}

// Makes the socket and starts the non-blocking connect. Returns an error only for what fails
// before the connect itself (socket, bind); the connect's outcome is always posted.
int TAsyncSocket::StartConnect(uint32_t ip, std::string& api)
{
    state_ = wsConnecting;
    fd_ = sys_->Socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        api = "socket";
        return SocketErrorFromErrno(errno);
    }
    if (!localAddr_.empty() && localAddr_ != "0.0.0.0") {
        const auto local = ParseIPv4(localAddr_);
        if (!local) {
            api = "bind";
            return WSAEINVAL;
        }
        const sockaddr_in sa = TSockAddr{*local, 0}.ToSockaddr();
        if (sys_->Bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            api = "bind";
            return SocketErrorFromErrno(errno);
        }
    }
    if (beforeConnect_) {
        const auto hook = beforeConnect_; // may replace itself
        hook();
    }
    const sockaddr_in sa = TSockAddr{ip, port_}.ToSockaddr();
    int rc;
    do
        rc = sys_->Connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    while (rc != 0 && errno == EINTR);
    MakeNotifiers(true);
    // Even an immediate success goes through write readiness, so OnSessionConnected always fires
    // from the event loop.
    if (rc == 0 || errno == EINPROGRESS) {
        ArmWrite(); // writable = the connect has finished, one way or the other
    } else {
        // The error waits in pendingConnectError_ until the ConnectFailed event arrives, which
        // acts only while the socket is still wsConnecting.
        pendingConnectError_ = SocketErrorFromErrno(errno);
        Post(TKind::ConnectFailed);
    }
    return 0;
}

void TAsyncSocket::ConnectDone(int error)
{
    if (timerId_) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    if (error) {
        FailConnect(error);
        return;
    }
    state_ = wsConnected;
    // Reading is armed before the handler runs, so data that arrives meanwhile posts its event.
    ArmRead();
    Fire(OnSessionConnected, 0);
}

void TAsyncSocket::FailConnect(int error)
{
    // This snapshot lets the code tell, after the handler, whether the handler closed or reopened
    // the socket.
    const uint64_t id = id_;
    failingConnect_ = true;
    failError_ = error;
    std::weak_ptr<char> alive = alive_;
    try {
        if (!Fire(OnSessionConnected, error))
            return;
    } catch (...) {
        // The close report still follows, from the event loop.
        if (!alive.expired() && id_ == id) {
            // The error rides in peerEndError_ to the EndSession event.
            peerEndError_ = error;
            Post(TKind::EndSession);
        }
        throw;
    }
    if (id_ == id) // the handler did not close: close and report here
        EndSession(error);
}

void TAsyncSocket::DnsLookup(const std::string& name)
{
    CancelDnsLookup();
    dnsResult_.clear();
    // A new serial makes the result of any earlier look-up miss in customEvent.
    dnsSerial_ = NextId();
    // A literal address is answered by a posted event, so OnDnsLookupDone never fires inside
    // DnsLookup.
    if (const auto ip = ParseIPv4(name)) {
        dnsResult_ = TSockAddr{*ip, 0}.IpText();
        QCoreApplication::postEvent(this, new TLookupDoneEvent(dnsSerial_, 0, *ip));
        return;
    }
    dnsLookup_ = StartNameLookup(sys_, name, this, dnsSerial_);
}

void TAsyncSocket::CancelDnsLookup()
{
    CancelNameLookup(dnsLookup_);
    dnsSerial_ = 0;
}

// --- listen and accept -------------------------------------------------------------------

void TAsyncSocket::Listen(const std::string& addr, const std::string& port, int backlog)
{
    if (state_ != wsClosed)
        throw ESocketException(WSAEISCONN, "listen");
    // An empty address binds to 0, meaning every local address.
    const auto ip = addr.empty() ? std::optional<uint32_t>(0) : ParseIPv4(addr);
    const auto p = ParsePort(port);
    if (!ip || !p)
        throw ESocketException(WSAEINVAL, "bind");
    CancelDnsLookup();
    NewSession(wsListening);
    fd_ = sys_->Socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        const int error = SocketErrorFromErrno(errno);
        Teardown(false);
        throw ESocketException(error, "socket");
    }
    const int one = 1;
    // SO_REUSEADDR lets the port be bound again while old connections linger in TIME_WAIT. Its
    // result is not checked.
    sys_->SetSockOpt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in sa = TSockAddr{*ip, *p}.ToSockaddr();
    if (sys_->Bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        const int error = SocketErrorFromErrno(errno);
        Teardown(false);
        throw ESocketException(error, "bind");
    }
    if (sys_->Listen(fd_, backlog) != 0) {
        const int error = SocketErrorFromErrno(errno);
        Teardown(false);
        throw ESocketException(error, "listen");
    }
    MakeNotifiers(false);
    ArmRead();
}

TAcceptedSocket TAsyncSocket::Accept()
{
    TAcceptedSocket result;
    if (state_ != wsListening) {
        // Accept does not throw. Its failures come back in the result and in lastError_.
        result.error_ = lastError_ = WSAEINVAL;
        return result;
    }
    // readTaken_ tells DispatchRead's cleanup that the accept handler consumed the readiness.
    readTaken_ = true;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int fd;
    do
        fd = sys_->Accept(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        result.error_ = lastError_ = SocketErrorFromErrno(errno);
    } else {
        result.fd_ = fd;
        result.peer_ = TSockAddr::FromSockaddr(sa);
        result.sys_ = sys_;
    }
    // Inside a handler, DispatchRead re-arms afterwards. Outside one, re-arming here lets the next
    // connection notify.
    if (readDispatch_ == 0)
        ArmRead();
    return result;
}

void TAsyncSocket::Adopt(TAcceptedSocket&& accepted)
{
    if (state_ != wsClosed)
        throw ESocketException(WSAEISCONN, "accept");
    if (!accepted.Valid())
        throw ESocketException(WSAENOTSOCK, "accept");
    CancelDnsLookup();
    NewSession(wsConnected);
    fd_ = accepted.fd_;
    // Taking the descriptor keeps the accepted object's destructor from closing it.
    accepted.fd_ = -1;
    MakeNotifiers(true);
    ArmRead();
}

// --- notifiers and posted events ---------------------------------------------------------

void TAsyncSocket::MakeNotifiers(bool withWrite)
{
    // Notifiers start disabled and ArmRead or ArmWrite enables them. Their parent is this object,
    // and Teardown deletes them before closing the descriptor.
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    readNotifier_->setEnabled(false);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, this,
                     [this] { OnReadNotifier(); });
    if (withWrite) {
        writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
        writeNotifier_->setEnabled(false);
        QObject::connect(writeNotifier_, &QSocketNotifier::activated, this,
                         [this] { OnWriteNotifier(); });
    }
}

void TAsyncSocket::ArmRead()
{
    readPending_ = false;
    // The notifier stays off while a read event is queued, which keeps one event per readiness,
    // and after the peer's end.
    if (readNotifier_ && !readPosted_ && !peerEnd_)
        readNotifier_->setEnabled(true);
}

void TAsyncSocket::ArmWrite()
{
    if (writeNotifier_ && !writePosted_)
        writeNotifier_->setEnabled(true);
}

void TAsyncSocket::Post(TKind kind)
{
    // Each event carries the current id_, which customEvent compares.
    QCoreApplication::postEvent(this, new TNetEvent(kind, id_));
}

void TAsyncSocket::PostDataSent()
{
    // At most one DataSent is queued at a time; customEvent clears the flag.
    if (!dataSentPosted_) {
        dataSentPosted_ = true;
        Post(TKind::DataSent);
    }
}

// One readiness, one posted event; the notifier stays off until the event has been handled.
void TAsyncSocket::OnReadNotifier()
{
    readNotifier_->setEnabled(false);
    readPosted_ = true;
    Post(TKind::ReadReady);
}

void TAsyncSocket::OnWriteNotifier()
{
    writeNotifier_->setEnabled(false);
    writePosted_ = true;
    Post(TKind::WriteReady);
}

void TAsyncSocket::customEvent(QEvent* event)
{
    if (event->type() == TLookupDoneEvent::EventType()) {
        const auto* done = static_cast<TLookupDoneEvent*>(event);
        // A serial of 0 means no look-up, so a stale or cancelled result is ignored.
        if (done->serial != 0 && done->serial == dnsSerial_) {
            dnsLookup_.reset();
            dnsSerial_ = 0;
            dnsResult_ = done->error ? std::string() : TSockAddr{done->ip, 0}.IpText();
            Fire(OnDnsLookupDone, done->error);
        } else if (done->serial == id_ && state_ == wsDnsLookup) {
            connectLookup_.reset();
            if (done->error) {
                FailConnect(done->error);
                return;
            }
            std::string api;
            if (const int error = StartConnect(done->ip, api))
                FailConnect(error);
        }
        return;
    }
    if (event->type() != TNetEvent::EventType())
        return;
    const auto* net = static_cast<TNetEvent*>(event);
    if (net->id != id_ || id_ == 0)
        return; // an event of a session that has ended
    switch (net->kind) {
    case TKind::ReadReady:
        readPosted_ = false;
        HandleRead();
        break;
    case TKind::WriteReady:
        writePosted_ = false;
        HandleWrite();
        break;
    case TKind::DataSent:
        dataSentPosted_ = false;
        HandleDataSent();
        break;
    case TKind::PeerEnd:
        // A PeerEnd that arrives once the session is no longer connected does nothing.
        if (state_ == wsConnected)
            EndSession(peerEndError_);
        break;
    case TKind::ConnectFailed:
        if (state_ == wsConnecting)
            ConnectDone(pendingConnectError_);
        break;
    case TKind::EndSession:
        EndSession(peerEndError_);
        break;
    }
}

void TAsyncSocket::timerEvent(QTimerEvent* event)
{
    // Timers other than the connect timeout go to QObject.
    if (event->timerId() != timerId_) {
        QObject::timerEvent(event);
        return;
    }
    killTimer(timerId_);
    timerId_ = 0;
    if (state_ == wsDnsLookup || state_ == wsConnecting) {
        CancelNameLookup(connectLookup_);
        // Write readiness is switched off before the failure is reported, since the connect
        // attempt is over.
        if (writeNotifier_)
            writeNotifier_->setEnabled(false);
        ConnectDone(WSAETIMEDOUT);
    }
}

// --- reading -----------------------------------------------------------------------------

void TAsyncSocket::HandleRead()
{
    if (state_ == wsListening) {
        DispatchRead(OnSessionAvailable);
        return;
    }
    if (state_ != wsConnected)
        return;
    // Receive already saw the end through MarkPeerEnd, so the session closes now.
    if (peerEnd_) {
        EndSession(peerEndError_);
        return;
    }
    // Look before handing over: data goes to the handler, the end of the stream (orderly or
    // reset) becomes the close report.
    char probe;
    ssize_t n;
    do
        n = sys_->Recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == 0) {
        EndSession(0);
        return;
    }
    if (n < 0) {
        // A readiness with nothing to read re-arms and waits.
        if (IsWouldBlock(errno))
            ArmRead();
        else
            EndSession(ReadErrorCode(errno));
        return;
    }
    DispatchRead(OnDataAvailable);
}

// Runs a data or accept handler. The notifier is re-armed afterwards only when the handler
// took something (Receive/Accept); else the readiness waits for that call or for a handler.
// The bookkeeping also runs when the handler throws, so an exception that the application's
// handler guard catches does not stall the socket.
void TAsyncSocket::DispatchRead(const TSocketEvent& event)
{
    if (!event) {
        // The readiness is remembered so HandlerBound or a later Receive or Accept can pick it up.
        readPending_ = true;
        return;
    }
    struct TAfter {
        TAsyncSocket& s;
        std::weak_ptr<char> alive;
        uint64_t id;
        // This destructor runs after the handler, including when it throws.
        ~TAfter()
        {
            if (alive.expired() || s.id_ != id)
                return; // destroyed, or closed (a new session starts its own count)
            --s.readDispatch_;
            if ((s.state_ != wsConnected && s.state_ != wsListening) || s.peerEnd_)
                return; // a PeerEnd event is already on its way
            if (s.readTaken_)
                s.ArmRead();
            else
                s.readPending_ = true;
        }
    } after{*this, alive_, id_};
    // readDispatch_ counts running dispatches, and Receive and Accept do not re-arm while it is
    // above 0.
    ++readDispatch_;
    readTaken_ = false;
    Fire(event, 0);
}

void TAsyncSocket::MarkPeerEnd(int error)
{
    if (peerEnd_)
        return;
    peerEnd_ = true;
    // ClosingError lets an earlier send failure win over an orderly 0.
    peerEndError_ = ClosingError(error);
    if (readNotifier_)
        readNotifier_->setEnabled(false);
    // The close report comes later from the PeerEnd event, not from inside Receive.
    Post(TKind::PeerEnd);
}

int TAsyncSocket::Receive(void* buf, int len)
{
    if (state_ != wsConnected || fd_ < 0) {
        lastError_ = WSAENOTCONN;
        return -1;
    }
    if (peerEnd_) {
        // After the end, every call returns 0 for an orderly end, or -1 with the stored error
        // otherwise.
        if (peerEndError_) {
            lastError_ = peerEndError_;
            return -1;
        }
        return 0;
    }
    if (len <= 0)
        return 0;
    readTaken_ = true;
    ssize_t n;
    do
        n = sys_->Recv(fd_, buf, size_t(len), 0);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        // Outside a handler, with readiness waiting, re-arming makes the remaining data notify
        // again.
        if (readDispatch_ == 0 && readPending_)
            ArmRead();
        return int(n);
    }
    if (n == 0) {
        MarkPeerEnd(0);
        if (peerEndError_) { // not an orderly end: a send of this session failed
            lastError_ = peerEndError_;
            return -1;
        }
        return 0;
    }
    const int err = errno;
    if (IsWouldBlock(err)) {
        lastError_ = WSAEWOULDBLOCK;
        if (readDispatch_ == 0 && readPending_)
            ArmRead();
        return -1;
    }
    lastError_ = ReadErrorCode(err);
    // A receive error ends the session the same way an orderly end does.
    MarkPeerEnd(lastError_);
    return -1;
}

std::string TAsyncSocket::ReceiveStr(size_t limit)
{
    std::string out;
    char chunk[16 * 1024];
    while (out.size() < limit) {
        // With a limit of 40000, reads ask for 16384, 16384 and then 7232 bytes, unless Receive
        // returns 0 or less first.
        const size_t want = std::min(sizeof chunk, limit - out.size());
        const int n = Receive(chunk, int(want));
        // The loop stops at would-block or the end, leaving the reason in lastError_.
        if (n <= 0)
            break;
        out.append(chunk, size_t(n));
    }
    return out;
}

int TAsyncSocket::RcvdCount()
{
    if (fd_ < 0 || state_ != wsConnected) {
        lastError_ = WSAENOTCONN;
        return -1;
    }
    int count = 0;
    // BytesReadable counts the bytes the system holds right now.
    if (sys_->BytesReadable(fd_, &count) != 0) {
        lastError_ = SocketErrorFromErrno(errno);
        return -1;
    }
    return count;
}

// --- writing -----------------------------------------------------------------------------

int TAsyncSocket::SendErrorCode(int err) const
{
    // EPIPE: either this side shut its sending direction, or the peer has gone.
    if (err == EPIPE)
        return sendShut_ ? WSAESHUTDOWN : WSAECONNRESET;
    return SocketErrorFromErrno(err);
}

bool TAsyncSocket::MaySend()
{
    // The checks run in order: not connected, then a failed send's error, then a shut or closing
    // send side.
    if (state_ != wsConnected)
        lastError_ = WSAENOTCONN;
    else if (endError_ != 0)
        lastError_ = endError_;
    else if (sendShut_ || closeAfterSend_)
        lastError_ = WSAESHUTDOWN;
    else
        return true;
    return false;
}

int TAsyncSocket::Send(const void* data, size_t len)
{
    if (!MaySend())
        return -1;
    // The count is returned as an int, so len must fit in one.
    if (len > size_t(INT_MAX)) {
        lastError_ = WSAEMSGSIZE;
        return -1;
    }
    if (len == 0)
        return 0;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    // Queued bytes or a waiting SendRaw make new bytes go after them, which keeps the byte order.
    if (sendBuf_.Empty() && !rawBlocked_) {
        // Straight from the caller's memory; only what the system refuses is copied.
        while (done < len) {
            const ssize_t n = sys_->Send(fd_, p + done, len - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && !IsWouldBlock(errno)) {
                SendFailed(SendErrorCode(errno));
                return -1;
            }
            break;
        }
    }
    if (done < len) {
        sendBuf_.Append(p + done, len - done);
        // The full length is still returned, because every byte has been accepted.
        lastError_ = WSAEWOULDBLOCK; // taken, but not yet gone to the system
        ArmWrite();
    } else {
        // Completion is reported through a posted DataSent, never inside Send.
        PostDataSent();
    }
    return int(len);
}

int TAsyncSocket::SendRaw(const void* data, size_t len)
{
    if (!MaySend())
        return -1;
    if (!sendBuf_.Empty()) {
        // rawBlocked_ makes HandleWrite fire OnWriteReady once the buffer has drained.
        rawBlocked_ = true;
        lastError_ = WSAEWOULDBLOCK;
        return -1;
    }
    if (len == 0)
        return 0;
    len = std::min(len, size_t(INT_MAX)); // the rest goes with the next call
    ssize_t n;
    do
        n = sys_->Send(fd_, data, len, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n >= 0) {
        // On a partial send the caller keeps the rest, and OnWriteReady tells it when to try
        // again.
        if (size_t(n) < len) {
            rawBlocked_ = true;
            ArmWrite();
        }
        return int(n);
    }
    if (IsWouldBlock(errno)) {
        rawBlocked_ = true;
        ArmWrite();
        lastError_ = WSAEWOULDBLOCK;
        return -1;
    }
    SendFailed(SendErrorCode(errno));
    return -1;
}

void TAsyncSocket::SendFailed(int error)
{
    lastError_ = error;
    // Only the first failure is recorded.
    if (endError_ != 0)
        return;
    endError_ = error;
    // Unsent bytes are dropped, and a pending close or shutdown is cancelled.
    sendBuf_.Clear();
    rawBlocked_ = closeAfterSend_ = shutAfterSend_ = false;
    // Reading goes on to the end of what the system holds, which shutting the receiving side
    // brings also on a connection that is still up; the close then reports this error.
    sys_->Shutdown(fd_, SHUT_RD);
    // Reading is armed unless a read is already waiting or running, so the end gets reported.
    if (!peerEnd_ && !readPending_ && readDispatch_ == 0)
        ArmRead();
}

int TAsyncSocket::ShutdownNow(int how)
{
    if (sys_->Shutdown(fd_, how) == 0)
        return 0;
    // Refused (not connected): the connection has gone. A reset the system holds but has not
    // reported yet is the better reason.
    int error = errno;
    int pending = 0;
    socklen_t len = sizeof pending;
    // SO_ERROR returns the pending error and clears it.
    if (sys_->GetSockOpt(fd_, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 && pending != 0)
        error = pending;
    else if (sendShut_ && !shutAfterSend_)
        return lastError_ = SocketErrorFromErrno(error); // our end went out before: both ended in order
    SendFailed(SendErrorCode(error));
    return endError_;
}

// Sends buffered bytes until the system refuses; 0 when drained or waiting for the next
// write readiness, else the socket error of a failed send.
int TAsyncSocket::Flush()
{
    while (!sendBuf_.Empty()) {
        const auto front = sendBuf_.Front();
        const ssize_t n = sys_->Send(fd_, front.data(), front.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sendBuf_.Consume(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A send that takes 0 bytes is treated like would-block.
        if (n == 0 || IsWouldBlock(errno)) {
            ArmWrite();
            return 0;
        }
        return SendErrorCode(errno);
    }
    return 0;
}

void TAsyncSocket::HandleWrite()
{
    if (state_ == wsConnecting) {
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR is 0 after a successful connect. If it cannot be read, errno stands in.
        if (sys_->GetSockOpt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        ConnectDone(SocketErrorFromErrno(err));
        return;
    }
    if (state_ != wsConnected)
        return;
    const uint64_t id = id_;
    if (!sendBuf_.Empty()) {
        if (const int error = Flush()) {
            SendFailed(error);
            // The id comparison catches a handler that closed the socket or started another
            // session.
            if (!Fire(OnDataSent, error) || id_ != id)
                return;
        } else if (sendBuf_.Empty()) {
            if (closeAfterSend_) {
                EndSession(0);
                return;
            }
            int error = 0;
            // A sending-side shutdown that Shutdown deferred goes out now that the buffer is
            // empty.
            if (shutAfterSend_) {
                error = ShutdownNow(SHUT_WR);
                shutAfterSend_ = false;
            }
            if (!Fire(OnDataSent, error) || id_ != id)
                return;
        }
    }
    // Raw writers are told only after the buffered data has gone.
    if (rawBlocked_ && sendBuf_.Empty()) {
        rawBlocked_ = false;
        Fire(OnWriteReady, 0);
    }
}

void TAsyncSocket::HandleDataSent()
{
    if (state_ != wsConnected || !sendBuf_.Empty())
        return; // still draining: the write readiness reports the end
    if (closeAfterSend_) {
        EndSession(0);
        return;
    }
    Fire(OnDataSent, endError_); // a send after the one this tells of may have failed
}

int TAsyncSocket::Shutdown(int how)
{
    if (fd_ < 0 || state_ != wsConnected)
        return lastError_ = WSAENOTCONN;
    if (how < 0 || how > 2)
        return lastError_ = WSAEINVAL;
    if (endError_ != 0)
        return lastError_ = endError_; // the session is ending with it already
    // Bytes that Send() still holds go out first: the sending side is shut after them.
    const bool later = how != SHUT_RD && !sendBuf_.Empty();
    // With SHUT_RDWR and data buffered, now is SHUT_RD and the send side waits for shutAfterSend_.
    // With SHUT_WR and data buffered, now is -1 and nothing is shut yet.
    const int now = later ? (how == SHUT_RDWR ? SHUT_RD : -1) : how;
    if (now >= 0) {
        if (const int error = ShutdownNow(now))
            return error;
    }
    if (how != SHUT_RD) {
        sendShut_ = true;
        shutAfterSend_ = later;
    }
    if (how != SHUT_WR && !peerEnd_ && readDispatch_ == 0)
        ArmRead(); // the end of receiving shows as readable: report it
    return 0;
}

// --- options -----------------------------------------------------------------------------

void TAsyncSocket::SetLinger(bool on, int seconds)
{
    // Only linger with a zero timeout is kept, and Teardown applies it as a reset. Any other
    // setting leaves the normal close.
    lingerReset_ = on && seconds == 0;
}

int TAsyncSocket::SetBufferSize(int option, int bytes)
{
    if (fd_ < 0)
        return lastError_ = WSAENOTSOCK;
    if (sys_->SetSockOpt(fd_, SOL_SOCKET, option, &bytes, sizeof bytes) != 0)
        return lastError_ = SocketErrorFromErrno(errno);
    return 0;
}

int TAsyncSocket::BufferSize(int option)
{
    if (fd_ < 0) {
        lastError_ = WSAENOTSOCK;
        return -1;
    }
    int value = 0;
    socklen_t len = sizeof value;
    if (sys_->GetSockOpt(fd_, SOL_SOCKET, option, &value, &len) != 0) {
        lastError_ = SocketErrorFromErrno(errno);
        return -1;
    }
    // Linux reports double the value that was set, so halving gives back the set value.
    return value / 2;
}

int TAsyncSocket::SetSendBufferSize(int bytes) { return SetBufferSize(SO_SNDBUF, bytes); }
int TAsyncSocket::SetReceiveBufferSize(int bytes) { return SetBufferSize(SO_RCVBUF, bytes); }
int TAsyncSocket::SendBufferSize() { return BufferSize(SO_SNDBUF); }
int TAsyncSocket::ReceiveBufferSize() { return BufferSize(SO_RCVBUF); }

std::optional<TSockAddr> TAsyncSocket::Address(bool peer)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    auto* addr = reinterpret_cast<sockaddr*>(&sa);
    if (fd_ < 0) {
        // With no descriptor, asking for the peer gives WSAENOTCONN and asking for the local
        // address gives WSAENOTSOCK.
        lastError_ = peer ? WSAENOTCONN : WSAENOTSOCK;
        return std::nullopt;
    }
    if ((peer ? sys_->GetPeerName(fd_, addr, &len) : sys_->GetSockName(fd_, addr, &len)) != 0) {
        lastError_ = SocketErrorFromErrno(errno);
        return std::nullopt;
    }
    return TSockAddr::FromSockaddr(sa);
}

} // namespace qorm
