/*
 * Holds one row per engine step, with its request type, command word, argument source and accepted
 * reply codes, and checks at compile time that the rows follow TFtpFct. Lookups by step and reply
 * checks read these rows. TakeNextStep draws steps from a request's set in FtpWalkOrder, so a
 * set's steps run in walk order whatever order the set was written in.
 */
#include "term/ftp/FtpSteps.h"

namespace qorm::ftp {

namespace {

using A = TFtpArgument;

// One row per step, in the order of TFtpFct.
constexpr std::array<TFtpStepInfo, ftpFctCount> StepTable = {{
    {ftpFctNone, ftpNone, "", A::None, {0}},
    {ftpFctOpen, ftpOpenAsync, "", A::None, {220, 0}},
    {ftpFctUser, ftpUserAsync, "USER", A::UserName, {331, 230, 0}},
    {ftpFctPass, ftpPassAsync, "PASS", A::PassWord, {230, 0}},
    {ftpFctCwd, ftpCwdAsync, "CWD", A::HostDirName, {200, 250, 257, 0}},
    {ftpFctSize, ftpSizeAsync, "SIZE", A::HostFileName, {213, 0}},
    {ftpFctMkd, ftpMkdAsync, "MKD", A::HostFileName, {257, 0}},
    {ftpFctRmd, ftpRmdAsync, "RMD", A::HostFileName, {250, 257, 0}},
    {ftpFctRenFrom, ftpRenFromAsync, "RNFR", A::HostFileName, {350, 0}},
    {ftpFctRenTo, ftpRenToAsync, "RNTO", A::LocalFileName, {200, 250, 257, 0}},
    {ftpFctGet, ftpGetAsync, "RETR", A::HostFileName, {0}},
    {ftpFctDir, ftpDirAsync, "LIST", A::HostFileName, {0}},
    {ftpFctQuit, ftpQuitAsync, "QUIT", A::None, {221, 0}},
    {ftpFctSyst, ftpSystAsync, "SYST", A::None, {215, 0}},
    {ftpFctDele, ftpDeleAsync, "DELE", A::HostFileName, {250, 257, 0}},
    {ftpFctPwd, ftpPwdAsync, "PWD", A::None, {250, 257, 0}},
    {ftpFctQuote, ftpQuoteAsync, "", A::LocalFileName, {0}},
    {ftpFctPut, ftpPutAsync, "STOR", A::HostFileName, {0}},
    {ftpFctTypeSet, ftpTypeSetAsync, "TYPE", A::None, {200, 0}},
    {ftpFctRest, ftpRestAsync, "REST", A::None, {0}},
    {ftpFctCDup, ftpCDupAsync, "CDUP", A::None, {250, 0}},
    {ftpFctLs, ftpLsAsync, "NLST", A::HostFileName, {0}},
    {ftpFctAppend, ftpAppendAsync, "APPE", A::HostFileName, {0}},
    {ftpFctPort, ftpPortAsync, "PORT", A::None, {200, 227, 0}},
    {ftpFctAbortXfer, ftpAbortXferAsync, "ABOR", A::None, {0}},
}};

constexpr bool TableInOrder()
{
    for (size_t i = 0; i < StepTable.size(); ++i)
        if (StepTable[i].Fct != TFtpFct(i))
            return false;
    return true;
}
// Rows left out are value-initialized with ftpFctNone, so a missing or misplaced row fails this
// check at compile time.
static_assert(TableInOrder(), "step table rows follow TFtpFct");

} // namespace

const TFtpStepInfo& FtpStepInfo(TFtpFct fct)
{
    // A value out of range falls back to the ftpFctNone row, which sends nothing and accepts any
    // code below 500.
    return StepTable[size_t(fct) < StepTable.size() ? size_t(fct) : 0];
}

bool ReplyAccepted(std::span<const uint16_t> ok, int code)
{
    // An empty list or a leading 0 accepts anything below 500: 150 and 426 pass, 550 fails.
    if (ok.empty() || ok[0] == 0)
        return code < 500;
    for (uint16_t c : ok) {
        // Entries after the first 0 are ignored, so {220, 0} accepts only 220.
        if (c == 0)
            break;
        if (c == code)
            return true;
    }
    return false;
}

TFtpFct TakeNextStep(TFtpFctSet& steps)
{
    // ftpFctNone is not in the walk order, so it is never taken or removed from a set.
    for (TFtpFct f : FtpWalkOrder) {
        if (steps.Has(f)) {
            steps.Remove(f);
            return f;
        }
    }
    return ftpFctNone;
}

} // namespace qorm::ftp
