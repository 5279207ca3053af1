/*
 * Runs a Python HTTP server as a child process, reads back what it logged, and sets up the folders
 * and settings of a download client. Server and tests talk through files in a temporary state
 * folder: the behaviours go in before the process starts, and the request, byte and flood logs
 * come back out. The server writes those logs in its own time, so the two byte readers poll until
 * the figure is there or their patience ends. The download fixture fills its settings in the
 * constructor and makes folders and client in SetUp.
 */
#include "transfer_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace plq::test {

// The first run alone decides the kind, so a paragraph that begins in the error colour counts as
// an error whatever follows. One without runs comes out as "?:" and its text.
std::vector<std::string> TestHost::Lines() const {
  std::vector<std::string> lines;
  for (const auto& paragraph : log.Paragraphs()) {
    std::string kind = "?";
    if (!paragraph.runs.empty()) {
      const Font& font = paragraph.runs.front().font;
      kind = font.color == log.textErrFont.color ? "E" : "I";
      if (font.bold) kind += "*";
    }
    lines.push_back(kind + ":" + paragraph.Text());
  }
  return lines;
}

std::string ScriptPath(const std::string& name) {
  return (SourceDir() / "tests" / "transfer" / name).string();
}

HttpServer::HttpServer(const std::filesystem::path& root, const std::string& behaviours,
                       const TestCertificates* tls) {
  // Written before the process starts, since its path is one of the server's arguments. state_ is
  // declared ahead of process_, so the process object is destroyed before the folder.
  WriteFile(state_.path() / "behaviours.json", behaviours);
  std::vector<std::string> argv{kSystemPython,           ScriptPath("http_server.py"),
                                root.string(),           "{portfile}",
                                state_ / "requests.log", state_ / "behaviours.json"};
  if (tls) argv.insert(argv.end(), {tls->serverCertificate.string(), tls->serverKey.string()});
  process_ = std::make_unique<ServerProcess>(argv);
}

// Reads one request per line, fields parted by tabs. A short line leaves its remaining fields
// empty, because r is new for each line; a log not yet written gives an empty list.
std::vector<LoggedRequest> HttpServer::Requests() const {
  std::vector<LoggedRequest> requests;
  std::ifstream in(state_ / "requests.log");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    LoggedRequest r;
    std::getline(fields, r.method, '\t');
    std::getline(fields, r.path, '\t');
    std::getline(fields, r.cookie, '\t');
    std::getline(fields, r.userAgent, '\t');
    std::getline(fields, r.accept, '\t');
    std::getline(fields, r.range, '\t');
    requests.push_back(r);
  }
  return requests;
}

std::int64_t HttpServer::BytesSent() const {
  // An answer is counted once it is sent, which may come a moment after the client has it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Reads the whole file afresh each round and compares its count of answers with the requests
  // logged. After ten seconds it returns the total so far instead of failing.
  for (;;) {
    std::ifstream in(state_ / "requests.log.bytes");
    std::string path;
    std::int64_t bytes = 0, total = 0;
    std::size_t answers = 0;
    while (std::getline(in, path, '\t') && in >> bytes) {
      total += bytes;
      ++answers;
      // Skips the line end after the number, which would otherwise become the first character of
      // the next path.
      in.ignore(1);
    }
    if (answers >= Requests().size() || std::chrono::steady_clock::now() > deadline) return total;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Tries for about 20 seconds (200 times 100 ms), then fails the test and returns -1. The first
// line for the path wins.
std::int64_t HttpServer::FloodBytesSent(const std::string& path) const {
  // The server notices the client's close only when its next write fails.
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream in(state_ / "requests.log.sent");
    for (std::string line; std::getline(in, line);) {
      // The closing tab makes the path match whole: "/a" does not pick up a line for "/ab".
      const std::string prefix = "SENT\t" + path + "\t";
      if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the server logged no flood of " << path;
  return -1;
}

void MakeZip(const std::string& archive, const std::string& entry, const std::string& content) {
  TempDir work;
  WriteFile(work.path() / "content", content);
  // Python's zipfile does not create the folder it writes into.
  std::filesystem::create_directories(std::filesystem::path(archive).parent_path());
  const std::string command = std::string(kSystemPython) +
                              " -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], \"w\", "
                              "zipfile.ZIP_DEFLATED).write(sys.argv[2], sys.argv[3])' '" +
                              archive + "' '" + (work / "content") + "' '" + entry + "'";
  // A fatal failure leaves only this function; the calling test goes on.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

DownloadTest::DownloadTest() {
  // The trailing slash matters, as the folders below are formed by plain string concatenation.
  settings_.updaterFolder = dir_ / "updater/";
  settings_.updateFolder = settings_.updaterFolder + "update/";
  settings_.stagingFolder = settings_.updaterFolder + "updtmp/";
  settings_.logFolder = settings_.updaterFolder + "updlog/";
  wizard_.useNet = true;
  settings_.transferType = "HTTP";
  service_.retryPauses.clear();
}

void DownloadTest::SetUp() {
  // These tests choose their proxy themselves.
  unsetenv("http_proxy");
  // Both spellings are removed, because programs differ in which one they read.
  unsetenv("HTTP_PROXY");
  std::filesystem::create_directories(settings_.updateFolder);
  std::filesystem::create_directories(settings_.stagingFolder);
  std::filesystem::create_directories(SourceRoot());
  client_ = std::make_unique<DownloadClient>(host_, settings_, wizard_, service_);
}

}  // namespace plq::test
