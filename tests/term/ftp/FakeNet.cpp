/*
 * Simulates a network in memory for FTP tests. The client side is FtpSocket objects from
 * CreateSocket, and the server side is TestConn objects that a test drives directly. Each client
 * and server pair shares a Link holding the bytes in flight each way and how each side ended.
 * Socket events are queued and run only from RunOne, ProcessEvents, RunUntil or Settle, with
 * ServerHook called after each event so a scripted server can answer in between. Sockets and
 * windows carry an Alive flag that their queued callbacks check through a weak pointer, so events
 * for a destroyed object are dropped.
 */
#include "tests/term/ftp/FakeNet.h"

#include "term/ftp/FtpText.h"

#include <cstring>
#include <stdexcept>

namespace qorm::ftp::test {

// One connection: the bytes in flight each way and how each side ended.
struct FakeNet::Link {
    std::string ToClient;
    std::string ToServer;
    bool ClientClosed = false;
    bool ClientReset = false;
    bool ServerClosed = false;
    bool ServerReset = false;
    // npos means the server takes every byte. ReadAtMost lowers this limit so further bytes count
    // as unread instead.
    size_t ServerReadLimit = std::string::npos;
    size_t Unread = 0; // bytes the client sent beyond ServerReadLimit
    // Cleared by the socket's destructor so that server sends never reach a freed socket.
    Socket* Client = nullptr;
    uint32_t ClientAddress = Loopback;
    uint32_t ServerAddress = Loopback;
};

class FakeNet::Conn final : public TestConn {
public:
    // The Link is shared, so it outlives whichever side ends first.
    explicit Conn(FakeNet& net) : Net(net), L(std::make_shared<Link>()) {}
    void Send(std::string_view bytes) override;
    void Close() override;
    void Reset() override;
    void ReadAtMost(size_t bytes) override { L->ServerReadLimit = bytes; }
    // Returns everything delivered so far, never consumed; callers track their own read position.
    const std::string& Received() override { return L->ToServer; }
    bool PeerClosed() override { return L->ClientClosed; }
    bool PeerReset() override { return L->ClientReset; }

    FakeNet& Net;
    std::shared_ptr<Link> L;
};

class FakeNet::Socket final : public FtpSocket {
public:
    Socket(FakeNet& net, FtpSocketEvents& events) : Net(net), Events(events) {}
    // Alive is cleared first so that callbacks already queued with this pointer do nothing.
    ~Socket() override
    {
        *Alive = false;
        // Only if this socket is still the link's client. Destroying a connected socket looks like
        // a close to the server.
        if (LinkPtr && LinkPtr->Client == this) {
            LinkPtr->Client = nullptr;
            if (St == TSockState::Connected)
                LinkPtr->ClientClosed = true;
        }
        if (St == TSockState::Listening)
            Net.ClientListeners.erase(ListenPort);
    }

    TSockState State() const override { return St; }

    // Resolves in a posted event. A dotted IPv4 text is parsed directly; any other name is looked
    // up in Net.Names. An unknown name gives 11001, which ErrorText reports as "Host not found".
    // The state is Closed again before SocketLookupDone runs.
    void Lookup(const std::string& name) override
    {
        St = TSockState::Resolving;
        Post([this, name] {
            if (St != TSockState::Resolving)
                return;
            St = TSockState::Closed;
            int error = 0;
            if (auto a = ParseIPv4(name))
                Resolved = *a;
            else if (auto it = Net.Names.find(name); it != Net.Names.end())
                Resolved = it->second;
            else
                error = 11001;
            Events.SocketLookupDone(*this, error);
        });
    }
    // Clearing Resolving makes the queued lookup event return without calling back.
    void CancelLookup() override
    {
        if (St == TSockState::Resolving)
            St = TSockState::Closed;
    }
    uint32_t LookupResult() const override { return Resolved; }

