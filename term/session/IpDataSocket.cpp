#include "term/session/IpDataSocket.h"

#include "platform/net/NetAddress.h"
#include "platform/core/Messages.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <stdexcept>
#include <utility>

using namespace qorm;

namespace {

constexpr size_t TelnetChunk = 1024; // a stream chunk before IAC doubling
constexpr size_t PlainChunk = 1460;

// The allocator's header of a heap block (glibc: 8 bytes, blocks rounded to 16).
constexpr size_t HeapHeader = 16;
// A queue that held more than this returns its freed memory to the system when it drains.
constexpr size_t TrimAfter = 1u << 20;

// What a queued item holds in memory: its record and its buffer, each with a heap header, and
// its slot in the queue.
size_t ItemCost(const TIpSendQueueItem& item)
{
    return sizeof(TIpSendQueueItem) + sizeof(std::unique_ptr<TIpSendQueueItem>) + 2 * HeapHeader +
           item.Buffer.capacity() + 1;
}

} // namespace

TIpDataSocket::TIpDataSocket(TIpClient& owner, NetPlatform& net, TIpSocketHandle handle)
    : Handle(handle), Owner(owner), Net(net), Filter(*this), Alive(std::make_shared<char>())
{
}

TIpDataSocket::~TIpDataSocket()
{
    // The socket goes silently; the queue and its buffers go with their owners.
    Closing = true;
    Socket.reset();
}

int TIpDataSocket::Start(const std::string& host, uint16_t port, std::string& api)
{
    Port = port;
    InStart = InEnd = 0;
    Stats = {};
    DataMoved = false;
    Socket = Net.CreateSocket(*this);
    if (const auto ip = ParseIPv4(host)) {
        try {
            ConnectTo(*ip);
        } catch (const NetSocketError& e) {
            api = e.Api.empty() ? "connect" : e.Api;
            return e.Code ? e.Code : WSAEINVAL;
        }
        return 0;
    }
    Socket->Lookup(host);
    return 0;
}

void TIpDataSocket::ConnectTo(uint32_t address)
{
    // The buffers take their sizes before the connection is made: the receive window offered
    // to the host is fixed then.
    Socket->SetBeforeConnect([this] {
        ApplyBufferSize(true, Inits.ReceiveBufferSize);
        ApplyBufferSize(false, Inits.SendBufferSize);
    });
    Socket->Connect(address, Port, 0);
}

void TIpDataSocket::ApplyBufferSize(bool receive, int size)
{
    // Ask for less and less until the stack takes it; a stack that does not know the option
    // or the size is left alone.
    while (size > int(PlainChunk)) {
        const int err =
            receive ? Socket->SetReceiveBufferSize(size) : Socket->SetSendBufferSize(size);
        if (err == 0 || err == WSAENOPROTOOPT || err == WSAEINVAL)
            return;
        size /= 2;
    }
}

int TIpDataSocket::BufferSize(bool receive) const
{
    if (!Socket)
        return 0;
    const int n = receive ? Socket->ReceiveBufferSize() : Socket->SendBufferSize();
    return n < 0 ? 0 : n;
}

void TIpDataSocket::SocketLookupDone(NetSocket& s, int error)
{
    if (Closing || IsEnded)
        return;
    if (error) {
        Owner.ConnectFailed(error, "gethostbyname");
        return;
    }
    try {
        ConnectTo(s.LookupResult());
    } catch (const NetSocketError& e) {
        Owner.ConnectFailed(e.Code ? e.Code : WSAEINVAL, e.Api.empty() ? "connect" : e.Api.c_str());
    }
}

void TIpDataSocket::SocketConnected(NetSocket& s, int error)
{
    if (Closing || IsEnded)
        return;
    if (error) {
        Owner.ConnectFailed(error, "connect");
        return;
    }
    IsOpen = true;
    CanWrite = true;
    Conn.RemoteAddress = TSockAddr{s.PeerAddress(), 0}.IpText();
    Conn.RemotePort = s.PeerPort();
    Conn.LocalAddress = TSockAddr{s.LocalAddress(), 0}.IpText();
    Conn.LocalPort = s.LocalPort();
    Owner.DoStatus(stConnect);
}

