#pragma once
// Reads a received message the way a mail program does (Python's e-mail parser) and
// returns what the tests check.
#include <filesystem>
#include <string>
#include <vector>

namespace plq::test {

struct ReadMail {
  std::string subject, fromName, fromAddr, toName, toAddr, charset;
  int toCount = 0;
  bool dateOk = false;
  std::vector<std::string> parts;      // content types, indented by nesting depth
  std::vector<std::string> bodyLines;  // the HTML text decoded, split at CR LF
};

ReadMail ParseMail(const std::filesystem::path& file);

}  // namespace plq::test