    // Address 0 throws at once. Otherwise the result comes in a posted event: the connection is
    // refused with 10061 ("Connection refused") unless a server listens on the port and the
    // address equals Net.ServerAddress.
    void Connect(uint32_t address, uint16_t port, uint32_t localAddress) override
    {
        if (address == 0)
            throw SocketError("Cannot connect to 0.0.0.0");
        St = TSockState::Connecting;
        Local = localAddress ? localAddress : Loopback;
        Post([this, address, port] {
            if (St != TSockState::Connecting)
                return;
            auto it = Net.ServerPorts.find(port);
            if (it == Net.ServerPorts.end() || address != Net.ServerAddress) {
                St = TSockState::Closed;
                Events.SocketConnected(*this, 10061);
                return;
            }
            // The server's Conn is appended to the port's list, which Accepted(port, index) reads
            // in arrival order.
            auto conn = std::make_unique<Conn>(Net);
            conn->L->Client = this;
            conn->L->ClientAddress = Local;
            LinkPtr = conn->L;
            Peer = address;
            it->second.push_back(std::move(conn));
            St = TSockState::Connected;
            Events.SocketConnected(*this, 0);
        });
    }

    uint16_t Listen(uint32_t address) override
    {
        // Ports come from the same counter as FakeNet::Listen, so client and server ports never
        // collide.
        ListenPort = Net.NextPort++;
        Local = address;
        St = TSockState::Listening;
        Net.ClientListeners[ListenPort] = this;
        return ListenPort;
    }

    std::unique_ptr<FtpSocket> Accept(uint32_t& peerAddress) override
    {
        // Recorded even when nothing is returned; NotifyAcceptable uses it to tell whether the
        // handler took a connection.
        AcceptCalled = true;
        if (St != TSockState::Listening || Pending.empty())
            return nullptr;
        std::shared_ptr<Link> link = Pending.front();
        Pending.pop_front();
        auto s = std::make_unique<Socket>(Net, Events);
        s->St = TSockState::Connected;
        s->LinkPtr = link;
        s->Local = Local;
        s->Peer = link->ServerAddress;
        link->Client = s.get();
        peerAddress = link->ServerAddress;
        // The server may have sent bytes or closed before the accept, and those need a readable
        // event of their own.
        s->Kick(); // bytes or an end that arrived before the accept
        return s;
    }

    // Buffered data comes before the end, so every byte sent before the server closed is read
    // before 0 is returned. An open, empty link gives WSAEWOULDBLOCK.
    long Receive(char* buffer, size_t length) override
    {
        if (St != TSockState::Connected) {
            Error = 10057;
            return -1;
        }
        if (ReadShut)
            return 0;
        std::string& in = LinkPtr->ToClient;
        if (!in.empty()) {
            const size_t n = std::min(length, in.size());
            std::memcpy(buffer, in.data(), n);
            in.erase(0, n);
            return long(n);
        }
        if (LinkPtr->ServerClosed)
            return 0;
        Error = WSAEWOULDBLOCK;
        return -1;
    }

    bool Send(const char* data, size_t length) override
    {
        if (St != TSockState::Connected) {
            Error = 10057;
            return false;
        }
        // SendError is kept so that the later SocketClosed reports 10054.
        if (LinkPtr->ServerClosed || LinkPtr->ServerReset) {
            // The server's stack answers with a reset: the connection ends with it.
            Error = SendError = 10054;
            return false;
        }
        if (SendShut) {
            Error = WSAESHUTDOWN;
            return false;
        }
        // A send is delivered at once only if sends are not being queued and nothing older is
        // waiting, which keeps bytes in order. Otherwise the bytes join Outbox, the call returns
        // false with WSAEWOULDBLOCK, and Flush delivers them later.
        const bool atOnce = !Net.QueueSends && Outbox.empty();
        if (atOnce) {
            Deliver(data, length);
        } else {
            Outbox.append(data, length);
            Error = WSAEWOULDBLOCK;
        }
        // Only one flush is queued at a time. Even an immediate send queues one, so a SocketSent
        // follows every send.
        if (!FlushPosted) {
            FlushPosted = true;
            Post([this] { Flush(); });
        }
        return atOnce;
    }

