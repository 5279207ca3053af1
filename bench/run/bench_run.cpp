// A whole unattended update against the plain tools doing the same work:
//   plq --unattended --internet --clear-history   (download, check, unpack, back up, copy)
//   curl -s -o, unzip -o -q, cp                    (the same bytes and files, nothing else)
// Both read the same packages from the same local HTTP server. Reported: both times, their
// ratio of the best rounds (target: within 1.15x) and plq's peak resident memory (target: under 64
// MB).
//
//   bench_run [--benchmark_...]        PLQ_BENCH_RUN_MB=1024 sets the total package size
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 40;
constexpr int kFilesPerPackage = 250;
constexpr const char* kVersion = "16.1.0.1";

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The installation, the source on the HTTP server, and the updater, made once.
struct World {
  plq::test::TempDir dir;
  std::unique_ptr<plq::test::ServerProcess> server;
  std::vector<std::string> packages;
  std::int64_t bytes = 0;

  fs::path root() const { return dir.path(); }
  fs::path system() const { return dir.path() / "kalvora"; }
  fs::path updater() const { return dir.path() / "plq"; }

  World() {
    const std::int64_t total =
        std::int64_t(std::getenv("PLQ_BENCH_RUN_MB") ? std::atoll(std::getenv("PLQ_BENCH_RUN_MB"))
                                                     : 1024)
        << 20;
    const std::string tree = PLQ_SOURCE_TREE;
    setenv("PLQ_REGISTRY_DIR", (root() / "registry").c_str(), 1);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    // The installation with its database.
    fs::create_directories(system());
    Shell(tree + "/scripts/make-sample-db " + (system() / "ibsys.fdb").string() + " >/dev/null");
    const std::string db = (system() / "ibsys.fdb").string();
    Write(system() / "KALVORA.INI", "[system]\r\nsysData=" + db + "\r\nmapData=" + db + "\r\n");
    Write(system() / "kalvora.exe", "program");
    // The source: packages of incompressible files, stored, each with a copying script.
    const fs::path version = root() / "http" / kVersion;
    fs::create_directories(version);
    std::mt19937_64 random(42);
    const std::int64_t fileSize = total / kPackages / kFilesPerPackage;
    std::string catalogue = "PLQ v: 1.0.0.1\r\n";
    std::string data(fileSize, '\0');
    for (int p = 1; p <= kPackages; ++p) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d", p);
      const fs::path folder = root() / "make" / name;
      for (int f = 0; f < kFilesPerPackage; ++f) {
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
          std::uint64_t v = random();
          std::memcpy(&data[i], &v, 8);
        }
        char file[32];
        std::snprintf(file, sizeof file, "f%d.dat", f);
        Write(folder / file, data);
      }
      Write(folder / "update.cmd", std::string("COPY *.dat <q-dox>pkg") + name + "\r\n");
      const std::string package = "upd." + std::string(name) + ".mod";
      Shell("cd " + folder.string() + " && zip -q -0 -r -X " + (version / package).string() + " .");
      const auto size = fs::file_size(version / package);
      bytes += size;
      packages.push_back(package);
      catalogue += std::string("<") + name + ">\r\nmodul:*\r\ninfo:bench\r\ndate:2024.03.01\r\n" +
                   "size:" + std::to_string(size) + "\r\n";
      fs::remove_all(folder);
    }
    Write(root() / "make" / "update.ini", catalogue);
    Shell("cd " + (root() / "make").string() + " && zip -q -X " +
          (version / "update.mod").string() + " update.ini");
    server = std::make_unique<plq::test::ServerProcess>(std::vector<std::string>{
        plq::test::kSystemPython, tree + "/tests/transfer/http_server.py",
        (root() / "http").string(), "{portfile}", (root() / "http.log").string()});
    // The updater, with the server as its Internet source.
    fs::create_directories(updater());
    fs::copy_file(PLQ_PROGRAM, updater() / "plq");
    Write(updater() / "plq.ini", "[system]\r\nUseNet=1\r\n[service]\r\nUpdateDomain=localhost:" +
                                     std::to_string(server->port()) + "\r\n");
  }

  std::string Url(const std::string& name) const {
    return "http://plq.localhost:" + std::to_string(server->port()) + "/" + kVersion + "/" + name;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// Runs argv, waits, returns the child's peak resident memory in kB.
long RunChild(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed with status " + std::to_string(status));
  return usage.ru_maxrss;
}

double plqSeconds = 0, baselineSeconds = 0;

void BM_PlqUnattended(benchmark::State& state) {
  World& w = TheWorld();
  long peakKb = 0;
  for (auto _ : state) {
    // Every iteration downloads and installs everything again. The previous round's writes
    // are flushed first so that neither side pays for the other's.
    Shell("sync");
    auto start = std::chrono::steady_clock::now();
    peakKb =
        std::max(peakKb, RunChild({(w.updater() / "plq").string(), "--unattended", "--internet",
                                   "--clear-history", "--system", w.system().string()}));
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    plqSeconds = plqSeconds > 0 ? std::min(plqSeconds, s) : s;
  }
  state.counters["MB"] = double(w.bytes) / (1 << 20);
  state.counters["peak_rss_MB"] = double(peakKb) / 1024;
}

void BM_Baseline(benchmark::State& state) {
  World& w = TheWorld();
  const fs::path staging = w.root() / "baseline";
  const fs::path target = w.root() / "baseline-system";
  for (auto _ : state) {
    fs::remove_all(target);
    // As plq with --clear-history: the previous downloads go first, and the unpacked
    // folders go at the end.
    std::string script =
        "set -e; rm -rf " + staging.string() + "; mkdir -p " + staging.string() + "; ";
    for (const auto& p : w.packages) {
      const std::string folder = (staging / p).string() + ".d";
      script += "curl -s -f -o " + (staging / p).string() + " " + w.Url(p) + "; unzip -o -q " +
                (staging / p).string() + " -d " + folder + "; mkdir -p " + (target / p).string() +
                "; cp " + folder + "/*.dat " + (target / p).string() + "/; ";
    }
    Shell("sync");
    auto start = std::chrono::steady_clock::now();
    Shell("bash -c '" + script + "'");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    baselineSeconds = baselineSeconds > 0 ? std::min(baselineSeconds, s) : s;
  }
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.counters["plq_over_baseline"] = baselineSeconds > 0 ? plqSeconds / baselineSeconds : 0;
}

// The disk makes single rounds vary by a quarter; the ratio compares the best of three.
BENCHMARK(BM_PlqUnattended)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_Baseline)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
