#pragma once
// Path, folder and file helpers of the interface library.
#include <cstdint>
#include <string>
#include <string_view>

namespace plq {

// Trims characters of code 32 and below; appends "/" unless the path is empty or already
// ends in "/" or "\" (both count as a separator here).
std::string PathWithSlash(std::string_view path);

// Deletes a folder with everything in it; true when the folder is gone afterwards.
// A missing folder gives true; a file that resists deletion leaves the folder and gives false.
bool DeleteFolder(std::string_view folder);

// The file's size; throws OsError with the system's code and message when it cannot be read.
std::int64_t FileSize64(const std::string& fileName);

// The version record "$PLQVER:a.b.c.d$" embedded in a program file (see version_record.h).
struct FileVersion {
  int major = 0, minor = 0, release = 0, build = 0;
  std::string text;  // "a.b.c.d", empty without a record
};
FileVersion GetFileVersion(const std::string& fileName);

// Full path of the running program file.
std::string ProgramFileName();

}  // namespace plq