    int LastError() const override { return Error; }
    uint32_t LocalAddress() const override { return Local; }
    uint32_t PeerAddress() const override { return Peer; }
    int SendBufferSize() const override { return St == TSockState::Connected ? 65536 : -1; }
    // Only records the values in public fields; closing does not use them.
    void SetLinger(bool on, int seconds) override
    {
        LingerOn = on;
        LingerSeconds = seconds;
    }

    void Close() override { End(false); }
    void Reset() override { End(true); }
    // When connected, the close waits for Flush to deliver Outbox and then ends without a
    // SocketSent. In any other state it ends at once.
    void CloseDelayed() override
    {
        if (St != TSockState::Connected) {
            End(false);
            return;
        }
        CloseAfterFlush = true;
        if (!FlushPosted) {
            FlushPosted = true;
            Post([this] { Flush(); });
        }
    }
    // Marks the client's end for the server. Kick then posts a readable event, and after its
    // handler the socket closes because ReadShut is set.
    void Shutdown() override
    {
        if (St != TSockState::Connected)
            return;
        ReadShut = true;
        LinkPtr->ClientClosed = true;
        Kick();
    }
    // The server reads our end after what is queued; we go on reading until its end.
    void ShutdownSend() override
    {
        if (St != TSockState::Connected || SendShut)
            return;
        SendShut = true;
        // With bytes still queued, Flush sets the end after delivering them, so the server sees
        // all the data first.
        if (Outbox.empty())
            LinkPtr->ClientClosed = true;
    }

    // Posts a readable event when there is something to read and none is pending; after the
    // handler, posts the next one or the closing once the end has been read.
    void Kick()
    {
        // At most one readable event is in flight. After the handler runs, the socket is checked
        // again because the handler may have closed or destroyed it. If bytes remain another event
        // is posted; once the end has been reached the socket closes and reports SendError.
        if (St != TSockState::Connected || ReadablePosted)
            return;
        const bool eof = ReadShut || LinkPtr->ServerClosed;
        if (LinkPtr->ToClient.empty() && !eof)
            return;
        ReadablePosted = true;
        std::weak_ptr<bool> alive = Alive;
        Net.Post([this, alive] {
            if (!alive.lock())
                return;
            ReadablePosted = false;
            if (St != TSockState::Connected)
                return;
            Events.SocketReadable(*this, 0);
            if (!alive.lock() || St != TSockState::Connected)
                return;
            if (!LinkPtr->ToClient.empty() && !ReadShut) {
                Kick();
            } else if (ReadShut || LinkPtr->ServerClosed) {
                St = TSockState::Closed;
                Events.SocketClosed(*this, SendError);
            }
        });
    }

    // Posts an acceptable event while connections wait; again after the handler while some
    // are still waiting.
    void NotifyAcceptable()
    {
        if (AcceptablePosted || Pending.empty())
            return;
        AcceptablePosted = true;
        std::weak_ptr<bool> alive = Alive;
        Net.Post([this, alive] {
            if (!alive.lock())
                return;
            AcceptablePosted = false;
            if (St != TSockState::Listening)
                return;
            // Cleared before the handler so that afterwards it shows whether the handler called
            // Accept.
            AcceptCalled = false;
            Events.SocketAcceptable(*this, 0);
            // Reported again only when the receiver took one: one not taken waits for Accept().
            if (alive.lock() && AcceptCalled)
                NotifyAcceptable();
        });
    }

    // A reset throws away any unread bytes and reports 10054 in SocketClosed without a readable
    // event first.
    void PeerReset()
    {
        if (St != TSockState::Connected)
            return;
        Post([this] {
            if (St != TSockState::Connected)
                return;
            St = TSockState::Closed;
            LinkPtr->ToClient.clear();
            Events.SocketClosed(*this, 10054);
        });
    }

    // Links opened by ConnectToClient that wait for Accept, taken in arrival order.
    std::deque<std::shared_ptr<Link>> Pending;
    bool LingerOn = false;
    int LingerSeconds = 0;

private:
    // Wraps fn so that it is skipped if this socket has been destroyed by the time the event runs.
    void Post(std::function<void()> fn)
    {
        std::weak_ptr<bool> alive = Alive;
        Net.Post([alive, fn = std::move(fn)] {
                if (alive.lock())
                fn();
        });
    }

