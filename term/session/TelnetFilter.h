// The Telnet layer of a session's receive path: takes the protocol's commands out of the
// received bytes and answers the host's option requests. Plain C++, no Qt, so it is tested
// and fuzzed on its own.
//
// This side never starts a negotiation, it only answers; a request for an option already in
// the asked state gets no reply, so negotiations never loop. It agrees to perform BINARY,
// SUPPRESS-GO-AHEAD, STATUS, TERMINAL-TYPE and NAWS, and lets the host perform BINARY, ECHO
// and SUPPRESS-GO-AHEAD; everything else is refused.
//
// Received bytes are hostile: an unfinished command waits for the next read in a kept tail,
// and a subnegotiation whose payload passes MaxSubnegotiation bytes is dropped whole.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorm::telnet {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t IS = 0, SEND = 1;
constexpr uint8_t OptBinary = 0, OptEcho = 1, OptSuppressGoAhead = 3, OptStatus = 5,
                  OptTerminalType = 24, OptNaws = 31;
constexpr uint8_t CR = 13, LF = 10, NUL = 0;

// What the filter needs of the session around it.
class ITelnetPeer {
public:
    // Send protocol bytes as they are (no IAC doubling; not user data).
    virtual void TelnetSend(std::string_view bytes) = 0;
    // The master terminal's type name; empty when there is none (answered "dumb").
    virtual std::string TelnetTermType() = 0;
    // The master terminal's NAWS payload (4 bytes); empty when there is no master terminal.
    virtual std::string TelnetTermSize() = 0;
    // The host started (true) or stopped (false) echoing what it receives.
    virtual void TelnetRemoteEcho(bool hostEchoes) = 0;

protected:
    ~ITelnetPeer() = default;
};

// The bytes with every occurrence of c doubled.
std::string DoubleChar(std::string_view bytes, uint8_t c);

class TTelnetFilter {
public:
    static constexpr size_t MaxSubnegotiation = 4096;

    explicit TTelnetFilter(ITelnetPeer& peer);

    // Filters n received bytes in place; returns how many are left, from b's start (never
    // more than n).
    size_t Receive(char* b, size_t n);

    // Sends the master terminal's size (NAWS) when the host asked for it: on agreement and
    // whenever the terminal's rows or columns change; a size the host was told last is not
    // sent again (a host flipping the columns back and forth hears only real changes).
    void SendTerminalSize();

    bool LocalEnabled(uint8_t option) const { return Local[option]; }
    bool RemoteEnabled(uint8_t option) const { return Remote[option]; }
    // Bytes kept for the next read (an unfinished command or subnegotiation).
    size_t TailLength() const { return Tail.size(); }

private:
    // One command; true when it used an option byte (WILL, WONT, DO, DONT).
    bool HandleCommand(uint8_t command, uint8_t option);
    // One direction's request to enable or disable an option: answers it; the result is +1
    // when the option became enabled, -1 when it became disabled, 0 when nothing changed.
    int Request(std::bitset<256>& enabled, const std::bitset<256>& supported, bool enable,
                uint8_t agree, uint8_t refuse, uint8_t option);
    void HandleSubnegotiation(std::string_view payload);
    void SendCommand(uint8_t command, uint8_t option);
    void SendStatus();
    void SendTerminalType();
    // Runs the filter over src (src may be out's own memory: it writes behind what it reads);
    // returns the bytes written to out and sets used to the bytes consumed.
    size_t Filter(const char* src, size_t n, char* out, size_t& used);

    ITelnetPeer& Peer;
    std::bitset<256> LocalSupported, RemoteSupported, Local, Remote;
    std::string Tail;
    std::string LastSize;     // the NAWS payload sent last
    bool AfterCR = false;     // the last data byte was a CR (a NUL after it is dropped)
    bool DroppingSub = false; // inside a subnegotiation that passed the bound
    bool DroppingAfterIac = false;
};

} // namespace qorm::telnet
