/* A C caller of libqormapi.so that knows nothing but the public header, against qormsim with
 * six terminals on 127.0.0.2..127.0.0.7: registration, every field of every terminal, keys in
 * both modes, errors, and one terminal stopped and started again while the others go on.
 * The simulator is started and scripted over its control port with plain POSIX calls. */
#define _GNU_SOURCE
#include "qormapi/qormapi.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Must match the six addresses registered in main and the --terminals value given to the
   simulator. */
#define TERMINALS 6

static int failures = 0;
static pid_t simPid = -1;
static int control = -1;
/* Bytes read but not yet consumed as lines, shared by the startup pipe and the control socket;
   startSimulator clears it between the two. */
static char pending[65536];
static size_t pendingLen = 0;

/* Counts a failure and carries on, so one run reports every failing check; main turns the count
   into the exit status. */
#define CHECK(cond, ...)                                   \
  do {                                                     \
    if (!(cond)) {                                         \
      ++failures;                                          \
      fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                        \
      fputc('\n', stderr);                                 \
    }                                                      \
  } while (0)

static long long nowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void pause_ms(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

/* One line from fd into line (at most size - 1 characters), within ten seconds. */
static int readLine(int fd, char* line, size_t size) {
  /* One deadline for the whole call, so retries after EINTR or partial reads do not extend it. */
  long long deadline = nowMs() + 10000;
  for (;;) {
    char* nl = memchr(pending, '\n', pendingLen);
    if (nl) {
      size_t n = (size_t)(nl - pending);
      /* An over-long line is cut to fit, but all of it is still consumed, so the next call starts
         at the next line. */
      size_t copy = n < size - 1 ? n : size - 1;
      memcpy(line, pending, copy);
      line[copy] = '\0';
      /* Moves any later lines already buffered to the front for the next call. */
      memmove(pending, nl + 1, pendingLen - n - 1);
      pendingLen -= n + 1;
      return 1;
    }
    long long left = deadline - nowMs();
    /* A full buffer without a newline can never complete, so it fails instead of reading zero
       bytes forever. */
    if (left <= 0 || pendingLen == sizeof pending) return 0;
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, (int)left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    ssize_t got = read(fd, pending + pendingLen, sizeof pending - pendingLen);
    if (got <= 0) return 0;
    pendingLen += (size_t)got;
  }
}

/* Sends one control command; the first reply line lands in reply. */
static int command(const char* cmd, char* reply, size_t size) {
  char msg[512];
  int n = snprintf(msg, sizeof msg, "%s\n", cmd);
  /* MSG_NOSIGNAL turns a closed socket into a failed send instead of a SIGPIPE that would kill the
     test. */
  if (send(control, msg, (size_t)n, MSG_NOSIGNAL) != n) return 0;
  return readLine(control, reply, size);
}

static int commandOk(const char* cmd) {
  char reply[256];
  return command(cmd, reply, sizeof reply) && strcmp(reply, "OK") == 0;
}

static int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/* The simulator's own value of a field ("get" answers with \s, \\ and \xHH escapes). */
static int simValue(int terminal, const char* field, char* out, size_t size, size_t* len) {
  char cmd[64], reply[1024];
  snprintf(cmd, sizeof cmd, "get %d %s", terminal, field);
  if (!command(cmd, reply, sizeof reply) || strncmp(reply, "OK ", 3) != 0) return 0;
  size_t n = 0;
  /* Decodes escapes, so "a\sb\x0A" becomes a, space, b and a newline byte; an unknown escape fails
     the whole value. */
  for (const char* p = reply + 3; *p && n < size; ++p) {
    if (*p != '\\') {
      out[n++] = *p;
    } else if (p[1] == 's') {
      out[n++] = ' ';
      ++p;
    } else if (p[1] == '\\') {
      out[n++] = '\\';
      ++p;
    } else if (p[1] == 'x' && hexDigit(p[2]) >= 0 && hexDigit(p[3]) >= 0) {
      out[n++] = (char)(hexDigit(p[2]) * 16 + hexDigit(p[3]));
      p += 3;
    } else {
      return 0;
    }
  }
  *len = n;
  return 1;
}

/* The "log" reply is "OK <count>" followed by count lines. Every line is read even after a match,
   so none are left to be mistaken for the next command's reply. */
static int logHas(const char* wanted) {
  char head[64], line[256];
  int found = 0;
  if (!command("log", head, sizeof head) || strncmp(head, "OK ", 3) != 0) return 0;
  long count = strtol(head + 3, NULL, 10);
  for (long i = 0; i < count; ++i) {
    if (!readLine(control, line, sizeof line)) break;
    if (strcmp(line, wanted) == 0) found = 1;
  }
  return found;
}

static int startSimulator(int* dataPort) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return 0;
  pid_t parent = getpid();
  simPid = fork();
  if (simPid < 0) return 0;
  if (simPid == 0) {
    /* The simulator gets SIGTERM if this process dies. The getppid check covers a parent that died
       before prctl took effect. */
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    /* The child's stdout feeds the pipe, which carries the ready line with the ports chosen for
       the "0" arguments. */
    dup2(pipefd[1], STDOUT_FILENO);
    close(pipefd[0]);
    close(pipefd[1]);
    execl(QORM_BIN_DIR "/qormsim", "qormsim", "--terminals", "6", "--first", "127.0.0.2",
          "--data-port", "0", "--print-port", "0", "--control-port", "0", "--freeze",
          "--print-ms", "0", (char*)NULL);
    /* Reached only if execl failed. */
    _exit(127);
  }
  close(pipefd[1]);
  char line[256];
  int ok = readLine(pipefd[0], line, sizeof line);
  close(pipefd[0]);
  /* Drops anything read past the ready line so it cannot be mistaken for a control reply. */
  pendingLen = 0;
  if (!ok || strncmp(line, "qormsim ready", 13) != 0) return 0;
  const char* d = strstr(line, "data=");
  const char* c = strstr(line, "control=");
  if (!d || !c) return 0;
  *dataPort = atoi(d + 5);
  int controlPort = atoi(c + 8);
  control = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)controlPort);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(control, (struct sockaddr*)&sa, sizeof sa) == 0;
}

