#include "trust/source_manifest.h"

#include <charconv>

namespace plq {

namespace {

constexpr std::string_view kHeading = "plq-manifest 2";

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

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

ManifestFile ReadFileLine(std::string_view line) {
  std::string_view rest = LineValue(line, "file");
  const auto blank1 = rest.find(' ');
  const auto blank2 = blank1 == std::string_view::npos ? blank1 : rest.find(' ', blank1 + 1);
  if (blank2 == std::string_view::npos || blank2 + 1 >= rest.size())
    throw ManifestError("A tartalomjegyzék egy állománysora hiányos");
  ManifestFile file;
  file.sha256 = rest.substr(0, blank1);
  file.name = rest.substr(blank2 + 1);
  if (!IsSha256(file.sha256) ||
      !ParseNumber(rest.substr(blank1 + 1, blank2 - blank1 - 1), file.size) || file.size < 0)
    throw ManifestError("A tartalomjegyzék egy állománysora hibás");
  return file;
}

// A module name as a rule line ends with it: the whole rest of the line.
std::string RuleModule(std::string_view value) {
  if (value.empty()) throw ManifestError("A tartalomjegyzék egy modulszabálya nem nevez meg modult");
  return std::string(value);
}

ManifestRollout ReadRolloutLine(std::string_view line) {
  const std::string_view rest = LineValue(line, "rollout");
  const auto blank1 = rest.find(' ');
  const auto blank2 = blank1 == std::string_view::npos ? blank1 : rest.find(' ', blank1 + 1);
  if (blank2 == std::string_view::npos)
    throw ManifestError("A tartalomjegyzék egy bevezetési sora hiányos");
  ManifestRollout rollout;
  rollout.start = rest.substr(0, blank1);
  if (!StampTime(rollout.start) ||
      !ParseNumber(rest.substr(blank1 + 1, blank2 - blank1 - 1), rollout.seconds) ||
      rollout.seconds < 0)
    throw ManifestError("A tartalomjegyzék egy bevezetési sora hibás");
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

// The value of the first line "key: ..." of an unchecked text, or empty.
std::string_view UncheckedValue(std::string_view text, std::string_view key) {
  const std::string wanted = "\n" + std::string(key) + ": ";
  const auto at = text.find(wanted);
  if (at == std::string_view::npos) return {};
  const auto start = at + wanted.size();
  return text.substr(start, text.find('\n', start) - start);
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
    if (f.name.find_first_of("\r\n") != std::string::npos)
      throw Error("Egy állomány neve sortörést tartalmaz: " + f.name);
  manifest.keyId = Sha256Hex(key.PublicKeyRaw());
  std::string body(kHeading);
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

// The lines after the heading (the signature line excluded), read.
SourceManifest ReadManifestLines(const std::vector<std::string_view>& lines) {
  if (lines.size() < 5) throw ManifestError("A tartalomjegyzék hiányos");
  SourceManifest manifest;
  manifest.created = LineValue(lines[0], "created");
  manifest.expires = LineValue(lines[1], "expires");
  if (!IsStamp(manifest.created) || !IsStamp(manifest.expires))
    throw ManifestError("A tartalomjegyzék időpontja hibás");
  if (!ParseNumber(LineValue(lines[2], "sequence"), manifest.sequence))
    throw ManifestError("A tartalomjegyzék sorszáma hibás");
  manifest.version = LineValue(lines[3], "version");
  manifest.keyId = LineValue(lines[4], "key");
  for (std::size_t i = 5; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with("rollout: "))
      manifest.rollouts.push_back(ReadRolloutLine(line));
    else if (line.starts_with("halt: "))
      manifest.halted.push_back(RuleModule(LineValue(line, "halt")));
    else if (line.starts_with("recall: "))
      manifest.recalled.push_back(RuleModule(LineValue(line, "recall")));
    else
      manifest.files.push_back(ReadFileLine(line));
  }
  return manifest;
}

}  // namespace

SourceManifest ReadSignedManifest(const std::string& text, const VerifyingKey& key) {
  SourceManifest manifest = ReadManifestLines(SignedLines(text, key, kHeading));
  // The key line is signed too: a text that names another key than the one that signed it
  // was made by no tool of ours.
  if (manifest.keyId != key.Id())
    throw ManifestError("A tartalomjegyzék más kulcsot nevez meg, mint amelyik aláírta");
  return manifest;
}

SourceManifest UncheckedManifest(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty() || lines.front() != kHeading)
    throw ManifestError("A tartalomjegyzék első sora hibás");
  lines.erase(lines.begin());
  if (!lines.empty() && lines.back().starts_with("signature: ")) lines.pop_back();
  return ReadManifestLines(lines);
}

std::uint64_t UncheckedSequence(std::string_view text) {
  std::uint64_t sequence = 0;
  return ParseNumber(UncheckedValue(text, "sequence"), sequence) ? sequence : 0;
}

std::string UncheckedKeyId(std::string_view text) {
  return std::string(UncheckedValue(text, "key"));
}

}  // namespace plq
