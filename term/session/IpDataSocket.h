// TIpDataSocket: one connection of a TIpClient. It owns the socket (through the socket seam),
// runs the Telnet layer on what arrives, posts the filtered bytes to the attached terminal
// windows, cuts them into lines, and sends what is put through its queue. Internal to the
// session library: the owner and the terminals reach it through TIpClient.
#pragma once

#include "term/session/IpClient.h"
#include "platform/net/NetTransport.h"
#include "term/session/TelnetFilter.h"

#include <QByteArray>

#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace qorm {

// One queued send.
struct TIpSendQueueItem {
    uint32_t Handle = 0;
    bool CloseAfterSend = false;
    bool Internal = false; // protocol bytes: not counted or logged as user data
    std::istream* Stream = nullptr;
    std::string Buffer; // the bytes to send now (after IAC doubling)
    size_t SentSoFar = 0;
    size_t DataSize = 0; // caller bytes Buffer carries
    size_t Cost = 0;     // what the item holds in memory, counted against MaxSendQueue
};

class TIpDataSocket final : public qorm::NetSocketEvents, private qorm::telnet::ITelnetPeer {
public:
    static constexpr size_t InBufferSize = 8192;
    // A read asks for this much at most; the bytes land in the block posted to the terminal.
    static constexpr size_t ReadSize = 32768;
    // A read of no more is posted as a copy of its own size.
    static constexpr size_t SmallRead = 8192;
    static constexpr size_t MaxLineBuf = 1048576;
    // What a host can make us hold. The send queue counts what its items really cost (record,
    // queue slot, allocator headers, buffer capacity): small puts are mostly overhead.
    static constexpr size_t MaxSendQueue = 16u << 20;
    static constexpr size_t MaxEarlyBytes = 64u << 10; // kept until a terminal attaches
    static constexpr int MaxReadsPerNotice = 64;
    static constexpr size_t MaxBytesPerNotice = 512u << 10;
    static constexpr int MaxSendsPerNotice = 1024;
    static constexpr int MaxDrainReads = 64;

    TIpDataSocket(TIpClient& owner, qorm::NetPlatform& net, TIpSocketHandle handle);
    ~TIpDataSocket() override;

    // Starts the look-up or the connect. Failures found at once are returned (error number
    // and the call), 0 otherwise.
    int Start(const std::string& host, uint16_t port, std::string& api);

    const TIpSocketHandle Handle;
    bool Open() const { return IsOpen; }
    bool Ended() const { return IsEnded; }
    // A connect that failed: nothing of this connection is handled any more.
    void Abandon() { IsEnded = true, IsOpen = false, CanWrite = false; }

    // Sending. A put the full queue refuses is dropped: a program's put throws
    // EIpSessionError; internal replies and, with dropWhenFull, the terminals' keys and
    // reports are dropped quietly and the connection tells the user once.
    uint32_t PutData(const char* bytes, size_t n, std::istream* stream, bool close,
                     bool internal, bool raw, bool dropWhenFull = false);

    // The close of either side: shut down, drain, deliver the last line, close, report.
    void CloseSocket();
    void Timer(uint32_t interval);
    // A terminal caught up (CM_IPTERMREADY): reading goes on where it stopped.
    void TerminalReady();
    // Sending goes on where a write notice stopped at its bound.
    void SendMore();

    // Terminals.
    void AttachTerminal(IIpTerminalWindow* window);
    void DetachTerminal(IIpTerminalWindow* window);
    void ForgetTerminal(IIpTerminalWindow* window);
    IIpTerminalWindow* MasterTerminal() const { return Master; }
    void SetMasterTerminal(IIpTerminalWindow* window);
    void SendTerminalSize();

    uint32_t IdleTime = 0;
    TIpSockStatRec Stats;
    void ResetStats();
    TIpConnRec ConnRec() const { return Conn; }
    int BufferSize(bool receive) const;

    // Settings (from the component at creation).
    TIpDataInits Inits;

    // Line extraction, open for tests of its own.
    bool CheckRead();
    bool ExtractLine(bool flush);

private:
    // NetSocketEvents
    void SocketLookupDone(qorm::NetSocket& s, int error) override;
    void SocketConnected(qorm::NetSocket& s, int error) override;
    void SocketReadable(qorm::NetSocket& s, int error) override;
    void SocketSent(qorm::NetSocket&, int) override {}
    void SocketClosed(qorm::NetSocket& s, int error) override;
    void SocketAcceptable(qorm::NetSocket&, int) override {}
    void SocketWritable(qorm::NetSocket& s, int error) override;
    // ITelnetPeer
    void TelnetSend(std::string_view bytes) override;
    std::string TelnetTermType() override;
    std::string TelnetTermSize() override;
    void TelnetRemoteEcho(bool hostEchoes) override;

    void ConnectTo(uint32_t address);
    void ApplyBufferSize(bool receive, int size);
    void Read();
    // An attached terminal lags too far behind to be posted more.
    bool TerminalsLag() const;
    // Bytes received (before filtering); the filtered count goes to InEnd.
    long ReadData(bool flush);
    void WriteTerm(const QByteArray& block);
    void PostTerm(IIpTerminalWindow* window, const char* bytes, size_t n);
    void PostTerm(IIpTerminalWindow* window, QByteArray block);
    // Where the bytes after the last complete line start (0: no line ends in them); for the
    // terminators CR, LF, CR LF and the other character.
    size_t LastLineEnd(const char* s, size_t n) const;
    // Filtered bytes into the line extraction; false when a handler ended or destroyed this
    // connection.
    bool TakeLines(const char* bytes, size_t n);
    // Whether the lines' bytes can be skipped but for the unfinished line (nobody takes them).
    bool SkipsLines() const;
    uint32_t RefusePut(bool internal, bool dropWhenFull);
    // Counts the item's current cost into QueuedBytes.
    void Recount(TIpSendQueueItem& item);
    // Frees the head item; a queue that drains gives its memory back.
    void PopSendQueue();
    void ClearSendQueue();
    bool SendQueueItem(TIpSendQueueItem& item);
    void RefreshQueueItemBuffer(TIpSendQueueItem& item);
    bool CheckSendQueue();
    void Write();
    // A send that failed for good: reported once, then the connection closes.
    void SendFailed(int error);
    void ItemDone();

    TIpClient& Owner;
    qorm::NetPlatform& Net;
    std::unique_ptr<qorm::NetSocket> Socket;
    qorm::telnet::TTelnetFilter Filter;
    uint16_t Port = 0;
    bool IsOpen = false;
    bool IsEnded = false;
    bool Closing = false;
    bool CanWrite = false;
    bool DataMoved = false;
    bool ReadPaused = false; // a terminal lagged: nothing read until it catches up
    bool SendMorePosted = false;
    bool HostEchoes = false;
    TIpConnRec Conn;

    char InBuffer[InBufferSize];
    size_t InStart = 0, InEnd = 0;
    std::string PartialLine;
    QByteArray Spare; // a read's block that was not posted, for the next read

    std::deque<std::unique_ptr<TIpSendQueueItem>> SendQueue;
    size_t QueuedBytes = 0;
    size_t QueuedPeak = 0; // the most the queue held since it was last empty
    bool QueueFullTold = false;
    uint32_t LastQueueHandle = 0;

    std::vector<IIpTerminalWindow*> Terminals;
    IIpTerminalWindow* Master = nullptr;
    std::string Early; // bytes that came before any terminal attached
    std::shared_ptr<char> Alive;
};

} // namespace qorm