void TIpDataSocket::SocketReadable(NetSocket&, int error)
{
    if (Closing || IsEnded)
        return;
    if (error) {
        Owner.DoSocketError(error, "Recv");
        return;
    }
    Read();
}

void TIpDataSocket::SocketWritable(NetSocket&, int)
{
    if (Closing || IsEnded)
        return;
    CanWrite = IsOpen;
    Write();
}

void TIpDataSocket::SocketClosed(NetSocket&, int error)
{
    if (Closing || IsEnded)
        return;
    if (error) {
        const std::weak_ptr<char> alive = Alive;
        Owner.DoSocketError(error, "Recv");
        if (alive.expired() || Closing || IsEnded)
            return;
    }
    CloseSocket();
}

// ---- receive ---------------------------------------------------------------------------------

void TIpDataSocket::Read()
{
    IdleTime = 0;
    const std::weak_ptr<char> alive = Alive;
    // A bounded number of reads and bytes, then back to the event loop: the socket tells
    // again while bytes wait, and meanwhile the window paints and keys get out.
    size_t taken = 0;
    for (int round = 0; round < MaxReadsPerNotice && taken < MaxBytesPerNotice; ++round) {
        if (TerminalsLag()) {
            ReadPaused = true; // the socket waits for the next read, from TerminalReady
            return;
        }
        const long r = ReadData(false);
        if (alive.expired() || IsEnded || Closing || r <= 0)
            return;
        taken += size_t(r);
    }
}

bool TIpDataSocket::TerminalsLag() const
{
    return std::any_of(Terminals.begin(), Terminals.end(),
                       [](const IIpTerminalWindow* t) { return t->tmPendingBytes() > IpTermBacklog; });
}

long TIpDataSocket::ReadData(bool flush)
{
    if (!Socket || (!flush && !IsOpen))
        return 0;
    if (InStart >= InEnd)
        InStart = InEnd = 0;
    // Lines that somebody takes are cut from InBuffer, so a read asks for no more than fits
    // there; otherwise it asks for a whole block.
    const size_t want = SkipsLines() ? ReadSize : std::min(ReadSize, InBufferSize - InEnd);
    if (want == 0)
        return 0;
    // The bytes land in the block the first terminal is posted: the filter works in place
    // and nothing is copied unless a second terminal needs its own copy. A block that got
    // nothing, or only a few bytes, serves the next read.
    QByteArray block = std::move(Spare);
    Spare = QByteArray();
    if (block.size() != qsizetype(want))
        block = QByteArray(qsizetype(want), Qt::Uninitialized);
    char* b = block.data();
    const long r = Socket->Receive(b, want);
    if (r <= 0) {
        Spare = std::move(block);
        if (r < 0) {
            const int err = Socket->LastError();
            if (err != WSAEWOULDBLOCK && err != WSAENOTCONN && !flush)
                Owner.DoSocketError(err, "Recv");
        }
        return 0;
    }
    Stats.RawBytesReceived += uint32_t(r);
    Stats.TotalRawBytesReceived += uint32_t(r);
    size_t n = size_t(r);
    if (Inits.SocketOptions & soTelnet)
        n = Filter.Receive(b, n);
    if (Inits.SocketOptions & soStripHighBit)
        for (size_t i = 0; i < n; ++i)
            b[i] = char(uint8_t(b[i]) & 0x7F);
    if ((Inits.SocketOptions & soEchoReceived) && n > 0 && IsOpen)
        PutData(b, n, nullptr, false, true, false);
    if (Inits.SocketOptions & soDiscardReceived)
        n = 0;
    if (n <= SmallRead) {
        // A copy that fits; the whole block stays for the next read.
        QByteArray small(b, qsizetype(n));
        Spare = std::move(block);
        block = std::move(small);
    } else {
        block.truncate(qsizetype(n));
        // A short read does not keep a whole block's memory waiting in the queue.
        if (block.capacity() > 2 * block.size())
            block.squeeze();
    }
    b = block.data(); // this frame's reference keeps the bytes alive for the lines
    WriteTerm(block);
    Stats.BytesReceived += uint32_t(n);
    Stats.TotalBytesReceived += uint32_t(n);
    DataMoved = true;
    if (!TakeLines(b, n))
        return -1;
    return r;
}

