// The restore point at the end of a run, alone. For each size, in a process of its own (so
// that its peak resident memory is its own): an installation of N new files of B bytes in
// all, spread over 100 folders, and a pending manifest naming them; then the point finished
// (every file's SHA-256, the manifest written), the points listed as retention reads them
// (heads) and as a restore reads them (entries, held: a restore acts on them all). Reported:
// the times and the process's peak resident memory before and after the entries are held. A
// cost per file that does not grow shows as times in proportion to N and a first peak that
// stays where it is.
//
// usage: bench_restore_point     PLQ_BENCH_POINT_FILES: the larger run's files (80000)
//                                PLQ_BENCH_POINT_MB: its megabytes (1024); the smaller run
//                                has a quarter of both
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/parallel_for.h"
#include "restore/point_writer.h"
#include "restore/restore_point.h"
#include "restore/restore_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The process's peak resident memory so far, in MB.
double PeakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atol(value) : fallback;
}

int Measure(long files, long megabytes) {
  using namespace plq;
  test::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string() + "/";
  const std::string system = root + "hr/", updater = root + "plq/";
  fs::create_directories(updater);
  const std::string folder = MakeRestorePointFolder(updater, system);
  RestorePoint head;
  head.installation = system;
  head.updater = updater;
  head.created = 1767225600;
  head.modules = {"0001", "0002"};
  std::string text = RestorePointText(head);
  text.resize(text.size() - 4);  // the entries go before "end"
  {
    std::ofstream pending(folder + kPendingPointFile, std::ios::binary);
    pending << text;
    const std::size_t size = static_cast<std::size_t>(megabytes) * 1024 * 1024 / files;
    std::string content(size, 'x');
    for (long i = 0; i < files; ++i) {
      const std::string sub = system + "m" + std::to_string(i % 100) + "/";
      if (i < 100) fs::create_directories(sub);
      const std::string path = sub + "file" + std::to_string(i) + ".dat";
      content.replace(0, std::min<std::size_t>(size, 16), std::to_string(i));
      std::ofstream(path, std::ios::binary) << content;
      pending << "new\t-\t" << path << "\n";
    }
    pending << "end\n";
  }
  fs::permissions(folder + kPendingPointFile, fs::perms::owner_read | fs::perms::owner_write);
  sync();

  auto start = Clock::now();
  FinishPendingPoint(folder, system, updater);
  const double finish = Seconds(start);
  start = Clock::now();
  const RestorePoints heads = ListRestorePoints(updater, system, false, "", PointDetail::Head);
  const double listHeads = Seconds(start);
  const double peak = PeakMb();
  start = Clock::now();
  const std::size_t entries = ListRestorePoints(updater, system).points.front().entries.size();
  const double listEntries = Seconds(start);
  std::printf(
      "%7ld files %5ld MB on %u cores: finish %.2f s, list heads %.2f s (%zu files); "
      "peak RSS %.1f MB; list entries %.2f s (%zu held), peak RSS then %.1f MB\n",
      files, megabytes, UsableCores(), finish, listHeads, heads.points.front().files, peak,
      listEntries, entries, PeakMb());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main() {
  const long files = Setting("PLQ_BENCH_POINT_FILES", 80000);
  const long megabytes = Setting("PLQ_BENCH_POINT_MB", 1024);
  for (const long part : {4L, 1L}) {
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) _exit(Measure(files / part, megabytes / part));
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
