#include "packages/package_preview.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "archive/zip_reader.h"
#include "packages/command_script.h"
#include "packages/text_lines.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_search.h"
#include "platform/paths.h"
#include "settings/shared_settings.h"
#include "uilib/words.h"

namespace plq {

namespace {

// The unpacked file an entry's name lands on, lower-cased, "a/b/c" with "." and ".." folded;
// nullopt for a name the unpacking refuses (it climbs out or is absolute).
std::optional<std::string> LandingName(const std::string& stored) {
  const std::string name = ToNativeSeparators(stored);
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string_view> parts;
  std::string_view rest = name;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string joined;
  for (std::string_view part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return Utf8Lower(joined);
}

bool HoldsParentStep(std::string_view text) {
  return ToNativeSeparators(text).find("..") != std::string::npos;
}

// A text that names a place outside the module's folder by itself: a whole path.
bool IsWhole(std::string_view text) {
  return !text.empty() && (text.front() == '/' || text.front() == '\\');
}

}  // namespace

std::optional<PackagePreview> PreviewPackage(const std::string& archive,
                                             const std::string& nameCodePage) {
  try {
    ZipReader reader(archive, nameCodePage);
    PackagePreview preview;
    std::unordered_set<std::string> landed;
    const ZipEntry* script = nullptr;
    for (const ZipEntry& entry : reader.Entries()) {
      if (entry.isSymlink || entry.isSpecial) return std::nullopt;
      // Only what the unpacking selects is staged.
      if (!MatchesWildcard(ToNativeSeparators(entry.name), "*.*")) continue;
      if (entry.isFolder) continue;
      std::optional<std::string> name = LandingName(entry.name);
      if (!name || !landed.insert(*name).second) return std::nullopt;
      if (*name == "update.cmd") script = &entry;
      preview.bytes += static_cast<std::int64_t>(entry.size);
      if (name->size() >= 4 && name->compare(name->size() - 4, 4, ".inf") == 0)
        preview.holdsInf = true;
    }
    if (!script) return std::nullopt;
    std::string bytes;
    reader.ReadEntry(*script,
                     [&](const char* data, std::size_t size) { bytes.append(data, size); });
    preview.script = AnsiLines(bytes);
    return preview;
  } catch (const Error&) {
    // The unpacking meets the same fault in its turn and reports it there.
    return std::nullopt;
  }
}

bool KeepsToItsModule(const ScriptEntry& entry, const SharedSettings& settings) {
  const std::string_view arguments = entry.arguments;
  switch (entry.kind) {
    case ScriptEntry::Kind::Other:
      return true;
    case ScriptEntry::Kind::Delete: {
      if (HoldsParentStep(arguments)) return false;
      const std::string pattern = Utf8Lower(ToNativeSeparators(Unquote(arguments)));
      const std::string staging = Utf8Lower(ToNativeSeparators(settings.stagingFolder));
      std::string_view bare = staging;
      while (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
      return bare.empty() || pattern.find(bare) == std::string::npos;
    }
    case ScriptEntry::Kind::Copy:
      break;
  }
  // The source is the text before a blank or a quote, whichever the files present choose.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const char c = arguments[i];
    if (c != ' ' && c != '"' && c != '\'') continue;
    for (std::string_view prefix : {arguments.substr(0, i), arguments.substr(0, i + 1)}) {
      const std::string text = TrimControl(prefix);
      const std::string bare = Unquote(text);
      if (IsWhole(text) || IsWhole(bare) || HoldsParentStep(text)) return false;
    }
  }
  return true;
}

}  // namespace plq