bool TIpDataSocket::SkipsLines() const
{
    return Inits.ReceiveMode == rmLine && Inits.LineTerminator != ltNone &&
           Inits.LineTerminator <= ltOther && !Owner.WantsLines();
}

bool TIpDataSocket::TakeLines(const char* bytes, size_t n)
{
    const std::weak_ptr<char> alive = Alive;
    if (n > 0 && SkipsLines()) {
        // Complete lines nobody takes are skipped here in one scan; only the unfinished
        // line after the last one goes on (it counts for the line-length bound).
        if (const size_t end = LastLineEnd(bytes, n)) {
            PartialLine.clear();
            InStart = InEnd = 0;
            bytes += end;
            n -= end;
        }
    }
    while (n > 0) {
        if (InStart >= InEnd)
            InStart = InEnd = 0;
        const size_t take = std::min(n, InBufferSize - InEnd);
        if (take == 0)
            return true; // the extraction always leaves room; a full buffer would loop here
        std::memcpy(InBuffer + InEnd, bytes, take);
        InEnd += take;
        bytes += take;
        n -= take;
        while (!alive.expired() && !IsEnded && CheckRead()) {
        }
        if (alive.expired() || IsEnded)
            return false;
    }
    return true;
}

void TIpDataSocket::WriteTerm(const QByteArray& block)
{
    if (block.isEmpty())
        return;
    if (Terminals.empty()) {
        // A greeting sent at once: kept for the first terminal, the latest bytes first.
        Early.append(block.constData(), size_t(block.size()));
        if (Early.size() > MaxEarlyBytes)
            Early.erase(0, Early.size() - MaxEarlyBytes);
        return;
    }
    // The first terminal gets the block itself, every other one a copy of its own.
    PostTerm(Terminals.front(), block);
    for (size_t i = 1; i < Terminals.size(); ++i)
        PostTerm(Terminals[i], QByteArray(block.constData(), block.size()));
}

void TIpDataSocket::PostTerm(IIpTerminalWindow* window, const char* bytes, size_t n)
{
    PostTerm(window, QByteArray(bytes, qsizetype(n)));
}

void TIpDataSocket::PostTerm(IIpTerminalWindow* window, QByteArray block)
{
    // The message owns the block, so a post that fails frees it too.
    const intptr_t n = intptr_t(block.size());
    PostMessage(window->tmWindowObject(), CM_IPTERMDATA, Handle, n, std::move(block));
}

bool TIpDataSocket::CheckRead()
{
    if (InStart >= InEnd)
        return false;
    switch (Inits.ReceiveMode) {
    case rmLine: {
        const bool r = ExtractLine(false);
        if (PartialLine.size() > MaxLineBuf) {
            PartialLine.clear();
            PartialLine.shrink_to_fit();
            Owner.DoError(IpErrLineTooLong, "Received line too long, exceeds MaxLineBuf");
        }
        if (InEnd == InBufferSize && InEnd - InStart > 2) {
            // Keep the last two bytes, so that a CR LF split here is still seen whole.
            const size_t move = InEnd - InStart - 2;
            PartialLine.append(InBuffer + InStart, move);
            InStart += move;
        }
        if (InStart > 0 && InEnd > InBufferSize / 2) {
            std::memmove(InBuffer, InBuffer + InStart, InEnd - InStart);
            InEnd -= InStart;
            InStart = 0;
        }
        return r;
    }
    case rmStream:
        if (!Inits.ReceiveStream)
            throw std::runtime_error("Stream not assigned");
        Inits.ReceiveStream->write(InBuffer + InStart, std::streamsize(InEnd - InStart));
        InStart = InEnd;
        return false;
    case rmAny:
        return ExtractLine(true);
    }
    return false;
}