    void Flush()
    {
        FlushPosted = false;
        if (St != TSockState::Connected)
            return;
        Deliver(Outbox.data(), Outbox.size());
        Outbox.clear();
        // A ShutdownSend made while bytes were queued takes effect here, after the bytes have been
        // delivered.
        if (SendShut)
            LinkPtr->ClientClosed = true;
        if (CloseAfterFlush) {
            End(false);
            return;
        }
        Events.SocketSent(*this, 0);
    }

    // Bytes beyond what the server will read stay unread in its buffer.
    void Deliver(const char* data, size_t length)
    {
        std::string& in = LinkPtr->ToServer;
        // For example, with a limit of 10, 8 bytes already buffered and 5 sent: 2 are appended and
        // Unread grows by 3. Once the limit has been reached, room is 0.
        const size_t room =
            in.size() < LinkPtr->ServerReadLimit ? LinkPtr->ServerReadLimit - in.size() : 0;
        const size_t taken = std::min(room, length);
        in.append(data, taken);
        LinkPtr->Unread += length - taken;
    }

    // Queued bytes are dropped. A listener is only unregistered, with no event. A socket that was
    // closed or resolving gets no event at all. A connecting or connected socket reports
    // SocketClosed synchronously, and a connected one also marks the link for the server.
    void End(bool reset)
    {
        const TSockState was = St;
        St = TSockState::Closed;
        Outbox.clear();
        if (was == TSockState::Listening) {
            Net.ClientListeners.erase(ListenPort);
            return;
        }
        if (was != TSockState::Connected && was != TSockState::Connecting)
            return;
        if (LinkPtr) {
            LinkPtr->ClientClosed = true;
            LinkPtr->ClientReset = reset;
        }
        Events.SocketClosed(*this, SendError);
    }

