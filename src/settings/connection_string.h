#pragma once
// Splitting a Firebird connection string into its server and its database path.
#include <string>
#include <string_view>

namespace plq {

struct ConnectionParts {
  std::string server;    // empty for a local database
  std::string filePath;  // the database file as the server sees it
};

// "srv:path" (TCP), "\\srv\path" (named pipe), "srv@path" (SPX), "c:\path" and "/path"
// (local). Blanks around the text are dropped; a blank text gives two empty parts.
ConnectionParts ParseConnectionString(std::string_view text);

struct SharedSettings;
// Sets the settings' `dbServer` and `dbFilePath` from `text`.
void ParseConnectionString(std::string_view text, SharedSettings& settings);

}  // namespace plq
