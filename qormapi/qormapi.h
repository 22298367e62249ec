/* Terminal-access library: read data fields of Qormira terminals and send keys to them.
 * C calling convention; every call returns a 16-bit signed result, 0 for success.
 *
 * Transport: one TCP connection per registered terminal to its address on the data port
 * (QORMAPI_DEFAULT_PORT, or the decimal value of the environment variable QORMAPI_PORT read
 * at each registration). The wire protocol is described in qormapi/PROTOCOL.md.
 * No threads: every call runs on the caller's thread and never blocks longer than
 * QORMAPI_REQUEST_TIMEOUT_MS (registration: QORMAPI_CONNECT_TIMEOUT_MS). A terminal that
 * failed (time-out, dropped connection, garbled reply) is marked down: every further call to
 * it fails at once with QORMAPI_ERR_NOT_CONNECTED while the calls themselves retry the
 * connection in the background, non-blocking, at most once every
 * QORMAPI_RECONNECT_INTERVAL_MS. Not thread-safe: call from one thread. */
#ifndef QORMAPI_H
#define QORMAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results. Every error is negative and distinct. */
#define QORMAPI_OK                     0
#define QORMAPI_ERR_NOT_REGISTERED    (-1)  /* no successful QorRegisterProcessC in force */
#define QORMAPI_ERR_RANGE             (-2)  /* terminal number outside 1..count */
#define QORMAPI_ERR_LIST              (-3)  /* malformed address list or count */
#define QORMAPI_ERR_NOT_CONNECTED     (-4)  /* terminal down (or none answered at registration) */
#define QORMAPI_ERR_TIMEOUT           (-5)  /* no reply within QORMAPI_REQUEST_TIMEOUT_MS */
#define QORMAPI_ERR_UNKNOWN_FIELD     (-6)  /* malformed path, or the terminal has no such field */
#define QORMAPI_ERR_TOO_LONG          (-7)  /* reply longer than maxLength (bit fields: than 2) */
#define QORMAPI_ERR_PROTOCOL          (-8)  /* garbled or unexpected reply */
#define QORMAPI_ERR_ARGUMENT          (-9)  /* null pointer, negative maxLength, mode not 1 or 2 */
#define QORMAPI_ERR_TERMINAL          (-10) /* the terminal refused the request */
#define QORMAPI_ERR_SYSTEM            (-11) /* the system refused a socket */

#define QORMAPI_DEFAULT_PORT           1750 /* data port; QORMAPI_PORT overrides it */
#define QORMAPI_MAX_TERMINALS          32
#define QORMAPI_REQUEST_TIMEOUT_MS     250
#define QORMAPI_CONNECT_TIMEOUT_MS     1000
#define QORMAPI_RECONNECT_INTERVAL_MS  1000

/* Keystroke modes. */
#define QORMAPI_KEY_KEYPAD             1
#define QORMAPI_KEY_TYPED              2

/* QorRegisterProcessC closes any earlier registration, checks mode (QORMAPI_ERR_ARGUMENT
 * unless 1), count (1..QORMAPI_MAX_TERMINALS) and every address of the list (QORMAPI_ERR_LIST;
 * the list must hold exactly count addresses), then connects to all terminals side by side and
 * waits at most QORMAPI_CONNECT_TIMEOUT_MS. It succeeds when at least one terminal answered;
 * the others keep being tried in the background. When none answered: QORMAPI_ERR_NOT_CONNECTED.
 *
 * QorReadC: maxLength >= 0. A text value is written with its terminator only when it has at
 * most maxLength bytes (so maxLength + 1 bytes at most); the bit fields "bd030" and "bd031" are
 * written as exactly two bytes. On any error nothing is written to buffer. result may be NULL.
 * Paths that are not "/j" + decimal number + "/" + 1..16 of A-Z a-z 0-9 _ give
 * QORMAPI_ERR_UNKNOWN_FIELD without a request; a number outside 1..count QORMAPI_ERR_RANGE.
 *
 * QorSendKeystrokeC waits for the terminal to acknowledge the key.
 *
 * Registers the terminals of ipList (padded addresses "ddd.ddd.ddd.ddd" joined by ",", count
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
