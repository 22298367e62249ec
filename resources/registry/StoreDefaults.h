// QormRemote's initial store content (qormremote-defaults.reg), built into the program so it can
// seed a store that lacks its key.
#pragma once

#include <string_view>

namespace qorm {

// The .reg text, byte for byte as in the file.
std::string_view RemoteStoreDefaults();

} // namespace qorm
