/*
 * Turns a fuzz input into text, lines, files or ZIP archives for the targets to work on. The
 * scratch folder is the one state that outlives a single input. Names split off by Lines can go
 * straight to WriteArchive. A scratch folder or plain file that cannot be made throws, while a
 * refused archive only gives false.
 */
#include "fuzz_support.h"

#include <unistd.h>
#include <zip.h>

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
    // mkdtemp replaces the X's in the pattern's own buffer, so afterwards it holds the real path.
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
    // Searching on behind the inserted value keeps a value that contains the token from being
    // replaced again without end.
    at += value.size();
  }
  return text;
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  // Callers may pass a null pointer with size 0 to make an empty file.
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size, std::size_t most) {
  std::vector<std::string> lines;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // "a\n\nb\n" gives "a", "" and "b": empty lines count, but the last newline opens no further
  // line.
  for (std::size_t start = 0; start < text.size() && lines.size() < most;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool WriteArchive(const std::string& file, const std::vector<std::string>& names,
                  const std::vector<std::string>* data) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The source copies nothing: the bytes must stay until zip_close has written them.
    const char* bytes = data ? (*data)[i].data() : "x";
    const std::size_t length = data ? (*data)[i].size() : 1;
    zip_source_t* source = zip_source_buffer(zip, bytes, length, 0);
    // Only a successful add takes over the source. A refused entry, such as a duplicate name, is
    // left out and the rest is still written.
    if (source && zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
      zip_source_free(source);
  }
  // A failed zip_close leaves the archive open, so it is discarded here.
  return zip_close(zip) == 0 || (zip_discard(zip), false);
}

}  // namespace plq::fuzz