bool TIpDataSocket::ExtractLine(bool flush)
{
    const size_t p = InEnd - InStart;
    if (p == 0)
        return false;
    const char* s = InBuffer + InStart;
    if (flush || Inits.LineTerminator == ltNone) {
        const size_t target = flush ? p : Inits.FixedLineLength;
        if (target == 0)
            return false;
        size_t take;
        if (flush) {
            take = p;
        } else {
            if (PartialLine.size() + p < target)
                return false;
            take = target > PartialLine.size() ? target - PartialLine.size() : 0;
        }
        std::string line = std::move(PartialLine);
        PartialLine.clear();
        line.append(s, take);
        InStart += take;
        Owner.DoReadLine(std::move(line));
        return true;
    }
    char term;
    size_t termLen = 1;
    switch (Inits.LineTerminator) {
    case ltCR:
        term = '\r';
        break;
    case ltLF:
        term = '\n';
        break;
    case ltCRLF:
        term = '\n';
        termLen = 2;
        break;
    case ltOther:
        term = char(Inits.LineTermChar);
        break;
    default:
        throw std::runtime_error("Bad terminator");
    }
    if (!Owner.WantsLines()) {
        // Nobody takes the lines: all complete ones go at once, only the length of the
        // unfinished one counts (for the line-length bound).
        const size_t end = LastLineEnd(s, p);
        if (end == 0)
            return false;
        PartialLine.clear();
        InStart += end;
        return true;
    }
    size_t from = 0;
    for (;;) {
        const void* hit = std::memchr(s + from, term, p - from);
        if (!hit)
            return false;
        const size_t j = size_t(static_cast<const char*>(hit) - s);
        if (Inits.LineTerminator == ltCRLF && (j == 0 || s[j - 1] != '\r')) {
            from = j + 1;
            continue;
        }
        size_t len = j + 1;
        if (Inits.StripLineTerminator)
            len -= std::min(len, termLen);
        std::string line = std::move(PartialLine);
        PartialLine.clear();
        line.append(s, len);
        InStart += j + 1;
        Owner.DoReadLine(std::move(line));
        return true;
    }
}

size_t TIpDataSocket::LastLineEnd(const char* s, size_t n) const
{
    const char term = Inits.LineTerminator == ltCR      ? '\r'
                      : Inits.LineTerminator == ltOther ? char(Inits.LineTermChar)
                                                        : '\n';
    for (size_t end = n; end > 0;) {
        const void* hit = memrchr(s, term, end);
        if (!hit)
            return 0;
        const size_t j = size_t(static_cast<const char*>(hit) - s);
        if (Inits.LineTerminator == ltCRLF && (j == 0 || s[j - 1] != '\r')) {
            end = j;
            continue;
        }
        return j + 1;
    }
    return 0;
}

// ---- terminals -------------------------------------------------------------------------------

void TIpDataSocket::AttachTerminal(IIpTerminalWindow* window)
{
    const bool first = Terminals.empty();
    Terminals.push_back(window);
    if (HostEchoes)
        window->tmSetRemoteEcho(true);
    if (first && !Early.empty()) {
        PostTerm(window, Early.data(), Early.size());
        Early.clear();
        Early.shrink_to_fit();
    }
}

void TIpDataSocket::DetachTerminal(IIpTerminalWindow* window)
{
    const auto it = std::find(Terminals.begin(), Terminals.end(), window);
    if (it != Terminals.end())
        Terminals.erase(it);
}

