/*
 * Splits by trying the separators in a fixed order, the first match deciding the form. The
 * settings overload goes through the same parser and replaces both fields, even with empty
 * results.
 */
#include "settings/connection_string.h"

#include "settings/shared_settings.h"
#include "uilib/words.h"

namespace plq {

ConnectionParts ParseConnectionString(std::string_view text) {
  ConnectionParts parts;
  parts.filePath = TrimControl(text);
  std::string& path = parts.filePath;
  if (path.empty()) return parts;

  if (path.rfind("\\\\", 0) == 0) {
    std::string rest = path.substr(2);
    size_t slash = rest.find('\\');
    if (slash == std::string::npos) {
      path = rest;
    } else {
      parts.server = rest.substr(0, slash);
      path = rest.substr(slash + 1);
    }
    return parts;
  }
  // Tested before the colon, so "srv@c:\d.fdb" gives "srv" and "c:\d.fdb" rather than a server
  // "srv@c".
  if (size_t at = path.find('@'); at != std::string::npos) {
    parts.server = path.substr(0, at);
    path.erase(0, at + 1);
    return parts;
  }
  size_t colon = path.find(':');
  if (colon == std::string::npos) return parts;
  // A second colon makes a one-letter prefix a server: "s:c:\d.fdb" gives "s" and "c:\d.fdb".
  if (colon == 1 && path.find(':', 2) == std::string::npos) return parts;  // a drive letter
  parts.server = path.substr(0, colon);
  path.erase(0, colon + 1);
  return parts;
}

void ParseConnectionString(std::string_view text, SharedSettings& settings) {
  ConnectionParts parts = ParseConnectionString(text);
  settings.dbServer = std::move(parts.server);
  settings.dbFilePath = std::move(parts.filePath);
}

}  // namespace plq
