// The catalogue reader: any "update.ini" is read, selected or refused with an error.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "packages/catalogue.h"
#include "packages/text_lines.h"
#include "uilib/log_document.h"
#include "uilib/quiet_run_host.h"
#include "uilib/run_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  // The reader takes a path, so each input goes through a file, which the next input replaces.
  const std::string file = fuzz::ScratchFolder() + "/update.ini";
  fuzz::WriteBytes(file, data, size);
  try {
    CatalogueList lines = ReadAnsiLines(file);
    CheckUpdaterVersion(lines, FileVersion{});
    QuietRunHost host;
    ModuleList all = SelectModules(lines, {"Kalvora3", "PLQ0"}, host);
    // The two calls cover both values of the flag, with and without a previous name.
    SelectNewModules(all, "0005", false);
    SelectNewModules(all, "", true);
  } catch (const Error&) {
  }
  // Only Error counts as a refusal; any other exception leaves the function and stops the fuzzer.
  return 0;
}
