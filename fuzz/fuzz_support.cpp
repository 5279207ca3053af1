/*
 * Gives the fuzz targets a place on disk and fills tokens in their seeds. The folder hangs on a
 * function-local static, so each call in a process returns the same path.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace plq::fuzz {

namespace {

struct Scratch {
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plq-fuzz-XXXXXX";
    // mkdtemp replaces the X's in the buffer itself, so it needs writable memory, and afterwards
    // pattern holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

const std::string& ScratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

std::string Substituted(const std::uint8_t* data, std::size_t size, std::string_view token,
                        const std::string& value) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
    text.replace(at, token.size(), value);
    // The search goes on behind the inserted value, so a value that contains the token is not
    // replaced again without end.
    at += value.size();
  }
  return text;
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace plq::fuzz