void TIpDataSocket::ForgetTerminal(IIpTerminalWindow* window)
{
    std::erase(Terminals, window);
    if (Master == window)
        Master = nullptr;
}

void TIpDataSocket::SetMasterTerminal(IIpTerminalWindow* window)
{
    const bool changed = Master != window;
    Master = window;
    // A host that asked for the size before any terminal was there hears it now.
    if (changed && Master)
        SendTerminalSize();
}

void TIpDataSocket::SendTerminalSize()
{
    if (Inits.SocketOptions & soTelnet)
        Filter.SendTerminalSize();
}

void TIpDataSocket::TelnetSend(std::string_view bytes)
{
    if (!(Inits.SocketOptions & soTelnet) || !IsOpen || Closing || IsEnded)
        return;
    PutData(bytes.data(), bytes.size(), nullptr, false, true, true);
}

std::string TIpDataSocket::TelnetTermType()
{
    return Master ? Master->tmGetTelnetTermType() : std::string();
}

std::string TIpDataSocket::TelnetTermSize()
{
    return Master ? Master->tmGetTelnetTermSize() : std::string();
}

void TIpDataSocket::TelnetRemoteEcho(bool hostEchoes)
{
    HostEchoes = hostEchoes;
    for (IIpTerminalWindow* t : Terminals)
        t->tmSetRemoteEcho(hostEchoes);
}

// ---- send ------------------------------------------------------------------------------------

uint32_t TIpDataSocket::PutData(const char* bytes, size_t n, std::istream* stream, bool close,
                                bool internal, bool raw, bool dropWhenFull)
{
    if (Closing || IsEnded || !IsOpen)
        throw std::runtime_error("Socket not assigned");
    if (internal && raw && !stream && !close && !SendQueue.empty()) {
        // Replies behind replies that wait join them: a host that asks and never reads
        // costs bytes, not a record per reply. The buffer grows by doubling, within the bound.
        TIpSendQueueItem& last = *SendQueue.back();
        if (last.Internal && !last.Stream && !last.CloseAfterSend) {
            const size_t need = last.Buffer.size() + n;
            if (need > last.Buffer.capacity()) {
                const size_t others = QueuedBytes - last.Cost;
                const size_t room = MaxSendQueue - others - ItemCost(TIpSendQueueItem{});
                if (need > room)
                    return RefusePut(internal, dropWhenFull);
                last.Buffer.reserve(std::min(std::max(need, 2 * last.Buffer.capacity()), room));
            }
            last.Buffer.append(bytes, n);
            last.DataSize += n;
            Recount(last);
            return last.Handle;
        }
    }
    auto item = std::make_unique<TIpSendQueueItem>();
    item->CloseAfterSend = close;
    item->Internal = internal;
    item->Stream = stream;
    if (stream) {
        RefreshQueueItemBuffer(*item);
    } else {
        if ((Inits.SocketOptions & soTelnet) && !raw)
            item->Buffer = telnet::DoubleChar(std::string_view(bytes, n), telnet::IAC);
        else
            item->Buffer.assign(bytes, n);
        item->DataSize = n;
    }
    if (QueuedBytes + ItemCost(*item) > MaxSendQueue)
        return RefusePut(internal, dropWhenFull);
    Recount(*item);
    SendQueue.push_back(std::move(item));
    TIpSendQueueItem& it = *SendQueue.back();
    if (SendQueue.size() == 1) {
        const std::weak_ptr<char> alive = Alive;
        while (CanWrite) {
            if (SendQueueItem(it)) {
                if (it.CloseAfterSend)
                    CloseSocket();
                else
                    PopSendQueue();
                return 0;
            }
            if (alive.expired() || IsEnded || Closing)
                return 0;
        }
    }
    it.Handle = ++LastQueueHandle;
    return it.Handle;
}