    FakeNet& Net;
    FtpSocketEvents& Events;
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
    TSockState St = TSockState::Closed;
    std::shared_ptr<Link> LinkPtr;
    uint32_t Resolved = 0;
    uint32_t Local = 0;
    uint32_t Peer = 0;
    uint16_t ListenPort = 0;
    int Error = 0;
    int SendError = 0; // a send failed: the closing reports it
    bool ReadablePosted = false;
    bool AcceptablePosted = false;
    bool AcceptCalled = false;
    bool ReadShut = false;
    bool SendShut = false;
    bool FlushPosted = false;
    bool CloseAfterFlush = false;
    std::string Outbox;
};

void FakeNet::Conn::Send(std::string_view bytes)
{
    // Dropped once the server has closed or the client has reset. Before an accept, Client is null
    // and the bytes wait until Accept kicks the socket.
    if (L->ServerClosed || L->ClientReset)
        return;
    L->ToClient.append(bytes);
    if (L->Client)
        L->Client->Kick();
}

void FakeNet::Conn::Close()
{
    // A close while the client's bytes lie unread turns into a reset, the same way a real stack
    // answers.
    if (L->Unread > 0 && !L->ClientReset) {
        Reset(); // unread bytes: the stack answers the close with a reset
        return;
    }
    L->ServerClosed = true;
    if (L->Client)
        L->Client->Kick();
}

void FakeNet::Conn::Reset()
{
    L->ServerReset = true;
    // ServerClosed is set too, so the client's Send and Receive also see the end.
    L->ServerClosed = true;
    if (L->Client)
        L->Client->PeerReset();
}

class FakeNet::Window final : public FtpWindow {
public:
    Window(FakeNet& net, FtpWndProc proc) : Net(net), Proc(std::move(proc)) {}
    ~Window() override { *Alive = false; }
    void Post(uint32_t message, uint32_t lParam) override
    {
        std::weak_ptr<bool> alive = Alive;
        Net.Post([this, alive, message, lParam] {
            // Both the lock and the flag are checked, because the destructor sets the flag to
            // false.
            if (auto a = alive.lock(); a && *a)
                Proc(message, lParam);
        });
    }
private:
    FakeNet& Net;
    FtpWndProc Proc;
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};

FakeNet::FakeNet() = default;
FakeNet::~FakeNet() = default;

std::unique_ptr<FtpSocket> FakeNet::CreateSocket(FtpSocketEvents& events)
{
    return std::make_unique<Socket>(*this, events);
}

std::unique_ptr<FtpWindow> FakeNet::AllocateWindow(FtpWndProc wndProc)
{
    return std::make_unique<Window>(*this, std::move(wndProc));
}

std::string FakeNet::ErrorText(int error)
{
    switch (error) {
    case 10061:
        return "Connection refused";
    case 11001:
        return "Host not found";
    case 10054:
        return "Connection reset by peer";
    default:
        return "Error " + std::to_string(error);
    }
}

void FakeNet::Post(std::function<void()> fn)
{
    Queue.push_back(std::move(fn));
}

bool FakeNet::RunOne()
{
    if (Queue.empty())
        return false;
    // The event is moved out before it runs, so anything it posts goes to the back of the queue
    // safely.
    std::function<void()> fn = std::move(Queue.front());
    Queue.pop_front();
    ++EventsRun;
    fn();
    // Runs after every event, so a scripted server sees each change as it happens.
    if (ServerHook)
        ServerHook();
    return true;
}

void FakeNet::ProcessEvents(int maxWaitMs)
{
    // The hook runs first so the server can answer what has already arrived. Advancing Now when
    // the queue is empty is the only place where time passes.
    if (ServerHook)
        ServerHook();
    if (Queue.empty()) {
        Now += maxWaitMs; // nothing happens: time passes
        return;
    }
    // Everything pending now; what it posts waits for the next round.
    for (size_t n = Queue.size(); n > 0 && RunOne(); --n) {
    }
}

bool FakeNet::RunUntil(const std::function<bool()>& pred, int)
{
    // Runs until pred holds or nothing is left to happen (time does not pass here).
    for (size_t guard = 0; guard < 10'000'000; ++guard) {
        if (pred())
            return true;
        // When nothing is queued, the hook gets a chance to post something. If it posts nothing,
        // nothing can change any more and pred decides the result. The wait argument is ignored.
        if (RunOne())
            continue;
        if (ServerHook) {
            const size_t before = Queue.size();
            ServerHook();
            if (Queue.size() != before)
                continue;
        }
        return pred();
    }
    throw std::runtime_error("FakeNet: events never settle");
}

void FakeNet::Settle(int ms)
{
    // The predicate never holds, so this runs until the queue and the hook both go quiet; ms is
    // ignored.
    RunUntil([] { return false; }, ms);
}

uint16_t FakeNet::Listen()
{
    const uint16_t port = NextPort++;
    // Creating an empty list is what makes a Connect to this port succeed.
    ServerPorts[port];
    return port;
}

TestConn* FakeNet::Accepted(uint16_t port, size_t index)
{
    auto it = ServerPorts.find(port);
    // Returns null for an unknown port or an index past the connections accepted so far; index 0
    // is the first.
    if (it == ServerPorts.end() || index >= it->second.size())
        return nullptr;
    return it->second[index].get();
}

TestConn* FakeNet::ConnectToClient(uint16_t port, uint32_t fromAddress)
{
    auto it = ClientListeners.find(port);
    // Returns null if no client socket listens on the port or the listener has left the Listening
    // state.
    if (it == ClientListeners.end() || it->second->State() != TSockState::Listening)
        return nullptr;
    auto conn = std::make_unique<Conn>(*this);
    conn->L->ServerAddress = fromAddress ? fromAddress : ServerAddress;
    it->second->Pending.push_back(conn->L);
    it->second->NotifyAcceptable();
    Conn* raw = conn.get();
    // ServerConnects owns the connection, so the raw pointer stays valid for the lifetime of this
    // FakeNet.
    ServerConnects.push_back(std::move(conn));
    return raw;
}

} // namespace qorm::ftp::test
