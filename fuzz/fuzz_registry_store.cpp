// The registry store reader: any "machine.reg" gives keys and values or an error.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/error.h"
#include "platform/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  // A static initializer runs once, at the first input and before any store is opened; the folder
  // then serves all later inputs.
  static const bool placed = setenv("PLQ_REGISTRY_DIR", fuzz::ScratchFolder().c_str(), 1) == 0;
  (void)placed;
  fuzz::WriteBytes(fuzz::ScratchFolder() + "/machine.reg", data, size);
  try {
    // Opened anew for each input, after its file is written.
    auto store = OpenMachineRegistryStore();
    for (const char* path : {"\\Software\\Kalvora\\HR", "\\Software\\Kalvora\\HR\\PLQ"}) {
      auto key = store->OpenKey(path, false);
      // An input need not hold this key; without it there is nothing to read.
      if (!key) continue;
      for (const auto& sub : key->SubKeys()) {
        // The names come from the input itself, so odd ones are tried as paths too, and a child
        // may fail to open.
        if (auto child = store->OpenKey(std::string(path) + "\\" + sub, false)) {
          child->ReadString("sysPath");
          child->ReadInteger("ProxyEnabled");
        }
      }
      key->ReadString("sysPath");
      key->ReadInteger("ProxyEnabled");
      key->ValueExists("Source");
    }
  } catch (const Error&) {
  }
  return 0;
}