uint32_t TIpDataSocket::RefusePut(bool internal, bool dropWhenFull)
{
    if (!internal && !dropWhenFull)
        throw EIpSessionError(IpErrSendQueueFull, IpTextSendQueueFull);
    // A host that reads nothing cannot make us hold more, nor fill the screen with reports of
    // it: the user hears of it once for the connection, from the event loop.
    if (!QueueFullTold) {
        QueueFullTold = true;
        Owner.PostQueueFull(Handle);
    }
    return 0;
}

void TIpDataSocket::Recount(TIpSendQueueItem& item)
{
    QueuedBytes -= item.Cost;
    item.Cost = ItemCost(item);
    QueuedBytes += item.Cost;
    QueuedPeak = std::max(QueuedPeak, QueuedBytes);
}

void TIpDataSocket::PopSendQueue()
{
    QueuedBytes -= SendQueue.front()->Cost;
    SendQueue.pop_front();
    if (SendQueue.empty())
        ClearSendQueue();
}

void TIpDataSocket::ClearSendQueue()
{
    SendQueue.clear();
    QueuedBytes = 0;
    // Many small items leave the heap in holes the allocator keeps; a queue a host filled
    // gives them back once it is empty.
    if (std::exchange(QueuedPeak, 0) > TrimAfter)
        malloc_trim(0);
}

void TIpDataSocket::RefreshQueueItemBuffer(TIpSendQueueItem& item)
{
    const size_t limit = (Inits.SocketOptions & soTelnet) ? TelnetChunk : PlainChunk;
    char chunk[PlainChunk];
    item.Stream->read(chunk, std::streamsize(limit));
    const size_t got = size_t(std::max<std::streamsize>(item.Stream->gcount(), 0));
    item.Buffer = (Inits.SocketOptions & soTelnet)
                      ? telnet::DoubleChar(std::string_view(chunk, got), telnet::IAC)
                      : std::string(chunk, got);
    item.DataSize = got;
    item.SentSoFar = 0;
    if (got < limit)
        item.Stream = nullptr;
}

bool TIpDataSocket::SendQueueItem(TIpSendQueueItem& item)
{
    if (!CanWrite)
        return false;
    const size_t left = item.Buffer.size() - item.SentSoFar;
    long r = 0;
    if (left > 0)
        r = Socket->SendRaw(item.Buffer.data() + item.SentSoFar, left);
    IdleTime = 0;
    if (r < 0) {
        const int err = Socket->LastError();
        if (err == WSAEWOULDBLOCK) {
            CanWrite = false;
            return false;
        }
        SendFailed(err);
        return false;
    }
    if (size_t(r) == left) {
        Stats.RawBytesSent += uint32_t(item.Buffer.size());
        Stats.TotalRawBytesSent += uint32_t(item.Buffer.size());
        if (!item.Internal) {
            Stats.BytesSent += uint32_t(item.DataSize);
            Stats.TotalBytesSent += uint32_t(item.DataSize);
        }
        DataMoved = true;
        if (item.Stream) {
            RefreshQueueItemBuffer(item);
            Recount(item);
            return false;
        }
        return true;
    }
    item.SentSoFar += size_t(r);
    return false;
}

void TIpDataSocket::SendFailed(int error)
{
    // Everything waiting goes with the connection; the error is told once.
    const std::weak_ptr<char> alive = Alive;
    IsOpen = false;
    CanWrite = false;
    ClearSendQueue();
    std::exception_ptr failure;
    try {
        Owner.DoSocketError(error, "send");
    } catch (...) {
        failure = std::current_exception(); // the connection still closes
    }
    if (!alive.expired() && !Closing && !IsEnded)
        CloseSocket();
    if (failure)
        std::rethrow_exception(failure);
}

