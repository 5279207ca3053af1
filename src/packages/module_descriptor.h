#pragma once
// One module of the catalogue: an update package published for one product version.
#include <cstdint>
#include <string>

#include "uilib/formats.h"

namespace plq {

struct ModuleDescriptor {
  std::string Name;         // module name; names its staging folder and becomes LastUpd
  std::string Component;    // component code that decides whether the module applies here
  std::string Info;         // description, informational
  DateTime Date;            // release time stamp, informational
  std::int64_t Size = 0;    // exact byte length of the package file
  std::string PackageFile;  // "upd." + Name + ".mod"
};

}  // namespace plq
