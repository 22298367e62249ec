// The step tables of the request machine: what each step sends and accepts, the order in which
// the walker takes the steps of a high-level request, and the step lists of those requests.
#pragma once

#include "term/ftp/FtpTypes.h"

#include <array>
#include <cstdint>
#include <span>

namespace qorm::ftp {

// Which setting a step's command takes its argument from.
enum class TFtpArgument : uint8_t {
    None,
    UserName,     // USER
    PassWord,     // PASS
    HostDirName,  // CWD
    HostFileName, // SIZE, MKD, RMD, DELE, RNFR, RETR, LIST, NLST, STOR, APPE
    LocalFileName // RNTO, and the whole command line of the quote step
};

struct TFtpStepInfo {
    TFtpFct Fct;
    TFtpRequest Request;  // the request type of the step run on its own
    const char* Command;  // command word; "" where the step builds its own text
    TFtpArgument Argument;
    std::array<uint16_t, 4> Ok; // accepted codes, ended by 0; a leading 0 accepts all below 500
};

const TFtpStepInfo& FtpStepInfo(TFtpFct fct);

// True when the code is accepted by the list (ended by its first 0 entry).
bool ReplyAccepted(std::span<const uint16_t> ok, int code);

// The order in which the walker takes the steps of a request.
inline constexpr std::array<TFtpFct, 24> FtpWalkOrder = {
    ftpFctOpen,   ftpFctUser,   ftpFctPass, ftpFctCwd,     ftpFctCDup,  ftpFctTypeSet,
    ftpFctPort,   ftpFctRest,   ftpFctGet,  ftpFctPut,     ftpFctAppend, ftpFctDir,
    ftpFctLs,     ftpFctSyst,   ftpFctMkd,  ftpFctRmd,     ftpFctRenFrom, ftpFctRenTo,
    ftpFctSize,   ftpFctDele,   ftpFctPwd,  ftpFctAbortXfer, ftpFctQuote, ftpFctQuit};

// Removes and returns the first step of the walk order still in the set; ftpFctNone when the
// set holds none.
TFtpFct TakeNextStep(TFtpFctSet& steps);

// The step lists of the high-level requests.
namespace FtpSteps {
inline constexpr TFtpFctSet Login = {ftpFctOpen, ftpFctUser, ftpFctPass};
inline constexpr TFtpFctSet Connect = Login;
inline constexpr TFtpFctSet Receive = {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd,
                                       ftpFctTypeSet, ftpFctPort, ftpFctGet, ftpFctQuit};
inline constexpr TFtpFctSet Get = {ftpFctPort, ftpFctGet};
inline constexpr TFtpFctSet RestGet = {ftpFctPort, ftpFctRest, ftpFctGet};
inline constexpr TFtpFctSet RestartGet = {ftpFctOpen, ftpFctUser, ftpFctPass,
                                          ftpFctCwd,  ftpFctTypeSet, ftpFctPort,
                                          ftpFctRest, ftpFctGet,  ftpFctQuit};
inline constexpr TFtpFctSet Put = {ftpFctPort, ftpFctPut};
inline constexpr TFtpFctSet RestPut = {ftpFctPort, ftpFctRest, ftpFctPut};
inline constexpr TFtpFctSet RestartPut = {ftpFctOpen, ftpFctUser, ftpFctPass,
                                          ftpFctCwd,  ftpFctTypeSet, ftpFctPort,
                                          ftpFctRest, ftpFctPut,  ftpFctQuit};
inline constexpr TFtpFctSet Transmit = {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd,
                                        ftpFctTypeSet, ftpFctPort, ftpFctPut, ftpFctQuit};
inline constexpr TFtpFctSet Append = {ftpFctPort, ftpFctAppend};
inline constexpr TFtpFctSet AppendFile = {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd,
                                          ftpFctTypeSet, ftpFctPort, ftpFctAppend, ftpFctQuit};
inline constexpr TFtpFctSet Dir = {ftpFctPort, ftpFctDir};
inline constexpr TFtpFctSet Directory = {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd,
                                         ftpFctPort, ftpFctDir,  ftpFctQuit};
inline constexpr TFtpFctSet Ls = {ftpFctPort, ftpFctLs};
inline constexpr TFtpFctSet List = {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd,
                                    ftpFctPort, ftpFctLs,   ftpFctQuit};
inline constexpr TFtpFctSet System = {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctSyst, ftpFctQuit};
inline constexpr TFtpFctSet Mkdir = {ftpFctOpen, ftpFctUser, ftpFctPass,
                                     ftpFctCwd,  ftpFctMkd,  ftpFctQuit};
inline constexpr TFtpFctSet Rmdir = {ftpFctOpen, ftpFctUser, ftpFctPass,
                                     ftpFctCwd,  ftpFctRmd,  ftpFctQuit};
inline constexpr TFtpFctSet Delete = {ftpFctOpen, ftpFctUser, ftpFctPass,
                                      ftpFctCwd,  ftpFctDele, ftpFctQuit};
inline constexpr TFtpFctSet DoQuote = {ftpFctOpen, ftpFctUser,  ftpFctPass,
                                       ftpFctCwd,  ftpFctQuote, ftpFctQuit};
inline constexpr TFtpFctSet Rename = {ftpFctOpen,    ftpFctUser,  ftpFctPass, ftpFctCwd,
                                      ftpFctRenFrom, ftpFctRenTo, ftpFctQuit};
inline constexpr TFtpFctSet Ren = {ftpFctRenFrom, ftpFctRenTo};
inline constexpr TFtpFctSet FileSize = {ftpFctOpen, ftpFctUser, ftpFctPass,
                                        ftpFctCwd,  ftpFctSize, ftpFctQuit};
} // namespace FtpSteps

} // namespace qorm::ftp