bool TIpDataSocket::CheckSendQueue()
{
    if (!Socket || SendQueue.empty() || !CanWrite || Closing || IsEnded)
        return false;
    TIpSendQueueItem& head = *SendQueue.front();
    const std::weak_ptr<char> alive = Alive;
    if (SendQueueItem(head)) {
        const uint32_t handle = head.Handle;
        const bool close = head.CloseAfterSend;
        if (close) {
            std::exception_ptr failure;
            try {
                Owner.DoItemSent(handle, uint32_t(SendQueue.size() - 1));
            } catch (...) {
                if (alive.expired())
                    throw;
                failure = std::current_exception(); // the close still happens
            }
            if (!alive.expired() && !Closing && !IsEnded)
                CloseSocket();
            if (failure)
                std::rethrow_exception(failure);
            return false;
        }
        PopSendQueue(); // freed before the handler runs: a put from it queues anew
        Owner.DoItemSent(handle, uint32_t(SendQueue.size()));
        return !alive.expired();
    }
    return !alive.expired() && CanWrite && !Closing && !IsEnded;
}

void TIpDataSocket::Write()
{
    // A handler that throws (OnItemSent) must not stall the queue: what waits still goes,
    // then the first exception leaves. A bounded number of sends, then back to the event loop:
    // a queue of many small items takes long to hand over, and the socket, which still takes
    // bytes, tells nothing more; a posted notice goes on with the rest.
    const std::weak_ptr<char> alive = Alive;
    std::exception_ptr failure;
    for (int sends = 0;; ++sends) {
        if (sends == MaxSendsPerNotice) {
            if (!std::exchange(SendMorePosted, true))
                Owner.PostSendMore(Handle);
            break;
        }
        try {
            if (!CheckSendQueue())
                break;
        } catch (...) {
            if (alive.expired())
                throw;
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TIpDataSocket::SendMore()
{
    SendMorePosted = false;
    if (!Closing && !IsEnded)
        Write();
}

// ---- timer, statistics, close ---------------------------------------------------------------

void TIpDataSocket::TerminalReady()
{
    if (ReadPaused && !TerminalsLag() && IsOpen && !Closing && !IsEnded) {
        ReadPaused = false;
        Read();
    }
}

void TIpDataSocket::Timer(uint32_t interval)
{
    const std::weak_ptr<char> alive = Alive;
    // A lagging terminal that went away without catching up does not stall the reading.
    TerminalReady();
    if (alive.expired() || IsEnded)
        return;
    if (DataMoved) {
        DataMoved = false;
        Owner.DoStatus(stProgress);
        if (alive.expired() || IsEnded)
            return;
    }
    IdleTime += interval;
    if (Inits.IdleTimeout != 0 && IdleTime > Inits.IdleTimeout) {
        bool reset = false;
        Owner.DoIdleTimeout(reset);
        if (!alive.expired() && reset)
            IdleTime = 0;
    }
}

void TIpDataSocket::ResetStats()
{
    Stats.BytesReceived = Stats.BytesSent = Stats.RawBytesReceived = Stats.RawBytesSent = 0;
    DataMoved = false;
}

void TIpDataSocket::CloseSocket()
{
    if (Closing || IsEnded || !Socket)
        return;
    Closing = true;
    const bool wasOpen = IsOpen;
    IsOpen = false;
    CanWrite = false;
    ClearSendQueue(); // unsent data is discarded
    const std::weak_ptr<char> alive = Alive;
    std::exception_ptr failure;
    if (wasOpen) {
        Socket->ShutdownSend();
        // What the host still sends reaches the terminals and the lines, within a bound.
        try {
            for (int i = 0; i < MaxDrainReads && ReadData(true) > 0; ++i) {
            }
            if (alive.expired())
                return;
            ExtractLine(true);
        } catch (...) {
            failure = std::current_exception(); // the close still completes
        }
        if (alive.expired())
            return;
    }
    Socket->Close();
    if (HostEchoes)
        TelnetRemoteEcho(false);
    IsEnded = true;
    Owner.SocketEnded(Handle);
    if (failure)
        std::rethrow_exception(failure);
}
