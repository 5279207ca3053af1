#pragma once
// INI files in the private-profile format, Windows-1250 on disk, UTF-8 in the program.
// Sections and keys compare without regard to case; the first occurrence wins; values are
// trimmed. Writing a key changes only that key's line; every other byte stays as it was.
// A missing file reads as empty; writes create it, atomically (temporary file, rename).
#include <optional>
#include <string>
#include <vector>

namespace plq {

class IniFile {
 public:
  explicit IniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Non-numeric text gives the default.
  long long ReadInteger(const std::string& section, const std::string& key, long long def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;

  // Each write rewrites the file at once. Throws Error when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, long long value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // 1 / 0
  // Removes the key's line (every occurrence); a missing key or file changes nothing.
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  std::vector<std::string> LoadLines() const;  // raw Windows-1250 lines
  std::string fileName_;
};

}  // namespace plq
