#include "platform/registry_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/texts.h"

namespace plq {
namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00";
constexpr char kRoot[] = "HKEY_LOCAL_MACHINE";

struct RegValue {
  enum class Kind { String, Dword, Other } kind = Kind::String;
  std::string name;
  std::string text;                    // String
  std::uint32_t dword = 0;             // Dword
  std::string raw;                     // Other: everything after "=", kept as it stands
  size_t firstLine = 0, lastLine = 0;  // the lines it occupies (continuations included)
};

struct RegBlock {
  std::string path;  // full key path as written, e.g. HKEY_LOCAL_MACHINE\Software\Kalvora
  std::vector<RegValue> values;
  size_t headerLine = 0;
  size_t lastLine = 0;  // its header or its last value line
};

// The file as it stands, line by line with each line's own ending, and what could be read
// from it. A write changes or inserts single lines and keeps every other byte, a damaged
// line included; a damaged line is only left out of what can be read.
struct RegDocument {
  std::vector<std::string> lines;  // with their endings ("\n", "\r\n" or none at the end)
  std::vector<RegBlock> blocks;
  std::vector<std::string> damaged;  // "file:line: why"
};

// "Software\Kalvora\HR" from "\Software\\Kalvora\HR\": components joined by one "\".
std::string NormaliseKeyPath(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t sep = path.find('\\', start);
    if (sep == std::string::npos) sep = path.size();
    if (sep > start) {
      if (!out.empty()) out += '\\';
      out.append(path, start, sep - start);
    }
    start = sep + 1;
  }
  return out;
}

std::string FullPath(const std::string& relative) {
  return relative.empty() ? kRoot : std::string(kRoot) + "\\" + relative;
}

// True when `path` is `key` itself or lies below it; `rest` receives what follows key's "\".
bool IsAtOrBelow(const std::string& path, const std::string& key, std::string* rest) {
  if (path.size() < key.size() || !EqualsNoCase(std::string_view(path).substr(0, key.size()), key))
    return false;
  if (path.size() == key.size()) {
    if (rest) rest->clear();
    return true;
  }
  if (path[key.size()] != '\\') return false;
  if (rest) *rest = path.substr(key.size() + 1);
  return true;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r' || c == '\n') throw Error(texts::kRegistryLineBreak);
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Reads a quoted, escaped string at line[pos] (which is '"'); pos ends after the quote.
bool ReadQuoted(const std::string& line, size_t& pos, std::string& out) {
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\' && pos + 1 < line.size()) c = line[++pos];
    out += c;
  }
  return false;
}

// The line without its ending.
std::string Content(const std::string& line) {
  size_t end = line.size();
  if (end > 0 && line[end - 1] == '\n') --end;
  if (end > 0 && line[end - 1] == '\r') --end;
  return line.substr(0, end);
}

// Reads one value line (and its continuations); the reason when it is damaged.
std::optional<std::string> ParseValue(const RegDocument& doc, size_t& i, std::string line,
                                      RegValue& value) {
  size_t pos = 0;
  if (line[0] == '@') {
    pos = 1;
  } else if (line[0] != '"' || !ReadQuoted(line, pos, value.name)) {
    return texts::kRegBadValueName;
  }
  if (pos >= line.size() || line[pos] != '=') return texts::kRegMissingEquals;
  ++pos;
  if (pos < line.size() && line[pos] == '"') {
    if (!ReadQuoted(line, pos, value.text) || pos != line.size()) return texts::kRegBadString;
  } else if (line.compare(pos, 6, "dword:") == 0) {
    std::string hex = line.substr(pos + 6);
    char* end = nullptr;
    unsigned long v = std::strtoul(hex.c_str(), &end, 16);
    if (hex.size() != 8 || *end != '\0' || hex.find_first_of("+- ") != std::string::npos)
      return texts::kRegBadDword;
    value.kind = RegValue::Kind::Dword;
    value.dword = static_cast<std::uint32_t>(v);
  } else {
    // Other types (hex:..., possibly continued over lines ending in "\") are kept verbatim.
    value.kind = RegValue::Kind::Other;
    value.raw = line.substr(pos);
    while (!value.raw.empty() && value.raw.back() == '\\' && i + 1 < doc.lines.size())
      value.raw += "\n" + Content(doc.lines[++i]);
  }
  return std::nullopt;
}

