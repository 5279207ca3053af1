#include "app/wizard_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "app/wizard/wizard_entry.h"
#include "platform/format_text.h"
#include "platform/unique_fd.h"
#include "run/run_end.h"
#include "run/texts.h"

// The module's bytes, placed in the program by wizard_module.S.
extern "C" const unsigned char plq_wizard_module_start[];
extern "C" const unsigned char plq_wizard_module_end[];

namespace plq {

namespace {

int CannotLoad(const std::string& why) {
  std::cerr << "plq: " << Fmt(texts::kWizardNotLoaded, why) << std::endl;
  return kExitFailed;
}

}  // namespace

int RunWizardModule(int argc, char** argv) {
  // An anonymous file in memory: nothing is written to disk, nothing is left behind, and no
  // other process can put its own code in its place.
  const UniqueFd file(memfd_create("plq-wizard", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return CannotLoad(std::strerror(errno));
  const unsigned char* at = plq_wizard_module_start;
  while (at < plq_wizard_module_end) {
    const ssize_t n = write(file.Get(), at, static_cast<std::size_t>(plq_wizard_module_end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CannotLoad(std::strerror(errno));
    at += n;
  }
  fcntl(file.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  const std::string path = "/proc/self/fd/" + std::to_string(file.Get());
  // Never unloaded: Qt's objects live until the process ends.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return CannotLoad(dlerror());
  auto entry = reinterpret_cast<WizardEntry>(dlsym(module, kWizardEntryName));
  if (!entry) return CannotLoad(dlerror());
  return entry(argc, argv);
}

}  // namespace plq
