// The INI reader: any file gives values or none, never a crash.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/error.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  const std::string file = fuzz::ScratchFolder() + "/KALVORA.INI";
  fuzz::WriteBytes(file, data, size);
  try {
    // The reads below use a section name in both cases ("SYSTEM", "system") and each kind of
    // getter; their results do not matter, only that they return or throw Error.
    IniFile ini(file);
    ini.Read("update", "LastUpd");
    ini.Read("SYSTEM", "sysData");
    ini.ReadInteger("service", "smtpPort", 587);
    ini.ReadBool("system", "UseNet", true);
    ini.SectionExists("update");
    ini.ValueExists("update", "UpdDate");
  } catch (const Error&) {
  }
  return 0;
}