RegDocument Parse(const std::string& bytes, const std::string& file) {
  RegDocument doc;
  for (size_t start = 0; start < bytes.size();) {
    size_t nl = bytes.find('\n', start);
    size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
    doc.lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  auto damaged = [&](size_t i, const std::string& why) {
    doc.damaged.push_back(file + ":" + std::to_string(i + 1) + ": " + why);
  };
  bool sawHeader = false;
  bool inDamagedKey = false;  // values below a damaged key line belong to no key
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    std::string line = Content(doc.lines[i]);
    if (i == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';') continue;
    line.erase(0, first);
    if (!sawHeader) {
      sawHeader = true;
      if (line != kHeader) damaged(i, texts::kRegBadHeader);
      if (line != kHeader && line.front() != '[') continue;
      if (line == kHeader) continue;
    }
    if (line.front() == '[') {
      inDamagedKey = line.back() != ']';
      if (inDamagedKey) {
        damaged(i, texts::kRegUnclosedKey);
        continue;
      }
      RegBlock block;
      block.path = line.substr(1, line.size() - 2);
      block.headerLine = block.lastLine = i;
      doc.blocks.push_back(std::move(block));
      continue;
    }
    if (inDamagedKey) continue;
    RegValue value;
    value.firstLine = i;
    std::optional<std::string> why = doc.blocks.empty()
                                         ? std::optional<std::string>(texts::kRegValueOutsideKey)
                                         : ParseValue(doc, i, line, value);
    if (why) {
      damaged(value.firstLine, *why);
      continue;
    }
    value.lastLine = i;
    doc.blocks.back().lastLine = i;
    doc.blocks.back().values.push_back(std::move(value));
  }
  return doc;
}

std::string Serialize(const RegDocument& doc) {
  std::string out;
  for (const auto& line : doc.lines) out += line;
  return out;
}

// The line ending the file uses (its first line's), CR LF or LF.
std::string Ending(const RegDocument& doc) {
  return !doc.lines.empty() && doc.lines.front().ends_with("\r\n") ? "\r\n" : "\n";
}

std::string ValueLine(const RegValue& v) {
  std::string out = v.name.empty() ? "@=" : "\"" + Escape(v.name) + "\"=";
  switch (v.kind) {
    case RegValue::Kind::String:
      out += "\"" + Escape(v.text) + "\"";
      break;
    case RegValue::Kind::Dword: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "dword:%08x", v.dword);
      out += hex;
      break;
    }
    case RegValue::Kind::Other:
      out += v.raw;
      break;
  }
  return out;
}

RegBlock* FindBlock(RegDocument& doc, const std::string& fullPath) {
  for (RegBlock& b : doc.blocks)
    if (EqualsNoCase(b.path, fullPath)) return &b;
  return nullptr;
}

bool KeyExists(const RegDocument& doc, const std::string& fullPath) {
  return std::any_of(doc.blocks.begin(), doc.blocks.end(),
                     [&](const RegBlock& b) { return IsAtOrBelow(b.path, fullPath, nullptr); });
}

// Adds the blocks of the key and of its missing parents at the end, as an export lists them.
void EnsureKey(RegDocument& doc, const std::string& relative, const std::string& file) {
  const std::string nl = Ending(doc);
  bool added = false;
  if (doc.lines.empty()) {
    doc.lines = {kHeader + nl, nl};
    added = true;
  }
  size_t start = 0;
  while (start <= relative.size()) {
    size_t sep = relative.find('\\', start);
    if (sep == std::string::npos) sep = relative.size();
    std::string full = FullPath(relative.substr(0, sep));
    if (!FindBlock(doc, full)) {
      std::string& last = doc.lines.back();
      if (!last.ends_with("\n")) last += nl;
      if (!Content(last).empty()) doc.lines.push_back(nl);
      doc.lines.push_back("[" + full + "]" + nl);
      doc.lines.push_back(nl);
      added = true;
    }
    start = sep + 1;
  }
  if (added) doc = Parse(Serialize(doc), file);
}

