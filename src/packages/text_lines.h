#pragma once
// Text files of the update (catalogue, command scripts): Windows-1250 on disk.
#include <string>
#include <string_view>
#include <vector>

namespace plq {

// The file's lines as UTF-8. A line ends at CR LF, CR or LF; a final line break does not
// start another line. Throws OsError when the file cannot be read.
std::vector<std::string> ReadAnsiLines(const std::string& fileName);

// The lines of a text's bytes as ReadAnsiLines gives a file's.
std::vector<std::string> AnsiLines(std::string_view bytes);

}  // namespace plq
