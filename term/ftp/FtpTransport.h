// The FTP engine reaches sockets, its hidden window, the tick and the event loop through the
// programs' one socket seam (platform/net/NetTransport.h); these are its names for it.
#pragma once

#include "platform/net/NetTransport.h"

namespace qorm::ftp {

using SocketError = qorm::NetSocketError;
using TSockState = qorm::TNetSockState;
using FtpSocket = qorm::NetSocket;
using FtpSocketEvents = qorm::NetSocketEvents;
using FtpWindow = qorm::NetWindow;
using FtpWndProc = qorm::NetWndProc;
using FtpPlatform = qorm::NetPlatform;

} // namespace qorm::ftp