// Sets the value in the key's block: its own line(s) replaced, or a new line after the
// block's last value. No other line changes.
void SetValue(RegDocument& doc, const std::string& relative, RegValue value,
              const std::string& file) {
  EnsureKey(doc, relative, file);
  RegBlock& block = *FindBlock(doc, FullPath(relative));
  const std::string nl = Ending(doc);
  for (RegValue& old : block.values) {
    if (!EqualsNoCase(old.name, value.name)) continue;
    value.name = old.name;  // the stored spelling stays
    const std::string& lastLine = doc.lines[old.lastLine];
    std::string ending = lastLine.ends_with("\r\n") ? "\r\n" : lastLine.ends_with("\n") ? "\n" : "";
    doc.lines.erase(doc.lines.begin() + static_cast<long>(old.firstLine),
                    doc.lines.begin() + static_cast<long>(old.lastLine) + 1);
    doc.lines.insert(doc.lines.begin() + static_cast<long>(old.firstLine),
                     ValueLine(value) + ending);
    doc = Parse(Serialize(doc), file);
    return;
  }
  std::string& after = doc.lines[block.lastLine];
  if (!after.ends_with("\n")) after += nl;
  doc.lines.insert(doc.lines.begin() + static_cast<long>(block.lastLine) + 1,
                   ValueLine(value) + nl);
  doc = Parse(Serialize(doc), file);
}

// The file store: every operation reads the file; every change rewrites it under a lock.
class FileStore {
 public:
  explicit FileStore(std::string dir) : dir_(std::move(dir)), file_(dir_ + "/machine.reg") {}

  // Whether this user may change the store (its folder and, when it exists, its file).
  bool Writable() const {
    if (access(dir_.c_str(), W_OK | X_OK) != 0) return false;
    return access(file_.c_str(), W_OK) == 0 || errno == ENOENT;
  }

  // The current document; nullopt when the file cannot be read.
  std::optional<RegDocument> Load() {
    std::optional<std::string> bytes;
    try {
      bytes = ReadWholeFile(file_);
    } catch (const OsError&) {
      return std::nullopt;
    }
    RegDocument doc = bytes ? Parse(*bytes, file_) : RegDocument{};
    damaged_ = doc.damaged;
    return doc;
  }

  const std::vector<std::string>& Damaged() const { return damaged_; }
  const std::string& File() const { return file_; }

  // Applies `change` to the newest document and writes it, holding an exclusive lock on the
  // folder, so concurrent writers never lose each other's values. Throws OsError.
  RegDocument Update(const std::function<void(RegDocument&)>& change) {
    MakeFolders(dir_);
    FolderLock lock(dir_);
    auto bytes = ReadWholeFile(file_);
    RegDocument doc = bytes ? Parse(*bytes, file_) : RegDocument{};
    change(doc);
    damaged_ = doc.damaged;
    const std::string updated = Serialize(doc);
    if (!bytes || updated != *bytes) WriteFileAtomic(file_, updated, 0644);
    return doc;
  }

 private:
  std::string dir_;
  std::string file_;
  std::vector<std::string> damaged_;
};

class FileRegistryKey : public RegistryKey {
 public:
  FileRegistryKey(std::shared_ptr<FileStore> store, std::string fullPath, const RegDocument& doc)
      : store_(std::move(store)), fullPath_(std::move(fullPath)) {
    Refresh(doc);
  }

  std::optional<std::string> ReadString(const std::string& name) const override {
    const RegValue* v = Find(name);
    if (!v || v->kind != RegValue::Kind::String) return std::nullopt;
    return v->text;
  }

