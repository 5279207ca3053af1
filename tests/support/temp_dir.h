#pragma once
// A folder made for one test and removed after it.
#include <filesystem>
#include <string>

namespace plq::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / rel as text.
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for fixtures.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& file);

// The source tree (PLQ_SOURCE_DIR, set by CTest) for scripts and fixtures.
std::filesystem::path SourceDir();

}  // namespace plq::test
