// Enumerations and small value types of the FTP engine. The order of every enumeration is part
// of the engine's interface (callers store and compare ordinals).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace qorm::ftp {

// Raised for a request that is refused before anything is sent.
class FtpException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TFtpState : uint8_t {
    ftpNotConnected,
    ftpReady,
    ftpInternalReady,
    ftpDnsLookup,
    ftpConnected,
    ftpAbort,
    ftpInternalAbort,
    ftpWaitingBanner,
    ftpWaitingResponse
};

enum TFtpOption : uint8_t { ftpAcceptLF, ftpNoAutoResumeAt };

enum TFtpShareMode : uint8_t {
    ftpShareCompat,
    ftpShareExclusive,
    ftpShareDenyWrite,
    ftpShareDenyRead,
    ftpShareDenyNone
};

enum TFtpDisplayFileMode : uint8_t { ftpLineByLine, ftpBinary };

enum TFtpConnectionType : uint8_t { ftpDirect, ftpProxy, ftpSocks4, ftpSocks4A, ftpSocks5 };

enum TFtpRequest : uint8_t {
    ftpNone,
    ftpOpenAsync,
    ftpUserAsync,
    ftpPassAsync,
    ftpCwdAsync,
    ftpConnectAsync,
    ftpReceiveAsync,
    ftpDirAsync,
    ftpLsAsync,
    ftpPortAsync,
    ftpGetAsync,
    ftpDirectoryAsync,
    ftpListAsync,
    ftpSystemAsync,
    ftpSystAsync,
    ftpQuitAsync,
    ftpAbortXferAsync,
    ftpSizeAsync,
    ftpPutAsync,
    ftpAppendAsync,
    ftpFileSizeAsync,
    ftpRqAbort,
    ftpMkdAsync,
    ftpRmdAsync,
    ftpRenameAsync,
    ftpDeleAsync,
    ftpRenAsync,
    ftpRenToAsync,
    ftpRenFromAsync,
    ftpDeleteAsync,
    ftpMkdirAsync,
    ftpRmdirAsync,
    ftpPwdAsync,
    ftpQuoteAsync,
    ftpCDupAsync,
    ftpDoQuoteAsync,
    ftpTransmitAsync,
    ftpTypeSetAsync,
    ftpRestAsync,
    ftpRestGetAsync,
    ftpRestartGetAsync,
    ftpRestPutAsync,
    ftpRestartPutAsync
};

// The steps of a request.
enum TFtpFct : uint8_t {
    ftpFctNone,
    ftpFctOpen,
    ftpFctUser,
    ftpFctPass,
    ftpFctCwd,
    ftpFctSize,
    ftpFctMkd,
    ftpFctRmd,
    ftpFctRenFrom,
    ftpFctRenTo,
    ftpFctGet,
    ftpFctDir,
    ftpFctQuit,
    ftpFctSyst,
    ftpFctDele,
    ftpFctPwd,
    ftpFctQuote,
    ftpFctPut,
    ftpFctTypeSet,
    ftpFctRest,
    ftpFctCDup,
    ftpFctLs,
    ftpFctAppend,
    ftpFctPort,
    ftpFctAbortXfer
};
inline constexpr int ftpFctCount = ftpFctAbortXfer + 1;

// A set of steps in 32 bits, bit n for the step of ordinal n.
class TFtpFctSet {
public:
    constexpr TFtpFctSet() = default;
    constexpr TFtpFctSet(std::initializer_list<TFtpFct> steps)
    {
        for (TFtpFct s : steps)
            Bits |= Bit(s);
    }
    constexpr bool Has(TFtpFct s) const { return (Bits & Bit(s)) != 0; }
    constexpr void Add(TFtpFct s) { Bits |= Bit(s); }
    constexpr void Remove(TFtpFct s) { Bits &= ~Bit(s); }
    constexpr bool Empty() const { return Bits == 0; }
    constexpr uint32_t Raw() const { return Bits; }
    constexpr bool operator==(const TFtpFctSet&) const = default;

private:
    static constexpr uint32_t Bit(TFtpFct s) { return uint32_t(1) << s; }
    uint32_t Bits = 0;
};

// The option set.
class TFtpOptions {
public:
    constexpr TFtpOptions() = default;
    constexpr TFtpOptions(std::initializer_list<TFtpOption> options)
    {
        for (TFtpOption o : options)
            Bits |= uint8_t(1u << o);
    }
    constexpr bool Has(TFtpOption o) const { return (Bits & (1u << o)) != 0; }
    constexpr bool operator==(const TFtpOptions&) const = default;

private:
    uint8_t Bits = 0;
};

// Where the request machine stands: which reply (or connection event) it waits for and what
// it does with it. Not part of the stored interface; one name per value for logs and tests.
enum class TFtpStep : uint8_t {
    Idle,          // nothing awaited: no request, or between two steps
    Lookup,        // the server's name is being resolved
    Greeting,      // connected or connecting, the server's 220 is awaited
    Reply,         // a single command's reply
    QuitReply,     // QUIT's reply; the session closes whatever it says
    GetOpening,    // RETR, LIST or NLST sent: 150 or 125 awaited
    GetTransfer,   // data coming in: the final reply and the data connection's end awaited
    PutConnecting, // passive upload: the data connection is being made, STOR/APPE not yet sent
    PutOpening,    // STOR or APPE sent: 150 or 125 awaited
    PutTransfer,   // data going out: the final reply and the data connection's end awaited
};
inline constexpr int ftpStepCount = int(TFtpStep::PutTransfer) + 1;

// Names of the enumerators, for messages and test output.
const char* FtpStepName(TFtpStep s);
const char* FtpStateName(TFtpState s);
const char* FtpRequestName(TFtpRequest r);
const char* FtpFctName(TFtpFct f);

} // namespace qorm::ftp