  std::optional<std::uint32_t> ReadInteger(const std::string& name) const override {
    const RegValue* v = Find(name);
    if (!v || v->kind != RegValue::Kind::Dword) return std::nullopt;
    return v->dword;
  }

  bool ValueExists(const std::string& name) const override { return Find(name) != nullptr; }

  std::vector<std::string> SubKeys() const override { return subKeys_; }

  void WriteString(const std::string& name, const std::string& value) override {
    RegValue v;
    v.name = name;
    v.text = value;
    Escape(value);  // refuse line breaks before touching the store
    Write(std::move(v));
  }

  void WriteInteger(const std::string& name, std::uint32_t value) override {
    RegValue v;
    v.kind = RegValue::Kind::Dword;
    v.name = name;
    v.dword = value;
    Write(std::move(v));
  }

 private:
  const RegValue* Find(const std::string& name) const {
    for (const RegValue& v : values_)
      if (EqualsNoCase(v.name, name)) return &v;
    return nullptr;
  }

  void Write(RegValue value) {
    Escape(value.name);
    const std::string relative = fullPath_.substr(std::string(kRoot).size() + 1);
    RegDocument doc =
        store_->Update([&](RegDocument& d) { SetValue(d, relative, value, store_->File()); });
    Refresh(doc);
  }

  void Refresh(const RegDocument& doc) {
    values_.clear();
    subKeys_.clear();
    for (const RegBlock& b : doc.blocks) {
      std::string rest;
      if (!IsAtOrBelow(b.path, fullPath_, &rest)) continue;
      if (rest.empty()) {
        values_.insert(values_.end(), b.values.begin(), b.values.end());
        continue;
      }
      std::string child = rest.substr(0, rest.find('\\'));
      bool known = std::any_of(subKeys_.begin(), subKeys_.end(),
                               [&](const std::string& k) { return EqualsNoCase(k, child); });
      if (!known && !child.empty()) subKeys_.push_back(child);
    }
    std::stable_sort(
        subKeys_.begin(), subKeys_.end(),
        [](const std::string& a, const std::string& b) { return Utf8Upper(a) < Utf8Upper(b); });
  }

  std::shared_ptr<FileStore> store_;
  std::string fullPath_;
  std::vector<RegValue> values_;
  std::vector<std::string> subKeys_;
};

class FileRegistryStore : public RegistryStore {
 public:
  explicit FileRegistryStore(std::string dir) : store_(std::make_shared<FileStore>(dir)) {}

  std::unique_ptr<RegistryKey> OpenKey(const std::string& path, bool create) override {
    const std::string relative = NormaliseKeyPath(path);
    const std::string full = FullPath(relative);
    std::optional<RegDocument> doc = store_->Load();
    if (doc && KeyExists(*doc, full)) {
      // Opened for writing, a key in a store this user may not change does not open.
      if (create && !store_->Writable()) return nullptr;
      return std::make_unique<FileRegistryKey>(store_, full, *doc);
    }
    if (!create || !doc || relative.empty()) return nullptr;
    try {
      RegDocument updated = store_->Update([&](RegDocument& d) {
        if (!KeyExists(d, full)) EnsureKey(d, relative, store_->File());
      });
      return std::make_unique<FileRegistryKey>(store_, full, updated);
    } catch (const OsError&) {
      return nullptr;  // a store we may not write: the key cannot be opened for writing
    }
  }

  std::vector<std::string> DamagedLines() const override { return store_->Damaged(); }

 private:
  std::shared_ptr<FileStore> store_;
};

}  // namespace

std::string RegistryDir() {
  const char* dir = std::getenv("PLQ_REGISTRY_DIR");
  return dir && *dir ? dir : "/var/lib/kalvora/registry";
}

std::unique_ptr<RegistryStore> OpenMachineRegistryStore() {
  return std::make_unique<FileRegistryStore>(RegistryDir());
}

}  // namespace plq
