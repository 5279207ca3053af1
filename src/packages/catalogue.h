#pragma once
// The update catalogue "update.ini": the updater version it requires and its module blocks,
// and the two passes that select the modules this installation receives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packages/module_descriptor.h"
#include "platform/error.h"
#include "uilib/file_util.h"

namespace plq {

class RunHost;

// The catalogue's lines (UTF-8), as fetched.
using CatalogueList = std::vector<std::string>;

// A catalogue block that cannot be read: the line number (from 1) and the trimmed line
// being read when it failed (empty when the file ended).
class CatalogueError : public Error {
 public:
  CatalogueError(const std::string& message, int lineNumber, std::string lineText)
      : Error(message), lineNumber_(lineNumber), lineText_(std::move(lineText)) {}
  int LineNumber() const { return lineNumber_; }
  const std::string& LineText() const { return lineText_; }

 private:
  int lineNumber_;
  std::string lineText_;
};

// Reads the block at or after `position` (a 0-based line index). False when no further line
// begins with "<"; otherwise fills `module` and leaves `position` after the block's size line.
// Throws CatalogueError when a line is missing, a date or size does not convert, or a size
// lies outside 0 to 1 TiB.
bool ReadNextModule(const CatalogueList& lines, std::size_t& position, ModuleDescriptor& module);

// The n-th (1..4) dot-separated part of a version text; 0 when missing or not a whole number.
int VersionPart(int n, std::string_view version);

// Result of comparing the running updater with the catalogue's requirement.
struct UpdaterCheck {
  bool current = true;          // the updater is at least RequiredVersion, part by part
  std::string RequiredVersion;  // from the header's "v:" line; empty without one
  std::string UpdaterVersion;   // the running program's version as "a.b.c.d"
};

// Compares `updater` (the running program's version record) with the catalogue's header.
UpdaterCheck CheckUpdaterVersion(const CatalogueList& lines, const FileVersion& updater);

// Whether a module of this component code belongs to an installation with these
// application names.
bool IsModuleApplicable(std::string_view component,
                        const std::vector<std::string>& applicationNames);

// The modules of one selection pass, in catalogue order.
struct ModuleList {
  std::vector<ModuleDescriptor> Modules;
  int ModuleCount = 0;
  std::int64_t TotalSize = 0;  // sum of Size

  // Throws Error when the total would overflow.
  void Add(ModuleDescriptor module);
  // The module at `position` (0-based), advancing it; false past the end.
  bool ReadNextModule(std::size_t& position, ModuleDescriptor& module) const;
};

// First pass: the catalogue's modules that apply to the installation. A broken block is
// reported in the host's log ("Hibás leíró állomány!" and the line) and rethrown.
ModuleList SelectModules(const CatalogueList& lines,
                         const std::vector<std::string>& applicationNames, RunHost& host);

// Second pass: from the first module whose name sorts after `lastUpd` (byte-wise) on, or
// every module when `reinstallAll`.
ModuleList SelectNewModules(const ModuleList& modules, const std::string& lastUpd,
                            bool reinstallAll);

}  // namespace plq
