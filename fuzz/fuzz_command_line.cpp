// The command line: arguments separated by NUL bytes; any of them gives a mode or one
// Hungarian error, and the reader's getopt_long state never leaks into the next call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  const plq::CommandLine first = plq::ParseCommandLine(args);
  const plq::CommandLine again = plq::ParseCommandLine(args);
  if (first.mode != again.mode || first.error != again.error) std::abort();
  if ((first.mode == plq::CommandLine::Mode::Invalid) == first.error.empty()) std::abort();
  return 0;
}
