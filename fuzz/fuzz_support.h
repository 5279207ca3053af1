#pragma once
// Shared pieces of the fuzz targets: one scratch folder per process and whole-file writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plq::fuzz {

// A folder of this process below the system's temporary folder, made on first use and
// removed at exit.
const std::string& ScratchFolder();

// The input as text, with every `token` in it replaced by `value`: seeds name with a token
// what only the running target knows (a scratch folder, a key made at start).
std::string Substituted(const std::uint8_t* data, std::size_t size, std::string_view token,
                        const std::string& value);

// The input's first `most` lines ("\n" ends a line).
std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size, std::size_t most);

// Writes an archive whose entries have the given names (a name ending in "/" is a folder);
// a file's data is `data` when given, else "x". False when libzip refuses.
bool WriteArchive(const std::string& file, const std::vector<std::string>& names,
                  const std::vector<std::string>* data = nullptr);

// Replaces `path` with the bytes.
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace plq::fuzz
