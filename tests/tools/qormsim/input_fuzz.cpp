// Arbitrary bytes as frames in both directions and as requests to a terminal: nothing may read
// past the input, and the terminal's answers keep their shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qormapi/qormapi_wire.h"
#include "tools/qormsim/sim_server.h"
#include "tools/qormsim/sim_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qormwire;
  // The terminal is static, so every input and every frame in it acts on one terminal whose state
  // carries over from earlier inputs.
  static qormsim::SimTerminal terminal(qormsim::SimTerminal::Config{});
  // The same bytes are parsed twice: first as frames sent to a terminal, then as frames a terminal
  // sends back.
  for (bool reply : {false, true}) {
    std::size_t off = 0;
    Header h;
    while (off < size) {
      Scan s = scanFrame(data + off, size - off, reply, h);
      // Any result other than Complete ends the pass, so off only ever moves past a frame that
      // scanFrame accepted whole.
      if (s != Scan::Complete) break;
      if (h.length > (reply ? kMaxReplyPayload : kMaxRequestPayload)) std::abort();
      const std::uint8_t* p = data + off + kHeaderSize;
      if (!reply) {
        std::string value;
        if (h.kind == kRead && isFieldName(std::string_view(reinterpret_cast<const char*>(p), h.length)))
          terminal.read(std::string(reinterpret_cast<const char*>(p), h.length), value);
        else if (h.kind == kKey && h.length == kKeySize)
          terminal.key(p[0], int(std::int32_t(getU32(p + 1))));
        // Taking id modulo 1000 keeps each step below one second whatever the id.
        terminal.step(int(h.id % 1000));
        if (terminal.display().size() != qormsim::kDisplayLength) std::abort();
        if (terminal.ioBytes(true).size() != 2) std::abort();
        terminal.takeTickets();
      }
      off += kHeaderSize + h.length;
    }
  }
  std::string out;
  // Whatever unescape accepts must come back unchanged after escape and a second unescape.
  if (qormsim::unescape(std::string(reinterpret_cast<const char*>(data), size), &out)) {
    std::string back;
    if (!qormsim::unescape(qormsim::escape(out), &back) || back != out) std::abort();
  }
  return 0;
}
