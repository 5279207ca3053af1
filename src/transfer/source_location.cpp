/*
 * Builds the base address of a run's source, and encodes or checks the names used with it.
 * IsSecureDomain and UpdateHost take the configured domain apart, and BuildSourceLocation joins
 * the pieces for the kind that SelectSource chose. Case is folded by AsciiLower, so results do not
 * depend on a locale.
 */
#include "transfer/source_location.h"

#include "platform/error.h"
#include "uilib/file_util.h"

namespace plq {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Only `text` is folded, so `prefix` must be passed in lower case.
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

bool IsSecureDomain(std::string_view updateDomain) {
  return StartsWithNoCase(updateDomain, "https://");
}

std::string UpdateHost(std::string_view updateDomain) {
  for (std::string_view scheme : {"https://", "http://"})
    if (StartsWithNoCase(updateDomain, scheme)) {
      updateDomain.remove_prefix(scheme.size());
      break;
    }
  while (!updateDomain.empty() && updateDomain.back() == '/') updateDomain.remove_suffix(1);
  return std::string(updateDomain);
}

SourceKind SelectSource(bool useNet, std::string_view transferType) {
  if (!useNet) return SourceKind::Folder;
  return AsciiLower(transferType) == "ftp" ? SourceKind::Ftp : SourceKind::Http;
}

std::string BuildSourceLocation(SourceKind kind, std::string_view updateDomain,
                                std::string_view installedVersion, std::string_view srcPath) {
  const std::string domain = UpdateHost(updateDomain), version(installedVersion);
  switch (kind) {
    case SourceKind::Http:
      return AsciiLower((IsSecureDomain(updateDomain) ? "https" : "http") + ("://plq." + domain) +
                        "/" + version + "/");
    case SourceKind::Ftp:
      return AsciiLower("ftp://plq." + domain + "/" + version);
    case SourceKind::Folder:
      break;
  }
  return PathWithSlash(PathWithSlash(srcPath) + version);
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string EncodeUrl(std::string_view url) {
  const auto scheme = url.find("://");
  // Starts after "://" so that the scheme's own slashes are not taken for the path.
  const auto pathStart = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (pathStart == std::string_view::npos) return std::string(url);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded(url.substr(0, pathStart));
  for (const char c : url.substr(pathStart)) {
    // Unsigned, because a negative char would give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte) || c == '/') {
      encoded += c;
    } else {
      // Byte 0xC3 becomes "%C3". A "%" is encoded as well, so "%20" turns into "%2520" and callers
      // must pass names not yet encoded.
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

void CheckRelativeName(std::string_view name) {
  const auto fail = [&] { throw Error("Érvénytelen állománynév: \"" + std::string(name) + "\""); };
  if (name.empty() || name.front() == '/' || name.front() == '\\') fail();
  if (name.size() >= 2 && name[1] == ':') fail();  // a drive letter
  std::size_t start = 0;
  // Equality is allowed so that a name ending in a separator gets one last, empty part.
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const auto part = name.substr(start, end == std::string_view::npos ? end : end - start);
    // Only a whole part counts: "a\..\b" is refused, "a/..b" passes.
    if (part == "..") fail();
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace plq
