// qormsim: simulated Qormira terminals on loopback addresses, the peer of the tests and the demo.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qormapi/qormapi.h"
#include "tools/qormsim/sim_server.h"

namespace {

void usage(std::FILE* f) {
  std::fprintf(f,
               "usage: qormsim [options]\n"
               "  --terminals N          terminals to simulate (default 1)\n"
               "  --first ADDR           address of terminal 1, the next ones count up (default 127.0.0.2)\n"
               "  --data-port P          port of the terminal-access protocol (default $QORMAPI_PORT, else %d; 0 any free)\n"
               "  --print-port P         print and discovery port (default 1749; 0 any free)\n"
               "  --control-port P       control port on 127.0.0.1 (default none; 0 any free)\n"
               "  --telnet-port P        console port (default 23 where it may be bound, else any free; 0 any free; -1 none)\n"
               "  --ftp-port P           file area port (default 21 where it may be bound, else any free; 0 any free; -1 none)\n"
               "  --files DIR            file areas DIR/T1, DIR/T2, ... (default a temporary folder, removed at the end)\n"
               "  --unit kg|lb           weight unit (default kg)\n"
               "  --swid TEXT            software ID of every terminal (default: odd terminals QORMR ..., even ones not)\n"
               "  --heartbeat TEXT       heartbeat message on the print port (default *HEARTBEAT*)\n"
               "  --heartbeat-ms MS      heartbeat interval, 0 none (default 5000)\n"
               "  --print-ms MS          timed ticket interval, 0 none (default 30000)\n"
               "  --seed N               seed of the simulated loads (default 1)\n"
               "  --freeze               weights, inputs and outputs stand still\n"
               "  --log FILE             append every request and keystroke to FILE\n"
               "On start it prints one line:\n"
               "  qormsim ready data=P print=P control=P telnet=P ftp=P terminals=N first=ADDR files=DIR\n",
               QORMAPI_DEFAULT_PORT);
}

bool number(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qormsim::ServerConfig config;
  long v = 0;
  config.dataPort = QORMAPI_DEFAULT_PORT;
  if (const char* env = std::getenv("QORMAPI_PORT"); env && *env) {
    if (!number(env, 1, 65535, &v)) {
      std::fprintf(stderr, "qormsim: QORMAPI_PORT is not a port: %s\n", env);
      return 2;
    }
    config.dataPort = int(v);
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* val = i + 1 < argc ? argv[i + 1] : nullptr;
    auto need = [&](long lo, long hi) {
      if (!val || !number(val, lo, hi, &v)) {
        std::fprintf(stderr, "qormsim: %s needs a number %ld..%ld\n", a.c_str(), lo, hi);
        std::exit(2);
      }
      ++i;
      return v;
    };
    auto text = [&]() {
      if (!val) {
        std::fprintf(stderr, "qormsim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      ++i;
      return std::string(val);
    };
    if (a == "--terminals") config.terminals = int(need(1, 250));
    else if (a == "--first") {
      in_addr addr{};
      std::string s = text();
      if (inet_pton(AF_INET, s.c_str(), &addr) != 1) {
        std::fprintf(stderr, "qormsim: not an address: %s\n", s.c_str());
        return 2;
      }
      config.first = ntohl(addr.s_addr);
    } else if (a == "--data-port") config.dataPort = int(need(0, 65535));
    else if (a == "--print-port") config.printPort = int(need(0, 65535));
    else if (a == "--control-port") config.controlPort = int(need(0, 65535));
    else if (a == "--telnet-port")
      config.telnetPort = int(need(-1, 65535));
    else if (a == "--ftp-port")
      config.ftpPort = int(need(-1, 65535));
    else if (a == "--files")
      config.files = text();
    else if (a == "--unit") {
      config.unit = text();
      if (config.unit != "kg" && config.unit != "lb") {
        std::fprintf(stderr, "qormsim: the unit is kg or lb\n");
        return 2;
      }
    } else if (a == "--swid")
      config.softwareId = text().substr(0, qormsim::kIdentLength);
    else if (a == "--heartbeat") config.heartbeat = text();
    else if (a == "--heartbeat-ms") config.heartbeatMs = int(need(0, 3600000));
    else if (a == "--print-ms") config.printMs = int(need(0, 3600000));
    else if (a == "--seed") config.seed = std::uint32_t(need(0, 2147483647));
    else if (a == "--freeze") config.frozen = true;
    else if (a == "--log") config.logFile = text();
    else if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "qormsim: unknown option %s\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }
  // A signal from here on ends the simulator through its clean-up (helper, file areas).
  qormsim::Server::catchSignals();
  qormsim::Server server;
  std::string error;
  if (!server.open(config, &error)) {
    std::fprintf(stderr, "qormsim: %s\n", error.c_str());
    return 1;
  }
  in_addr first{};
  first.s_addr = htonl(config.first);
  std::printf("qormsim ready data=%d print=%d control=%d telnet=%d ftp=%d terminals=%d first=%s files=%s\n",
              server.dataPort(), server.printPort(),
              config.controlPort >= 0 ? server.controlPort() : -1, server.telnetPort(),
              server.ftpPort(), config.terminals, inet_ntoa(first), server.filesRoot().c_str());
  std::fflush(stdout);
  server.run();
  return 0;
}
