#include "trust/source_manifest.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>

namespace plq {

namespace {

constexpr std::string_view kKind = "plq-manifest";
// The format this tool writes and the newest whose every line it knows.
constexpr unsigned kFormat = 2;

// The name as compared: "/" between folders, A-Z lower-cased.
std::string Canonical(std::string_view name) {
  std::string canonical(name);
  for (char& c : canonical) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return canonical;
}

bool IsSha256(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "a/b.mod": folders and a name, none empty, "." or "..", no "\\", no control characters.
bool IsPlainRelativeName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  for (std::size_t at = 0; at <= name.size();) {
    const auto end = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

ManifestFile ReadFileLine(std::string_view rest) {
  const auto blank1 = rest.find(' ');
  const auto blank2 = blank1 == std::string_view::npos ? blank1 : rest.find(' ', blank1 + 1);
  if (blank2 == std::string_view::npos || blank2 + 1 >= rest.size())
    throw ManifestError("A tartalomjegyzék egy állománysora hiányos");
  ManifestFile file;
  file.sha256 = rest.substr(0, blank1);
  file.name = rest.substr(blank2 + 1);
  std::uint64_t size = 0;
  if (!IsSha256(file.sha256) || !ParseCount(rest.substr(blank1 + 1, blank2 - blank1 - 1), size) ||
      size > static_cast<std::uint64_t>(INT64_MAX))
    throw ManifestError("A tartalomjegyzék egy állománysora hibás");
  file.size = static_cast<std::int64_t>(size);
  if (!IsPlainRelativeName(file.name))
    throw ManifestError("A tartalomjegyzék egy állományneve nem egyszerű relatív útvonal: \"" +
                        file.name + "\"");
  return file;
}

// A module name as a rule line ends with it: the whole rest of the line.
std::string RuleModule(std::string_view value) {
  if (value.empty())
    throw ManifestError("A tartalomjegyzék egy modulszabálya nem nevez meg modult");
  return std::string(value);
}

ManifestRollout ReadRolloutLine(std::string_view rest) {
  const auto blank1 = rest.find(' ');
  const auto blank2 = blank1 == std::string_view::npos ? blank1 : rest.find(' ', blank1 + 1);
  if (blank2 == std::string_view::npos)
    throw ManifestError("A tartalomjegyzék egy bevezetési sora hiányos");
  ManifestRollout rollout;
  std::uint64_t seconds = 0;
  rollout.start = rest.substr(0, blank1);
  if (!StampTime(rollout.start) ||
      !ParseCount(rest.substr(blank1 + 1, blank2 - blank1 - 1), seconds) ||
      seconds > static_cast<std::uint64_t>(INT64_MAX))
    throw ManifestError("A tartalomjegyzék egy bevezetési sora hibás");
  rollout.seconds = static_cast<std::int64_t>(seconds);
  rollout.module = RuleModule(rest.substr(blank2 + 1));
  return rollout;
}

bool Names(const std::vector<std::string>& names, std::string_view module) {
  for (const std::string& name : names)
    if (name == module) return true;
  return false;
}

void CheckRuleModule(const std::string& module) {
  if (module.empty() || module.find_first_of("\r\n") != std::string::npos)
    throw Error("Egy modulszabály modulneve üres vagy sortörést tartalmaz: " + module);
}

}  // namespace

const ManifestRollout* ModuleRules::RolloutOf(std::string_view module) const {
  for (const ManifestRollout& r : rollouts)
    if (r.module == module) return &r;
  return nullptr;
}

bool ModuleRules::IsHalted(std::string_view module) const {
  return Names(halted, module);
}

bool ModuleRules::IsRecalled(std::string_view module) const {
  return Names(recalled, module);
}

const ManifestFile* SourceManifest::Find(std::string_view name) const {
  const std::string wanted = Canonical(name);
  for (const ManifestFile& f : files)
    if (Canonical(f.name) == wanted) return &f;
  return nullptr;
}

std::string SignManifest(SourceManifest manifest, const SigningKey& key) {
  for (const ManifestFile& f : manifest.files)
    if (!IsPlainRelativeName(f.name))
      throw Error("Egy állomány neve nem egyszerű relatív útvonal: " + f.name);
  manifest.keyId = Sha256Hex(key.PublicKeyRaw());
  std::string body = std::string(kKind) + " " + std::to_string(kFormat);
  body += "\ncreated: " + manifest.created + "\n";
  body += "expires: " + manifest.expires + "\n";
  body += "sequence: " + std::to_string(manifest.sequence) + "\n";
  body += "version: " + manifest.version + "\n";
  body += "key: " + manifest.keyId + "\n";
  for (const ManifestFile& f : manifest.files)
    body += "file: " + f.sha256 + " " + std::to_string(f.size) + " " + f.name + "\n";
  for (const ManifestRollout& r : manifest.rollouts) {
    CheckRuleModule(r.module);
    if (!StampTime(r.start) || r.seconds < 0) throw Error("Hibás bevezetés: " + r.module);
    body += "rollout: " + r.start + " " + std::to_string(r.seconds) + " " + r.module + "\n";
  }
  for (const std::string& m : manifest.halted) {
    CheckRuleModule(m);
    body += "halt: " + m + "\n";
  }
  for (const std::string& m : manifest.recalled) {
    CheckRuleModule(m);
    body += "recall: " + m + "\n";
  }
  return AppendSignature(body, key);
}

namespace {

// The manifest's lines, read by name; the key line is checked by the caller.
SourceManifest ReadManifestFields(SignedFields& fields) {
  SourceManifest manifest;
  manifest.created = fields.Single("created");
  manifest.expires = fields.Single("expires");
  if (!IsStamp(manifest.created) || !IsStamp(manifest.expires))
    throw ManifestError("A tartalomjegyzék időpontja hibás");
  if (!ParseCount(fields.Single("sequence"), manifest.sequence))
    throw ManifestError("A tartalomjegyzék sorszáma hibás");
  manifest.version = fields.Single("version");
  manifest.keyId = fields.Single("key");
  std::set<std::string> names;
  for (std::string_view line : fields.All("file")) {
    ManifestFile file = ReadFileLine(line);
    // The same file twice would leave it to the reader which entry counts.
    if (!names.insert(Canonical(file.name)).second)
      throw ManifestError("A tartalomjegyzék egy állományt többször sorol fel: \"" + file.name +
                          "\"");
    manifest.files.push_back(std::move(file));
  }
  for (std::string_view value : fields.All("rollout"))
    manifest.rollouts.push_back(ReadRolloutLine(value));
  for (std::string_view value : fields.All("halt")) manifest.halted.push_back(RuleModule(value));
  for (std::string_view value : fields.All("recall"))
    manifest.recalled.push_back(RuleModule(value));
  fields.Finish(kFormat);
  return manifest;
}

}  // namespace

SourceManifest ReadSignedManifest(const std::string& text, const VerifyingKey& key) {
  SignedFields fields(text, key, kKind, kFormat);
  SourceManifest manifest = ReadManifestFields(fields);
  // The key line is signed too: a text that names another key than the one that signed it
  // was made by no tool of ours.
  if (manifest.keyId != key.Id())
    throw ManifestError("A tartalomjegyzék más kulcsot nevez meg, mint amelyik aláírta");
  return manifest;
}

SourceManifest UncheckedManifest(std::string_view text) {
  SignedFields fields = SignedFields::Unchecked(text, kKind, kFormat);
  return ReadManifestFields(fields);
}

std::uint64_t UncheckedSequence(std::string_view text) {
  std::uint64_t sequence = 0;
  return ParseCount(UncheckedValue(text, "sequence"), sequence) ? sequence : 0;
}

std::string UncheckedKeyId(std::string_view text) {
  return std::string(UncheckedValue(text, "key"));
}

}  // namespace plq
