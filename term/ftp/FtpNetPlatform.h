// The FTP engine's surroundings in the program: the seam bound to platform/net and Qt.
#pragma once

#include "term/ftp/FtpTransport.h"
#include "platform/net/NetPlatform.h"

namespace qorm::ftp {

using TFtpNetPlatform = qorm::TNetPlatform;

} // namespace qorm::ftp
