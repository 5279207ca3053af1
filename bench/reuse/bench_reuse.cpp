// A month's update over a slow office line. 40 module packages (deflated, as plq-publish
// writes them) make last month's source; this month 10% of their files changed: a few bytes
// in some large files, some files new, some gone. Last month's packages lie in the cache.
// This month's packages are fetched over the local HTTP test server held to 20 Mbit/s, once
// by the download client (which takes the unchanged entries from the cache) and once whole
// by `curl -s -o`. Reported: bytes fetched and time of both, their ratios, the client's peak
// resident memory (measured in a process of its own), and the bytes of a download cut
// half-way and resumed.
//
// usage: bench_reuse          PLQ_BENCH_REUSE_MB: unpacked megabytes in all (1024)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "transfer/download_client.h"
#include "uilib/quiet_run_host.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPackages = 40;
constexpr long kRate = 20'000'000 / 8;  // 20 Mbit/s in bytes a second

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A file's content: libraries (incompressible) or reports and help texts (about 3x).
std::string Content(std::size_t size, bool text, std::mt19937_64& random) {
  static const char* words[] = {"bér",     "munkaidő", "szabadság", "adó",    "járulék",
                                "dolgozó", "cég",      "hónap",     "összeg", "kifizetés"};
  std::string data;
  data.reserve(size);
  while (data.size() < size) {
    if (text) {
      data += words[random() % 10];
      data += random() % 8 == 0 ? "\r\n" : " ";
      data += std::to_string(random() % 100000);
      data += ' ';
    } else {
      const std::uint64_t word = random();
      data.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
  }
  data.resize(size);
  return data;
}

struct File {
  std::string name, data;
  std::time_t mtime;
};

std::string Pack(const std::vector<File>& files) {
  plq::ZipWriter zip;
  for (const File& f : files) zip.Add(f.name, f.data, true, f.mtime);
  return zip.Finish();
}

// Both months' packages: last month's into `cache`, this month's into `source`. Returns
// this month's names and sizes.
std::vector<std::pair<std::string, std::int64_t>> MakeMonths(const fs::path& cache,
                                                             const fs::path& source,
                                                             std::size_t megabytes) {
  std::mt19937_64 random(2026);
  const std::time_t lastMonth = 1'760'000'000, thisMonth = lastMonth + 30 * 86400;
  const std::size_t perPackage = (megabytes << 20) / kPackages;
  std::vector<std::pair<std::string, std::int64_t>> names;
  for (int p = 0; p < kPackages; ++p) {
    std::vector<File> files;
    for (std::size_t size = 0, i = 0; size < perPackage; ++i) {
      const std::size_t fileSize =
          std::min<std::size_t>(perPackage - size, 16'384 + random() % (1u << 20));
      const bool text = random() % 2 == 0;
      files.push_back(
          {"modul" + std::to_string(p) + "/f" + std::to_string(i) + (text ? ".rpt" : ".dll"),
           Content(fileSize, text, random), lastMonth});
      size += fileSize;
    }
    char name[32];
    std::snprintf(name, sizeof name, "upd.%04d.mod", p);
    plq::test::WriteFile(cache / name, Pack(files));
    // This month: of every 20 files, one changes in a few bytes, one is new, and of every
    // 50 one goes (10% of the files in all).
    std::vector<File> next;
    for (std::size_t i = 0; i < files.size(); ++i) {
      File f = files[i];
      if (i % 50 == 7) continue;
      if (i % 20 == 3) {
        for (int k = 0; k < 4; ++k) f.data[random() % f.data.size()] ^= 0x5A;
        f.mtime = thisMonth;
      }
      next.push_back(std::move(f));
      if (i % 20 == 11)
        next.push_back({"modul" + std::to_string(p) + "/uj" + std::to_string(i) + ".rpt",
                        Content(16'384 + random() % (1u << 18), true, random), thisMonth});
    }
    std::snprintf(name, sizeof name, "upd.%04d.mod", 100 + p);
    const std::string packed = Pack(next);
    plq::test::WriteFile(source / name, packed);
    names.emplace_back(name, static_cast<std::int64_t>(packed.size()));
  }
  return names;
}

std::int64_t BytesSent(const fs::path& log) {
  std::ifstream in(log.string() + ".bytes");
  std::string path;
  std::int64_t bytes = 0, total = 0;
  while (std::getline(in, path, '\t') && in >> bytes) {
    total += bytes;
    in.ignore(1);
  }
  return total;
}

// The child's part: downloads every listed package into the cache folder through the
// download client and prints the seconds it took.
int Fetch(int port, const std::string& updaterFolder, const std::string& list) {
  plq::QuietRunHost host;
  plq::SharedSettings settings;
  settings.updaterFolder = updaterFolder;
  settings.updateFolder = updaterFolder + "update/";
  plq::WizardState wizard;
  wizard.useNet = true;
  plq::ServiceConfig service;
  service.updateDomain = "localhost:" + std::to_string(port);
  service.retryPauses = {std::chrono::seconds(0), std::chrono::seconds(0)};
  plq::DownloadClient client(host, settings, wizard, service);
  client.BuildSourceLocation("5.2");
  std::ifstream in(list);
  std::string name;
  std::int64_t size = 0;
  const auto start = Clock::now();
  while (in >> name >> size) {
    client.ExpectSize(size);
    if (!client.DownloadFile(name, settings.updateFolder, true) ||
        static_cast<std::int64_t>(fs::file_size(settings.updateFolder + name)) != size) {
      std::fprintf(stderr, "%s did not arrive whole\n", name.c_str());
      return 1;
    }
  }
  std::printf("%.3f\n", Seconds(Clock::now() - start));
  return 0;
}

// Runs this program with `args`; its standard output, and its peak resident memory (KiB).
std::string RunSelf(const std::vector<std::string>& args, long* peak) {
  const fs::path out = fs::temp_directory_path() / ("bench_reuse." + std::to_string(getpid()));
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stdout)) _exit(127);
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the download client failed\n");
    std::exit(1);
  }
  *peak = usage.ru_maxrss;
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  fs::remove(out);
  return text;
}

void RunCurl(const std::string& url, const std::string& target) {
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "-s", "-f", "-o", target.c_str(), url.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed for %s\n", url.c_str());
    std::exit(1);
  }
}

std::unique_ptr<plq::test::ServerProcess> StartServer(const plq::test::TempDir& dir,
                                                      const std::string& behaviours,
                                                      const fs::path& log) {
  plq::test::WriteFile(dir.path() / "behaviours.json", behaviours);
  return std::make_unique<plq::test::ServerProcess>(std::vector<std::string>{
      plq::test::kSystemPython, std::string(PLQ_SOURCE_TREE) + "/tests/transfer/http_server.py",
      dir / "source", "{portfile}", log.string(), dir / "behaviours.json"});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--fetch")
    return Fetch(std::atoi(argv[2]), argv[3], argv[4]);
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  const char* env = std::getenv("PLQ_BENCH_REUSE_MB");
  const std::size_t megabytes = env ? std::strtoul(env, nullptr, 10) : 1024;

  plq::test::TempDir dir;
  const fs::path updater = dir.path() / "updater";
  const fs::path source = dir.path() / "source" / "5.2";
  fs::create_directories(updater / "update");
  fs::create_directories(source);
  const auto packages = MakeMonths(updater / "update", source, megabytes);
  std::int64_t total = 0;
  std::string behaviours = "{";
  {
    std::ofstream list(dir.path() / "list.txt");
    for (const auto& [name, size] : packages) {
      list << name << ' ' << size << '\n';
      total += size;
      behaviours += std::string(behaviours.size() > 1 ? "," : "") + "\"/5.2/" + name +
                    "\": {\"rate\": " + std::to_string(kRate) + "}";
    }
  }
  behaviours += "}";

  // The download client, taking what it can from last month's packages.
  const fs::path ourLog = dir.path() / "ours.log";
  auto server = StartServer(dir, behaviours, ourLog);
  long peak = 0;
  const double ours = std::atof(RunSelf({"--fetch", std::to_string(server->port()),
                                         updater.string() + "/", (dir / "list.txt")},
                                        &peak)
                                    .c_str());
  const std::int64_t ourBytes = BytesSent(ourLog);
  for (const auto& [name, size] : packages)
    if (plq::test::ReadFile(updater / "update" / name) != plq::test::ReadFile(source / name)) {
      std::fprintf(stderr, "%s differs from the published package\n", name.c_str());
      return 1;
    }

  // curl, every package whole.
  const fs::path curlFolder = dir.path() / "curl";
  fs::create_directories(curlFolder);
  const auto start = Clock::now();
  for (const auto& [name, size] : packages)
    RunCurl("http://plq.localhost:" + std::to_string(server->port()) + "/5.2/" + name,
            (curlFolder / name).string());
  const double theirs = Seconds(Clock::now() - start);
  server.reset();

  // One download of the whole size, cut half-way and resumed at the first retry.
  const std::string big = "big.mod";
  {
    std::mt19937_64 random(7);
    std::ofstream out(source / big, std::ios::binary);
    const std::string block = Content(1 << 20, false, random);
    for (std::size_t i = 0; i < megabytes; ++i) out << block;
  }
  const std::int64_t bigSize = static_cast<std::int64_t>(fs::file_size(source / big));
  {
    std::ofstream list(dir.path() / "big.txt");
    list << big << ' ' << bigSize << '\n';
  }
  const fs::path cutLog = dir.path() / "cut.log";
  server = StartServer(
      dir, "{\"/5.2/" + big + "\": [{\"truncate\": " + std::to_string(bigSize / 2) + "}, {}]}",
      cutLog);
  long cutPeak = 0;
  RunSelf({"--fetch", std::to_string(server->port()), updater.string() + "/", (dir / "big.txt")},
          &cutPeak);
  const std::int64_t cutBytes = BytesSent(cutLog);
  server.reset();

  std::printf(
      "%d packages, %.1f MiB in all (%zu MiB unpacked), 10%% of the files changed, "
      "20 Mbit/s\n",
      kPackages, total / 1048576.0, megabytes);
  std::printf("download client: %.1f MiB fetched in %.1f s\n", ourBytes / 1048576.0, ours);
  std::printf("curl, whole:     %.1f MiB fetched in %.1f s\n", total / 1048576.0, theirs);
  std::printf("bytes (ours / curl): %.3f   time (ours / curl): %.3f\n",
              double(ourBytes) / double(total), ours / theirs);
  std::printf("peak resident memory of the download client: %.1f MiB\n", peak / 1024.0);
  std::printf("cut half-way and resumed: %.1f MiB fetched for %.1f MiB (%.3fx)\n",
              cutBytes / 1048576.0, bigSize / 1048576.0, double(cutBytes) / double(bigSize));
  return 0;
}
