#include "packages/package_preview.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "archive/zip_reader.h"
#include "packages/command_script.h"
#include "packages/extract.h"
#include "packages/text_lines.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_search.h"
#include "platform/paths.h"
#include "settings/shared_settings.h"
#include "uilib/words.h"

namespace plq {

namespace {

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
      // The file it lands on, in any letter case; a name the unpacking refuses throws.
      const std::string name = Utf8Lower(SafeRelativeName(reader, entry));
      if (!landed.insert(name).second) return std::nullopt;
      if (name == "update.cmd") script = &entry;
      preview.bytes += static_cast<std::int64_t>(entry.size);
      if (name.ends_with(".inf")) preview.holdsInf = true;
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
