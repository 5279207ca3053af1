// Downloads N packages totalling 1 GiB from the local HTTP test server, once through the
// download client and once with `curl -s -o` per file, a few rounds each, and reports the
// best times, their ratio, and the peak resident memory of this process and of curl.
//
// usage: bench_transfer [files (8)] [MiB per file (128)] [rounds (3)]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"
#include "transfer/download_client.h"
#include "uilib/log_document.h"
#include "uilib/quiet_run_host.h"
#include "uilib/run_host.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Writes `mebibytes` of incompressible bytes, one MiB at a time (memory stays small).
void MakeFile(const fs::path& file, int mebibytes, std::mt19937_64& random) {
  // One MiB is 131072 words of 8 bytes.
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  for (auto& word : block) word = random();
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < mebibytes; ++i) {
    // The random block is reused for speed and memory; its first word becomes the block's number,
    // so no two blocks of a file are equal.
    block[0] = static_cast<std::uint64_t>(i);
    out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
  }
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Runs `curl -s -o target url`; returns its peak resident memory in KiB.
long RunCurl(const std::string& url, const std::string& target) {
  const pid_t pid = fork();
  if (pid == 0) {
    // execlp finds curl through PATH. The cast is needed because a bare nullptr has no char* type
    // in a variable argument list.
    execlp("curl", "curl", "-s", "-o", target.c_str(), url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // Used instead of waitpid because it also returns the resource usage of the child it collects.
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed for %s\n", url.c_str());
    std::exit(1);
  }
  return usage.ru_maxrss;
}

void CheckSizes(const fs::path& folder, int files, std::uintmax_t size) {
  // curl runs without -f, so an HTTP error page still counts as success in RunCurl; the size shows
  // it here. A file that is absent makes file_size throw.
  for (int i = 0; i < files; ++i) {
    const fs::path file = folder / ("pkg" + std::to_string(i) + ".zip");
    if (fs::file_size(file) != size) {
      std::fprintf(stderr, "%s has the wrong size\n", file.c_str());
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments are positional: to set the rounds, the file count and the size must be given
  // too.
  const int files = argc > 1 ? std::atoi(argv[1]) : 8;
  const int mebibytes = argc > 2 ? std::atoi(argv[2]) : 128;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  // Done before anything is downloaded, so that the curl children inherit an environment without
  // these proxies and reach the local server directly.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");

  plq::test::TempDir dir;
  // The fixed seed gives the same bytes in each run. One generator serves all files in turn, so
  // their contents differ.
  std::mt19937_64 random(42);
  fs::create_directories(dir.path() / "source" / "5.2");
  for (int i = 0; i < files; ++i)
    MakeFile(dir.path() / "source" / "5.2" / ("pkg" + std::to_string(i) + ".zip"), mebibytes,
             random);
  plq::test::WriteFile(dir.path() / "behaviours.json", "{}");
  // The server gets the "source" folder, so "5.2" becomes part of the download path.
  plq::test::ServerProcess server(
      {plq::test::kSystemPython, std::string(PLQ_SOURCE_TREE) + "/tests/transfer/http_server.py",
       dir / "source", "{portfile}", dir / "requests.log", dir / "behaviours.json"});

  plq::QuietRunHost host;
  plq::SharedSettings settings;
  settings.updaterFolder = dir / "updater/";
  plq::WizardState wizard;
  wizard.useNet = true;
  plq::ServiceConfig service;
  service.updateDomain = "localhost:" + std::to_string(server.port());
  plq::DownloadClient client(host, settings, wizard, service);
  // Must come before the rounds: curl's addresses are built from client.SourceLocation(), so both
  // ways fetch the same files from the same place.
  client.BuildSourceLocation("5.2");
  const fs::path ours = dir.path() / "ours", theirs = dir.path() / "curl";
  fs::create_directories(settings.updaterFolder);

  // Larger than any real round, so the first measured time replaces it.
  double bestOurs = 1e9, bestCurl = 1e9;
  long curlPeak = 0;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which goes first, so neither always meets the other's disk write-back.
    for (int turn = 0; turn < 2; ++turn) {
      // Round 0 runs the client and then curl; round 1 starts with 0 + 1 = 1, so curl goes first.
      if ((turn + round) % 2 == 0) {
        // Clearing and making the folder happen before the clock starts, so they do not count.
        fs::remove_all(ours);
        fs::create_directories(ours);
        const auto start = Clock::now();
        for (int i = 0; i < files; ++i)
          client.DownloadFile("pkg" + std::to_string(i) + ".zip", ours.string() + "/", true);
        bestOurs = std::min(bestOurs, Seconds(Clock::now() - start));
        // Checked after the time is taken, so that reading the sizes is not part of it.
        CheckSizes(ours, files, std::uintmax_t(mebibytes) << 20);
        // Removed at once, so that the two copies, 1 GiB each by default, do not lie on the disk
        // together.
        fs::remove_all(ours);
      } else {
        fs::remove_all(theirs);
        fs::create_directories(theirs);
        const auto start = Clock::now();
        for (int i = 0; i < files; ++i) {
          const std::string name = "pkg" + std::to_string(i) + ".zip";
          // Each file has its own curl process; the highest peak over all files and rounds is
          // kept.
          curlPeak =
              std::max(curlPeak, RunCurl(client.SourceLocation() + name, (theirs / name).string()));
        }
        // The time includes starting one process per file, whereas the client's downloads all run
        // in this process.
        bestCurl = std::min(bestCurl, Seconds(Clock::now() - start));
        CheckSizes(theirs, files, std::uintmax_t(mebibytes) << 20);
        fs::remove_all(theirs);
      }
    }
  }
  fs::current_path("/");

  rusage self{};
  // RUSAGE_SELF leaves the curl children out but covers this process from its start, including the
  // making of the source files.
  getrusage(RUSAGE_SELF, &self);
  // The default 8 files of 128 MiB are 1024 MiB; a best time of 2 s would print as 512 MiB/s.
  const double mib = double(files) * mebibytes;
  std::printf("files %d x %d MiB, best of %d rounds\n", files, mebibytes, rounds);
  std::printf("download client: %.3f s (%.0f MiB/s)\n", bestOurs, mib / bestOurs);
  std::printf("curl -s -o:      %.3f s (%.0f MiB/s)\n", bestCurl, mib / bestCurl);
  // Below 1 the client was faster than curl.
  std::printf("ratio (ours / curl): %.3f\n", bestOurs / bestCurl);
  // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB.
  std::printf("peak resident memory: ours %.1f MiB, curl %.1f MiB\n", self.ru_maxrss / 1024.0,
              curlPeak / 1024.0);
  return 0;
}
