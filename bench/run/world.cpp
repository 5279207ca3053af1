/*
 * Builds a throwaway installation, serves a set of packages to it over a local HTTP server, and
 * installs them by several routes whose results can be checked. The constructor lays out the
 * folders, a derived class fills the source through Pack, and Publish then totals the packages and
 * starts the server. Signing, the download URLs and the install runs depend on Publish, because
 * they use the server's port or the stored package list. That list also drives the generated shell
 * scripts, the clearing and the final check. Failed child processes surface as exceptions.
 */
#include "world.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <set>
#include <stdexcept>

#include "publish/publish_source.h"
#include "trust/signing.h"

namespace plq::bench {

namespace {

// Names the folder under the HTTP root and recurs in the URLs, the server's behaviour keys and the
// signed manifest, so all of them must use this one constant.
constexpr const char* kVersion = "16.1.0.1";

// A path for the shell scripts below; the temporary folders hold no quote.
std::string Quoted(const fs::path& path) {
  // Single quotes keep spaces and dollar signs literal. A wildcard must stay outside them if the
  // shell is to expand it.
  return "'" + path.string() + "'";
}

}  // namespace

std::int64_t BenchBytes() {
  const char* mb = std::getenv("PLQ_BENCH_RUN_MB");
  // The cast covers the whole conditional, so the shift is done in 64 bits: 1024 << 20 gives
  // 1,073,741,824 bytes.
  return std::int64_t(mb ? std::atoll(mb) : 1024) << 20;
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void Write(const fs::path& file, const std::string& text) {
  // The temporary stream closes at the end of its statement, so a child started next reads the
  // complete file. Binary mode keeps the CRLF line ends as given.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void RunChild(const std::vector<std::string>& argv, const fs::path& folder) {
  // Everything the child needs is ready before fork: another thread may hold the allocator's
  // or stdio's lock at that moment, so the child only makes system calls.
  std::vector<char*> args;
  // execv wants non-const pointers. They point into the caller's strings, which outlive the fork.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string where = folder.string();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed for " + argv[0]);
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    // Only standard output is redirected; the child's error messages still reach the terminal.
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
    // Changing folder in the child leaves the working folder of the parent, shared by its threads,
    // alone.
    if (!where.empty() && chdir(where.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed for " + argv[0]);
  // The message carries the raw wait status, not the exit code: on Linux exit code 1 shows as 256,
  // and death by signal 9 as 9.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed with status " + std::to_string(status));
}

std::string Package::Script() const {
  std::string script;
  for (const auto& rule : copies)
    script += "COPY " + rule.pattern + " <q-dox>" + rule.folder + "\r\n";
  return script;
}

World::World() {
  const std::string tree = PLQ_SOURCE_TREE;
  // The environment belongs to the whole process and is inherited by the children, so a World made
  // later redirects the registry folder for earlier ones too.
  setenv("PLQ_REGISTRY_DIR", (root() / "registry").c_str(), 1);
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  // The installation with its database.
  fs::create_directories(system());
  Shell(tree + "/scripts/make-sample-db " + (system() / "ibsys.fdb").string() + " >/dev/null");
  const std::string db = (system() / "ibsys.fdb").string();
  Write(system() / "KALVORA.INI", "[system]\r\nsysData=" + db + "\r\nmapData=" + db + "\r\n");
  Write(system() / "kalvora.exe", "program");
  fs::create_directories(sourceVersion());
  fs::create_directories(updater());
  fs::copy_file(PLQ_PROGRAM, updater() / "plq");
}

fs::path World::sourceVersion() const {
  return root() / "http" / kVersion;
}

void World::Pack(const Package& package, const fs::path& folder, int level) const {
  // The script has to be in the folder before zip runs, as it travels inside the archive.
  Write(folder / "update.cmd", package.Script());
  // Running inside the folder with "." stores names relative to it, which the copy patterns rely
  // on.
  RunChild({"/usr/bin/zip", "-q", "-r", "-X", "-" + std::to_string(level),
            (sourceVersion() / package.FileName()).string(), "."},
           folder);
  fs::remove_all(folder);
}

void World::Publish(std::vector<Package> packages) {
  packages_ = std::move(packages);
  std::string catalogue = "PLQ v: 1.0.0.1\r\n";
  for (const auto& p : packages_) {
    // Throws if the archive is absent, so every package must be packed before Publish.
    const auto size = std::int64_t(fs::file_size(sourceVersion() / p.FileName()));
    packageBytes_ += size;
    unpackedBytes_ += p.bytes;
    files_ += p.files;
    catalogue += "<" + p.name +
                 ">\r\nmodul:*\r\ninfo:bench\r\ndate:2024.03.01\r\nsize:" + std::to_string(size) +
                 "\r\n";
  }
  Write(root() / "catalogue" / "update.ini", catalogue);
  RunChild({"/usr/bin/zip", "-q", "-X", (sourceVersion() / "update.mod").string(), "update.ini"},
           root() / "catalogue");
  // Many plain servers ignore Range and always send the whole file; PLQ_BENCH_RUN_RANGES=1
  // serves ranges instead.
  const char* ranges = std::getenv("PLQ_BENCH_RUN_RANGES");
  // Grows into one JSON object; a comma is added only once something follows the brace. With
  // ranges enabled it stays "{}".
  std::string behaviours = "{";
  if (!ranges || std::string(ranges) != "1")
    for (const auto& p : packages_)
      behaviours += std::string(behaviours.size() > 1 ? "," : "") + "\"/" + kVersion + "/" +
                    p.FileName() + "\": {\"noRange\": true}";
  Write(root() / "behaviours.json", behaviours + "}");
  const std::string tree = PLQ_SOURCE_TREE;
  // The behaviours file is written before the server starts, and plq.ini after it, because only
  // the running server knows its port.
  server_ = std::make_unique<test::ServerProcess>(std::vector<std::string>{
      test::kSystemPython, tree + "/tests/transfer/http_server.py", (root() / "http").string(),
      "{portfile}", (root() / "http.log").string(), (root() / "behaviours.json").string()});
  // The updater, with the server as its Internet source.
  Write(updater() / "plq.ini", "[system]\r\nUseNet=1\r\n[service]\r\nUpdateDomain=localhost:" +
                                   std::to_string(server_->port()) + "\r\n");
}

void World::Sign() {
  if (signed_) return;
  const std::time_t now = std::time(nullptr);
  const KeyPairPem pem = GenerateSigningKey("bench run key");
  const SigningKey key(pem.privatePem, "bench run key");
  WriteSignedManifest(sourceVersion().string(), kVersion, key, now - 3600, 1, now + 45 * 86400);
  Write(updater() / "vendor.pub", pem.publicPem);
  // Write replaces the whole file, so the earlier settings are repeated beside the new key entry.
  Write(updater() / "plq.ini", "[system]\r\nUseNet=1\r\n[service]\r\nUpdateDomain=localhost:" +
                                   std::to_string(server_->port()) +
                                   "\r\nVendorPublicKey=vendor.pub\r\n");
  signed_ = true;
}

std::string World::Url(const Package& package) const {
  return "http://plq.localhost:" + std::to_string(server_->port()) + "/" + kVersion + "/" +
         package.FileName();
}

long World::RunPlq() const {
  const fs::path peak = root() / "plq-peak-rss";
  // The wrapper takes the output file first, then the program, and passes on its exit status, so a
  // failing plq throws here.
  RunChild({PLQ_PEAK_RSS, peak.string(), (updater() / "plq").string(), "--unattended", "--internet",
            "--clear-history", "--system", system().string()});
  long kb = 0;
  if (!(std::ifstream(peak) >> kb)) throw std::runtime_error("no peak memory in " + peak.string());
  return kb;
}

void World::RunPipeline() const {
  // As plq with --clear-history: the previous downloads go first.
  const fs::path staging = root() / "pipeline-staging";
  std::string script = "set -e\nrm -rf " + Quoted(staging) + "\nmkdir -p " + Quoted(staging) + "\n";
  for (const auto& p : packages_) {
    const fs::path package = staging / p.FileName();
    const fs::path unpacked = staging / (p.FileName() + ".d");
    script += "curl -s -f -o " + Quoted(package) + " " + Url(p) + "\nunzip -o -q " +
              Quoted(package) + " -d " + Quoted(unpacked) + "\n";
    for (const auto& rule : p.copies) {
      const fs::path target = pipelineTarget() / rule.folder;
      // The pattern stands outside the quotes so that bash expands it. One that matches nothing
      // reaches cp literally, and the failure ends the script through "set -e".
      script += "mkdir -p " + Quoted(target) + "\ncp " + Quoted(unpacked) + "/" + rule.pattern +
                " " + Quoted(target) + "/\n";
    }
  }
  RunScript("pipeline.sh", script);
}

void World::RunFloor() const {
  Floor(floorTarget(), false);
}

void World::RunParallelFloor() const {
  Floor(parallelFloorTarget(), true);
}

void World::Floor(const fs::path& target, bool parallel) const {
  // Each file is written once, where it belongs: no staging folder, no copy. In parallel,
  // the unzips start once the downloads are in, as many at a time as this process may use
  // cores (nproc follows the affinity mask).
  const fs::path downloads = root() / "floor-downloads";
  std::string script =
      "set -e\nrm -rf " + Quoted(downloads) + "\nmkdir -p " + Quoted(downloads) + "\n";
  // The target folders exist before any unzip starts, so parallel ones need not create them.
  for (const auto& folder : Folders()) script += "mkdir -p " + Quoted(target / folder) + "\n";
  std::string unzips;
  for (const auto& p : packages_) {
    const fs::path package = downloads / p.FileName();
    script += "curl -s -f -o " + Quoted(package) + " " + Url(p) + "\n";
    // Here the pattern is quoted, unlike in the pipeline: unzip itself matches it against the
    // names in the archive.
    for (const auto& rule : p.copies)
      unzips += "unzip -o -q " + Quoted(package) + " '" + rule.pattern + "' -d " +
                Quoted(target / rule.folder) + "\n";
  }
  if (parallel) {
    Write(root() / "floor.unzips", unzips);
    // Splitting on newlines alone also stops xargs from interpreting quotes, so each line reaches
    // its own bash intact. xargs returns non-zero if one of them fails, which fails the script.
    script += "xargs -d '\\n' -P \"$(nproc)\" -I{} /bin/bash -c {} < " +
              Quoted(root() / "floor.unzips") + "\n";
  } else {
    script += unzips;
  }
  RunScript("floor.sh", script);
}

void World::RunScript(const std::string& name, const std::string& script) const {
  Write(root() / name, script);
  RunChild({"/bin/bash", (root() / name).string()});
}

void World::ClearTargets() const {
  fs::remove_all(pipelineTarget());
  fs::remove_all(floorTarget());
  fs::remove_all(parallelFloorTarget());
  // Only the folders named by the copy rules go; the database and the settings in the installation
  // stay.
  for (const auto& folder : Folders()) fs::remove_all(system() / folder);
}

// The set merges repeats: forty packages that share four folders yield four names, so Check counts
// each folder once.
std::set<std::string> World::Folders() const {
  std::set<std::string> folders;
  for (const auto& p : packages_)
    for (const auto& rule : p.copies) folders.insert(rule.folder);
  return folders;
}

void World::Check(const fs::path& installation) const {
  std::int64_t files = 0, bytes = 0;
  for (const auto& folder : Folders()) {
    // Looks at direct entries only, and throws if the folder does not exist.
    for (const auto& entry : fs::directory_iterator(installation / folder)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      bytes += std::int64_t(entry.file_size());
    }
  }
  if (files != files_ || bytes != unpackedBytes_)
    throw std::runtime_error(installation.string() + " holds " + std::to_string(files) +
                             " files of " + std::to_string(bytes) + " bytes instead of " +
                             std::to_string(files_) + " files of " +
                             std::to_string(unpackedBytes_) + " bytes");
}

}  // namespace plq::bench
