/* Terminal-access library: read data fields of Qormira terminals and send keys to them.
 * C calling convention; every call returns a 16-bit signed result, 0 for success. */
#ifndef QORMAPI_H
#define QORMAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the terminals of ipList (padded addresses "ddd.ddd.ddd.ddd" joined by ",", count
 * entries) so that terminals 1..count can be read and keyed. mode is always 1. */
int16_t QorRegisterProcessC(int mode, const char* ipList, int count);

/* Reads the field at path ("/j" + terminal number + field, e.g. "/j1/bd001") into buffer.
 * Text fields are zero-terminated within maxLength + 1 bytes; bit fields are exactly 2 bytes.
 * result receives the same code as the return value. */
int16_t QorReadC(const char* path, int maxLength, char* buffer, int16_t* result);

/* Sends a key to terminal (1-based): mode 1 keypad key, mode 2 typed character. */
int16_t QorSendKeystrokeC(int terminal, int mode, int key);

/* Closes every connection; safe to call at any time. */
int16_t QorCloseProcessC(void);

#ifdef __cplusplus
}
#endif

#endif
