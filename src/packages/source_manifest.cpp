#include "packages/source_manifest.h"

#include <charconv>

#include "platform/base64.h"

namespace plq {

namespace {

constexpr std::string_view kHeading = "plq-manifest 1\n";
constexpr std::string_view kSignatureKey = "signature: ";

// The name as compared: "/" between folders, A-Z lower-cased.
std::string Canonical(std::string_view name) {
  // "Regnum\A.MOD" becomes "regnum/a.mod". Bytes outside A-Z stay as they are, so accented letters
  // still differ by case.
  std::string canonical(name);
  for (char& c : canonical) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return canonical;
}

bool IsStamp(std::string_view s) {
  // yyyy-mm-ddThh:mm:ssZ
  static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (kForm[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != kForm[i]) return false;
  return true;
}

// Digests are compared as plain strings in VerifiedCopy, so upper-case hex digits are refused
// here.
bool IsSha256(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "key: value" → value, or throws.
std::string_view Value(std::string_view line, std::string_view key) {
  if (line.substr(0, key.size()) != key || line.substr(key.size(), 2) != ": ")
    throw ManifestError("The manifest has no \"" + std::string(key) + "\" line");
  return line.substr(key.size() + 2);
}

ManifestFile ReadFileLine(std::string_view line) {
  std::string_view rest = Value(line, "file");
  const auto blank1 = rest.find(' ');
  const auto blank2 = blank1 == std::string_view::npos ? blank1 : rest.find(' ', blank1 + 1);
  if (blank2 == std::string_view::npos || blank2 + 1 >= rest.size())
    throw ManifestError("A file line of the manifest is incomplete");
  ManifestFile file;
  file.sha256 = rest.substr(0, blank1);
  const std::string_view size = rest.substr(blank1 + 1, blank2 - blank1 - 1);
  file.name = rest.substr(blank2 + 1);
  auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), file.size);
  if (!IsSha256(file.sha256) || ec != std::errc() || end != size.data() + size.size() ||
      file.size < 0)
    throw ManifestError("A file line of the manifest is not valid");
  return file;
}

std::string Body(const SourceManifest& manifest) {
  std::string body(kHeading);
  body += "created: " + manifest.created + "\n";
  body += "version: " + manifest.version + "\n";
  for (const ManifestFile& f : manifest.files)
    body += "file: " + f.sha256 + " " + std::to_string(f.size) + " " + f.name + "\n";
  return body;
}

}  // namespace

const ManifestFile* SourceManifest::Find(std::string_view name) const {
  const std::string wanted = Canonical(name);
  // The first match wins when two names differ only in case or slashes. The pointer leads into
  // `files` and lasts only while that vector is unchanged.
  for (const ManifestFile& f : files)
    if (Canonical(f.name) == wanted) return &f;
  return nullptr;
}

std::string ManifestStamp(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string SignManifest(const SourceManifest& manifest, const SigningKey& key) {
  for (const ManifestFile& f : manifest.files)
    if (f.name.find_first_of("\r\n") != std::string::npos)
      throw Error("A file name holds a line break: " + f.name);
  const std::string body = Body(manifest);
  return body + std::string(kSignatureKey) + Base64Encode(key.Sign(body)) + "\n";
}

SourceManifest ReadSignedManifest(const std::string& text, const VerifyingKey& key) {
  const auto at = text.rfind("\n" + std::string(kSignatureKey));
  if (at == std::string::npos) throw ManifestError("The manifest is not signed");
  const std::string_view body = std::string_view(text).substr(0, at + 1);
  std::string_view line = std::string_view(text).substr(at + 1 + kSignatureKey.size());
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const auto signature = Base64Decode(line);
  if (!signature || !key.Verify(body, *signature))
    throw ManifestError("The manifest's signature does not match the vendor's key");

  // Signed by the vendor: now the lines are read.
  if (body.substr(0, kHeading.size()) != kHeading)
    throw ManifestError("The manifest's first line is not \"plq-manifest 1\"");
  std::vector<std::string_view> lines;
  for (std::size_t start = kHeading.size(); start < body.size();) {
    const auto end = body.find('\n', start);
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2) throw ManifestError("The manifest is incomplete");
  SourceManifest manifest;
  manifest.created = Value(lines[0], "created");
  manifest.version = Value(lines[1], "version");
  if (!IsStamp(manifest.created)) throw ManifestError("The manifest's creation time is not valid");
  for (std::size_t i = 2; i < lines.size(); ++i) manifest.files.push_back(ReadFileLine(lines[i]));
  return manifest;
}

}  // namespace plq
