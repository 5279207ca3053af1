/*
 * Runs a Python script on a saved message and turns its output, one "key:value" line per finding,
 * into a ReadMail. Keys that may repeat, "part" and "body", append in the order of the output; for
 * the others the last line wins.
 */
#include "mail_reader.h"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace plq::test {

ReadMail ParseMail(const std::filesystem::path& file) {
  std::string script = (SourceDir() / "tests/notification/parse_mail.py").string();
  std::string cmd = std::string(kSystemPython) + " '" + script + "' '" + file.string() + "'";
  // The unique_ptr closes the pipe with pclose on every way out, also when an exception is thrown.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  ReadMail mail;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Splits at the first colon only and trims nothing: a body line may hold colons, and the
    // leading blanks of a part show its nesting depth.
    std::string key = line.substr(0, colon), value = line.substr(colon + 1);
    if (key == "subject")
      mail.subject = value;
    else if (key == "from-name")
      mail.fromName = value;
    else if (key == "from-addr")
      mail.fromAddr = value;
    else if (key == "to-name")
      mail.toName = value;
    else if (key == "to-addr")
      mail.toAddr = value;
    else if (key == "to-count")
      mail.toCount = std::stoi(value);
    else if (key == "date-ok")
      mail.dateOk = value == "1";
    else if (key == "part")
      mail.parts.push_back(value);
    else if (key == "charset")
      mail.charset = value;
    else if (key == "body")
      mail.bodyLines.push_back(value);
  }
  return mail;
}

}  // namespace plq::test
