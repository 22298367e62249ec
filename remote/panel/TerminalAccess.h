// The terminal-access library behind a small interface: the program calls the real library,
// unit tests a fake that scripts its replies.
#pragma once

#include <cstdint>

namespace qorm {

// The registration mode and the two keystroke modes of the library.
inline constexpr int RegisterModeList = 1;
inline constexpr int KeyModeKeypad = 1;
inline constexpr int KeyModeTyped = 2;

class ITerminalAccess {
public:
    virtual ~ITerminalAccess() = default;
    virtual int16_t RegisterProcess(int mode, const char* ipList, int count) = 0;
    virtual int16_t Read(const char* path, int maxLength, char* buffer, int16_t* result) = 0;
    virtual int16_t SendKeystroke(int terminal, int mode, int key) = 0;
    virtual int16_t CloseProcess() = 0;
};

// The library itself (libqormapi).
class TQormApiAccess final : public ITerminalAccess {
public:
    int16_t RegisterProcess(int mode, const char* ipList, int count) override;
    int16_t Read(const char* path, int maxLength, char* buffer, int16_t* result) override;
    int16_t SendKeystroke(int terminal, int mode, int key) override;
    int16_t CloseProcess() override;
};

} // namespace qorm
