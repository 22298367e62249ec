/*
 * Gives each enumerator of the FTP engine's enumerations a fixed name for messages and test
 * output. Each function indexes a static array by the enumerator's ordinal, so every array must
 * follow the declaration order in FtpTypes.h. NameOf answers "?" for any ordinal past an array's
 * end instead of reading beyond it.
 */
#include "term/ftp/FtpTypes.h"

#include <array>

namespace qorm::ftp {

namespace {
template <size_t N>
const char* NameOf(const std::array<const char*, N>& names, size_t i)
{
    // An out-of-range value falls back here: FtpFctName(TFtpFct(25)) gives "?", since 25 equals
    // ftpFctCount.
    return i < N ? names[i] : "?";
}
} // namespace

const char* FtpStepName(TFtpStep s)
{
    static constexpr std::array<const char*, ftpStepCount> names = {
        "Idle",       "Lookup",      "Greeting",      "Reply",      "QuitReply",
        "GetOpening", "GetTransfer", "PutConnecting", "PutOpening", "PutTransfer"};
    // The array is sized by ftpStepCount, so an initializer list one name short leaves the last
    // slot null and this assertion stops the build.
    static_assert(names.back() != nullptr, "one name per step");
    return NameOf(names, size_t(s));
}

const char* FtpStateName(TFtpState s)
{
    // The size is written out as 9, the number of TFtpState enumerators, rather than taken from
    // the enumeration.
    static constexpr std::array<const char*, 9> names = {
        "ftpNotConnected", "ftpReady", "ftpInternalReady", "ftpDnsLookup", "ftpConnected",
        "ftpAbort", "ftpInternalAbort", "ftpWaitingBanner", "ftpWaitingResponse"};
    return NameOf(names, s);
}

const char* FtpRequestName(TFtpRequest r)
{
    // 43 entries, one per TFtpRequest enumerator from ftpNone to ftpRestartPutAsync.
    static constexpr std::array<const char*, 43> names = {
        "ftpNone", "ftpOpenAsync", "ftpUserAsync", "ftpPassAsync", "ftpCwdAsync",
        "ftpConnectAsync", "ftpReceiveAsync", "ftpDirAsync", "ftpLsAsync", "ftpPortAsync",
        "ftpGetAsync", "ftpDirectoryAsync", "ftpListAsync", "ftpSystemAsync", "ftpSystAsync",
        "ftpQuitAsync", "ftpAbortXferAsync", "ftpSizeAsync", "ftpPutAsync", "ftpAppendAsync",
        "ftpFileSizeAsync", "ftpRqAbort", "ftpMkdAsync", "ftpRmdAsync", "ftpRenameAsync",
        "ftpDeleAsync", "ftpRenAsync", "ftpRenToAsync", "ftpRenFromAsync", "ftpDeleteAsync",
        "ftpMkdirAsync", "ftpRmdirAsync", "ftpPwdAsync", "ftpQuoteAsync", "ftpCDupAsync",
        "ftpDoQuoteAsync", "ftpTransmitAsync", "ftpTypeSetAsync", "ftpRestAsync",
        "ftpRestGetAsync", "ftpRestartGetAsync", "ftpRestPutAsync", "ftpRestartPutAsync"};
    return NameOf(names, r);
}

const char* FtpFctName(TFtpFct f)
{
    static constexpr std::array<const char*, ftpFctCount> names = {
        "ftpFctNone", "ftpFctOpen", "ftpFctUser", "ftpFctPass", "ftpFctCwd",
        "ftpFctSize", "ftpFctMkd", "ftpFctRmd", "ftpFctRenFrom", "ftpFctRenTo",
        "ftpFctGet", "ftpFctDir", "ftpFctQuit", "ftpFctSyst", "ftpFctDele",
        "ftpFctPwd", "ftpFctQuote", "ftpFctPut", "ftpFctTypeSet", "ftpFctRest",
        "ftpFctCDup", "ftpFctLs", "ftpFctAppend", "ftpFctPort", "ftpFctAbortXfer"};
    return NameOf(names, f);
}

} // namespace qorm::ftp
