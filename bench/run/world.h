#pragma once
// The world of a whole-run benchmark: an installation with its database, an update source of
// packages on the local HTTP test server, and the updater configured to use it. Each kind of
// source (stored, deflated) makes its own packages; installing them is the same for every
// kind: plq, the curl + unzip + cp pipeline, and the floor (curl, then unzip straight into the
// target folders).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace plq::bench {

namespace fs = std::filesystem;

// The total unpacked size of a source: PLQ_BENCH_RUN_MB megabytes, 1024 unless set.
std::int64_t BenchBytes();

void Shell(const std::string& command);
void Write(const fs::path& file, const std::string& text);

// Runs argv (argv[0] a whole path) in `folder` (the current one when empty) with standard
// output thrown away, and waits. A child that fails throws. Safe to call from several threads.
void RunChild(const std::vector<std::string>& argv, const fs::path& folder = {});

// One line of a package's script, "COPY <pattern> <q-dox><folder>": the package's files that
// match the pattern go to that folder of the installation.
struct CopyRule {
  std::string pattern;
  std::string folder;
};

struct Package {
  std::string name;  // "0001"; the file is "upd.0001.mod"
  std::vector<CopyRule> copies;
  std::int64_t files = 0;  // what the rules install
  std::int64_t bytes = 0;

  std::string FileName() const { return "upd." + name + ".mod"; }
  std::string Script() const;  // update.cmd
};

class World {
 public:
  virtual ~World() = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // One round of each way to install the source. Each starts as plq does with
  // --clear-history: nothing downloaded yet.
  long RunPlq() const;  // peak resident memory in kB
  void RunPipeline() const;
  void RunFloor() const;
  void RunParallelFloor() const;  // the floor, then one unzip per usable core
  // Throws unless every installed folder of each way holds exactly the source's files and bytes.
  void CheckPlq() const { Check(system()); }
  void CheckPipeline() const { Check(pipelineTarget()); }
  void CheckFloor() const { Check(floorTarget()); }
  void CheckParallelFloor() const { Check(parallelFloorTarget()); }
  // Empties the folders every way installs into, so that each round starts alike.
  void ClearTargets() const;

  // Signs the source with a key of its own and makes the updater require it (for good: a
  // source once signed stays so).
  void Sign();

  std::int64_t unpackedBytes() const { return unpackedBytes_; }
  std::int64_t packageBytes() const { return packageBytes_; }
  std::int64_t files() const { return files_; }

 protected:
  World();  // the installation and the updater's folder; the source comes from Publish

  fs::path root() const { return dir_.path(); }
  fs::path system() const { return dir_.path() / "kalvora"; }
  fs::path updater() const { return dir_.path() / "plq"; }
  fs::path sourceVersion() const;  // where the package files go
  // Packs the files in `folder` and the package's script into the source with `zip` at the
  // given level (0 stores), then removes the folder. Safe to call from several threads.
  void Pack(const Package& package, const fs::path& folder, int level) const;
  // Adds the packed packages to the catalogue in this order, starts the server and points
  // the updater at it.
  void Publish(std::vector<Package> packages);

 private:
  fs::path pipelineTarget() const { return dir_.path() / "pipeline-system"; }
  fs::path floorTarget() const { return dir_.path() / "floor-system"; }
  fs::path parallelFloorTarget() const { return dir_.path() / "parallel-floor-system"; }
  std::string Url(const Package& package) const;
  std::set<std::string> Folders() const;  // of the installation, where the packages go
  void Check(const fs::path& installation) const;
  void Floor(const fs::path& target, bool parallel) const;
  void RunScript(const std::string& name, const std::string& script) const;

  test::TempDir dir_;
  std::unique_ptr<test::ServerProcess> server_;
  std::vector<Package> packages_;
  std::int64_t unpackedBytes_ = 0, packageBytes_ = 0, files_ = 0;
  bool signed_ = false;
};

// Both kinds of source, made at PLQ_BENCH_RUN_MB.
std::unique_ptr<World> MakeStoredWorld();
std::unique_ptr<World> MakeDeflatedWorld();

}  // namespace plq::bench