static void stopSimulator(void) {
  if (control >= 0) {
    commandOk("quit");
    close(control);
  }
  if (simPid > 0) {
    int status;
    /* Waits up to 200 × 10 ms, two seconds, for the simulator to quit on its own before killing
       it. */
    for (int i = 0; i < 200 && waitpid(simPid, &status, WNOHANG) == 0; ++i) pause_ms(10);
    if (waitpid(simPid, &status, WNOHANG) == 0) {
      /* Kills the simulator and reaps it, so no zombie is left behind. */
      kill(simPid, SIGKILL);
      waitpid(simPid, &status, 0);
    }
  }
}

/* maxLength is the limit passed to the read; bits marks a field read as two raw bytes instead of a
   NUL-terminated string. */
struct Field {
  const char* name;
  int maxLength;
  int bits;
};

static const struct Field kFields[] = {
    {"bd001", 51, 0}, {"wt102", 51, 0}, {"wt202", 51, 0}, {"wt302", 51, 0},
    {"wt402", 51, 0}, {"bd030", 2, 1},  {"bd031", 2, 1},  {"cs118", 16, 0},
    {"cs130", 16, 0}, {"qor11", 16, 0}, {"bd005", 16, 0}, {"wt103", 4, 0},
};

/* Reads one field into a heap buffer of exactly the documented size and compares it with the
 * simulator's value; returns the library's result. */
static int16_t readAndCompare(int terminal, const struct Field* f) {
  char path[32];
  snprintf(path, sizeof path, "/j%d/%s", terminal, f->name);
  /* Bit fields take exactly 2 bytes; strings take maxLength plus one for the terminator. */
  size_t size = f->bits ? 2 : (size_t)f->maxLength + 1;
  char* buffer = malloc(size);
  /* Preset to a value the library never returns, so a result cell left unwritten fails the check. */
  int16_t cell = 999;
  int16_t rc = QorReadC(path, f->maxLength, buffer, &cell);
  CHECK(cell == rc, "%s: result cell %d, returned %d", path, cell, rc);
  if (rc == QORMAPI_OK) {
    char want[512];
    size_t wantLen = 0;
    CHECK(simValue(terminal, f->name, want, sizeof want, &wantLen), "%s: no simulator value", path);
    if (f->bits) {
      CHECK(wantLen == 2 && memcmp(buffer, want, 2) == 0, "%s: bits differ", path);
    } else {
      CHECK(strlen(buffer) == wantLen && memcmp(buffer, want, wantLen) == 0,
            "%s: \"%s\" differs from the terminal's value", path, buffer);
    }
    if (strcmp(f->name, "bd001") == 0) {
      CHECK(strlen(buffer) == 51, "%s: display of %zu characters", path, strlen(buffer));
      /* The terminal's own annunciator, positions 33..38 for terminals 1..6. */
      for (int k = 1; k <= 6; ++k)
        CHECK(buffer[31 + k] == (k == terminal ? '1' : '0'), "%s: terminal flag %d", path, k);
    }
  }
  free(buffer);
  return rc;
}

static int16_t readUnit(int terminal) {
  char path[32];
  /* 4 characters plus terminator; NULL for the result cell checks that the cell is optional. */
  char* b = malloc(5);
  snprintf(path, sizeof path, "/j%d/wt103", terminal);
  int16_t rc = QorReadC(path, 4, b, NULL);
  free(b);
  return rc;
}

