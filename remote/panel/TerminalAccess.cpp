/*
 * Forwards each interface call unchanged to the library's matching C function and returns its
 * result code.
 */
#include "remote/panel/TerminalAccess.h"

#include "qormapi/qormapi.h"

namespace qorm {

// The window passes these mode numbers straight through, so the build fails if they differ from
// the library's own.
static_assert(KeyModeKeypad == QORMAPI_KEY_KEYPAD && KeyModeTyped == QORMAPI_KEY_TYPED);

int16_t TQormApiAccess::RegisterProcess(int mode, const char* ipList, int count)
{
    return QorRegisterProcessC(mode, ipList, count);
}

int16_t TQormApiAccess::Read(const char* path, int maxLength, char* buffer, int16_t* result)
{
    return QorReadC(path, maxLength, buffer, result);
}

int16_t TQormApiAccess::SendKeystroke(int terminal, int mode, int key)
{
    return QorSendKeystrokeC(terminal, mode, key);
}

int16_t TQormApiAccess::CloseProcess()
{
    return QorCloseProcessC();
}

} // namespace qorm
