// Arbitrary bytes from a Telnet client into the console: nothing may read past the input, the
// kept line and sub-negotiation stay bounded, and the window size stays in its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/qormsim/sim_console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qormsim::SimTerminal terminal(qormsim::SimTerminal::Config{});
  // A file area that does not exist: a kill line in the input deletes nothing.
  qormsim::Console console(terminal, "/nonexistent/qormsim-fuzz", "127.0.0.2");
  console.start();
  // In two pieces, so that a command or negotiation split across reads is exercised.
  const std::size_t half = size / 2;
  console.feed(std::string_view(reinterpret_cast<const char*>(data), half));
  console.feed(std::string_view(reinterpret_cast<const char*>(data) + half, size - half));
  if (console.columns() < 1 || console.columns() > 999 || console.rows() < 1 || console.rows() > 999)
    std::abort();
  if (console.termType().size() > 40) std::abort();
  return 0;
}