int main(void) {
  int dataPort = 0;
  if (!startSimulator(&dataPort)) {
    fprintf(stderr, "FAIL: qormsim did not start\n");
    stopSimulator();
    return 1;
  }
  char port[16];
  snprintf(port, sizeof port, "%d", dataPort);
  /* Set before registration so the library reaches the simulator's data port. */
  setenv("QORMAPI_PORT", port, 1);

  /* Before registration every call says so. */
  CHECK(readUnit(1) == QORMAPI_ERR_NOT_REGISTERED, "read before registration");
  CHECK(QorSendKeystrokeC(1, 1, 55) == QORMAPI_ERR_NOT_REGISTERED, "key before registration");

  const char* list =
      "127.000.000.002,127.000.000.003,127.000.000.004,127.000.000.005,127.000.000.006,"
      "127.000.000.007";
  /* Six addresses with a count of five must be refused as a malformed list. */
  CHECK(QorRegisterProcessC(1, list, 5) == QORMAPI_ERR_LIST, "count differing from the list");
  int16_t rc = QorRegisterProcessC(1, list, TERMINALS);
  CHECK(rc == QORMAPI_OK, "registration: %d", rc);

  /* Every field of every terminal. */
  for (int t = 1; t <= TERMINALS; ++t)
    for (size_t f = 0; f < sizeof kFields / sizeof kFields[0]; ++f) {
      rc = readAndCompare(t, &kFields[f]);
      CHECK(rc == QORMAPI_OK, "/j%d/%s: %d", t, kFields[f].name, rc);
    }

  /* Keys in both modes reach the terminal's log with their codes. */
  const int keys[][2] = {{1, 55}, {1, 46}, {1, 4}, {1, 8}, {2, 65}, {2, -23}, {2, 127}, {2, 13}};
  for (int t = 1; t <= TERMINALS; ++t)
    for (size_t k = 0; k < sizeof keys / sizeof keys[0]; ++k) {
      rc = QorSendKeystrokeC(t, keys[k][0], keys[k][1]);
      CHECK(rc == QORMAPI_OK, "key %d/%d to %d: %d", keys[k][0], keys[k][1], t, rc);
    }
  for (int t = 1; t <= TERMINALS; ++t)
    for (size_t k = 0; k < sizeof keys / sizeof keys[0]; ++k) {
      char line[64];
      snprintf(line, sizeof line, "T%d KEY %d %d", t, keys[k][0], keys[k][1]);
      CHECK(logHas(line), "log lacks \"%s\"", line);
    }

  /* Errors: fields the terminal lacks, numbers outside the list. */
  char* b = malloc(52);
  CHECK(QorReadC("/j1/zz999", 51, b, NULL) == QORMAPI_ERR_UNKNOWN_FIELD, "unknown field");
  CHECK(QorReadC("/j3/", 51, b, NULL) == QORMAPI_ERR_UNKNOWN_FIELD, "empty field");
  CHECK(QorReadC("/j7/bd001", 51, b, NULL) == QORMAPI_ERR_RANGE, "terminal 7");
  CHECK(QorReadC("/j0/bd001", 51, b, NULL) == QORMAPI_ERR_RANGE, "terminal 0");
  CHECK(QorSendKeystrokeC(7, 1, 55) == QORMAPI_ERR_RANGE, "key to terminal 7");
  CHECK(QorSendKeystrokeC(1, 9, 55) == QORMAPI_ERR_ARGUMENT, "key mode 9");
  free(b);

  /* Terminal 4 stops: its calls fail fast, the five others answer all along. */
  CHECK(commandOk("stop 4"), "stop 4");
  /* Eight rounds 150 ms apart keep the terminal down long enough to show that it fails fast each
     time while the others stay unaffected. */
  for (int round = 0; round < 8; ++round) {
    long long t0 = nowMs();
    rc = readUnit(4);
    long long spent = nowMs() - t0;
    CHECK(rc == QORMAPI_ERR_NOT_CONNECTED, "stopped terminal read: %d", rc);
    /* Only the first read may spend up to the request time-out discovering the stop; after that
       the terminal is known to be down and fails within 100 ms. */
    CHECK(spent <= (round == 0 ? QORMAPI_REQUEST_TIMEOUT_MS : 100), "stopped terminal took %lld ms",
          spent);
    t0 = nowMs();
    rc = QorSendKeystrokeC(4, 1, 55);
    CHECK(rc == QORMAPI_ERR_NOT_CONNECTED && nowMs() - t0 <= 100, "stopped terminal key: %d", rc);
    for (int t = 1; t <= TERMINALS; ++t)
      if (t != 4) CHECK(readUnit(t) == QORMAPI_OK, "terminal %d while 4 is down", t);
    pause_ms(150);
  }
  CHECK(commandOk("start 4"), "start 4");
  long long t0 = nowMs();
  while (readUnit(4) != QORMAPI_OK && nowMs() - t0 < 5000) pause_ms(20);
  CHECK(readUnit(4) == QORMAPI_OK, "terminal 4 did not come back");
  for (int t = 1; t <= TERMINALS; ++t)
    for (size_t f = 0; f < sizeof kFields / sizeof kFields[0]; ++f)
      CHECK(readAndCompare(t, &kFields[f]) == QORMAPI_OK, "after the restart: /j%d/%s", t,
            kFields[f].name);

  CHECK(QorCloseProcessC() == QORMAPI_OK, "close");
  CHECK(readUnit(1) == QORMAPI_ERR_NOT_REGISTERED, "read after close");
  /* A second close with nothing registered still succeeds. */
  CHECK(QorCloseProcessC() == QORMAPI_OK, "second close");

  stopSimulator();
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
