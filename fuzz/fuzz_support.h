#pragma once
// Shared pieces of the fuzz targets: one scratch folder per process and whole-file writes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plq::fuzz {

// A folder of this process below the system's temporary folder, made on first use and
// removed at exit.
const std::string& ScratchFolder();

// Replaces `path` with the bytes.
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace plq::fuzz
