#include "packages/parallel_staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "package_fixtures.h"
#include "settings/shared_settings.h"

namespace plq {
namespace {

namespace fs = std::filesystem;

// A source of modules unpacked once with one worker and once with several: the host must not
// be able to tell the two apart.
class ParallelStagingTest : public testing::Test {
 protected:
  ParallelStagingTest() {
    // Sizes differ so that the workers finish out of order.
    for (int m = 1; m <= 7; ++m) {
      ModuleDescriptor module;
      module.Name = "000" + std::to_string(m);
      module.PackageFile = "upd." + module.Name + ".mod";
      std::vector<ZipItem> items{ZipItem("update.cmd", "COPY *.* <q-dox>")};
      const int files = m % 3 == 0 ? 40 : 3;
      for (int f = 0; f < files; ++f)
        items.emplace_back("sub" + std::to_string(f % 2) + "/f" + std::to_string(f) + ".dat",
                           std::string((m % 2 ? 300000 : 2000) + f, static_cast<char>('a' + m)));
      items.back().Stored();
      packages_[module.Name] = items;
      modules.push_back(module);
    }
  }

  struct Outcome {
    std::string rtf;                          // the whole log, fonts and all
    std::vector<std::string> staged;          // the `staged` calls, in order
    std::vector<std::string> files;           // what the staging folder holds for them
    std::optional<std::string> failedModule;  // StageFailure's module
    std::string reason;                       // and its text
    std::vector<std::int64_t> gaugePositions;
  };

  // Unpacks every module with `workers` workers in a fresh folder; `damaged` gets a byte of
  // its last entry changed, so that its data no longer matches its check sum.
  // With `inSteps`, the stager shows the first modules, two at a time, then the rest.
  Outcome Stage(unsigned workers, const std::string& damaged = {}, bool inSteps = false) {
    TempDir dir;
    SharedSettings settings;
    settings.updateFolder = dir / "update/";
    settings.stagingFolder = dir / "updtmp/";
    for (const auto& module : modules) {
      const std::string zip = settings.updateFolder + module.PackageFile;
      WriteZip(zip, packages_[module.Name]);
      if (module.Name == damaged) {
        std::string bytes = ReadFile(zip);
        const std::string& data = packages_[module.Name].back().data;
        bytes[bytes.find(data) + data.size() / 2] ^= 1;
        WriteFile(zip, bytes);
      }
    }
    RecordingHost host;
    host.log.AddHead("Csomagok kibontása...");
    Outcome out;
    const PackageStager::Staged staged = [&](const ModuleDescriptor& module) {
      out.staged.push_back(module.Name);
      for (const auto& file : FilesBelow(settings.stagingFolder + module.Name))
        out.files.push_back(module.Name + "/" + file);
    };
    try {
      if (inSteps) {
        PackageStager stager(modules, settings, host.log, workers);
        for (std::size_t shown = 2; shown < modules.size(); shown += 2) {
          stager.ShowUpTo(host, shown, staged);
          EXPECT_EQ(stager.Shown(), shown);
          EXPECT_EQ(out.staged.size(), shown);
          for (std::size_t m = 0; m < shown; ++m) EXPECT_TRUE(stager.Ended(m));
        }
        stager.Finish(host, staged);
      } else {
        StagePackages(modules, settings, host, workers, staged);
      }
    } catch (const StageFailure& e) {
      out.failedModule = e.Module().Name;
      out.reason = e.what();
      out.reason.replace(out.reason.find(dir.path().string()), dir.path().string().size(), "<dir>");
    }
    out.rtf = host.log.ToRtf();
    out.gaugePositions = host.positions;
    return out;
  }

  std::vector<ModuleDescriptor> modules;

 private:
  std::map<std::string, std::vector<ZipItem>> packages_;
};

TEST_F(ParallelStagingTest, ShowsWhatOneWorkerShows) {
  const Outcome one = Stage(1);
  ASSERT_FALSE(one.failedModule);
  ASSERT_EQ(one.staged.size(), modules.size());
  for (unsigned workers : {2u, 4u}) {
    SCOPED_TRACE(workers);
    const Outcome many = Stage(workers);
    EXPECT_EQ(many.rtf, one.rtf);
    EXPECT_EQ(many.staged, one.staged);
    EXPECT_EQ(many.files, one.files);
    EXPECT_FALSE(many.failedModule);
    // The gauge ends every module full.
    ASSERT_FALSE(many.gaugePositions.empty());
    EXPECT_EQ(many.gaugePositions.back(), 10001);
  }
}

TEST_F(ParallelStagingTest, DamagedPackageInTheMiddleEndsAsWithOneWorker) {
  const Outcome one = Stage(1, "0004");
  ASSERT_EQ(one.failedModule, "0004");
  EXPECT_EQ(one.staged, (std::vector<std::string>{"0001", "0002", "0003"}));
  for (unsigned workers : {2u, 4u}) {
    SCOPED_TRACE(workers);
    const Outcome many = Stage(workers, "0004");
    EXPECT_EQ(many.failedModule, one.failedModule);
    EXPECT_EQ(many.reason, one.reason);
    EXPECT_EQ(many.rtf, one.rtf);
    EXPECT_EQ(many.staged, one.staged);
    EXPECT_EQ(many.files, one.files);
  }
}

// Shown a few modules at a time (the commands of the modules shown run meanwhile), a
// failure of a later module waits for its turn, and the log is the one of a single worker.
TEST_F(ParallelStagingTest, ShownInStepsShowsWhatOneWorkerShows) {
  for (const std::string damaged : {"", "0004", "0007"}) {
    SCOPED_TRACE(damaged);
    const Outcome one = Stage(1, damaged);
    for (unsigned workers : {1u, 4u}) {
      SCOPED_TRACE(workers);
      const Outcome steps = Stage(workers, damaged, true);
      EXPECT_EQ(steps.failedModule, one.failedModule);
      EXPECT_EQ(steps.reason, one.reason);
      EXPECT_EQ(steps.rtf, one.rtf);
      EXPECT_EQ(steps.staged, one.staged);
      EXPECT_EQ(steps.files, one.files);
    }
  }
}

TEST_F(ParallelStagingTest, FailingStagedStepStopsTheRest) {
  TempDir dir;
  SharedSettings settings;
  settings.updateFolder = dir / "update/";
  settings.stagingFolder = dir / "updtmp/";
  for (const auto& module : modules)
    WriteZip(settings.updateFolder + module.PackageFile, {ZipItem("update.cmd", "")});
  RecordingHost host;
  std::vector<std::string> staged;
  try {
    StagePackages(modules, settings, host, 3, [&](const ModuleDescriptor& module) {
      staged.push_back(module.Name);
      if (module.Name == "0002") throw Error("Hiányzó parancsállomány: (update.cmd)!");
    });
    FAIL() << "no failure";
  } catch (const StageFailure& e) {
    EXPECT_EQ(e.Module().Name, "0002");
    EXPECT_STREQ(e.what(), "Hiányzó parancsállomány: (update.cmd)!");
  }
  EXPECT_EQ(staged, (std::vector<std::string>{"0001", "0002"}));
}

// Two blocks of one name share a staging folder: each block's script is the one its own
// package brought, whatever the workers' timing (the earlier package is the slow one).
TEST(ParallelStagingSameName, LaterBlockUnpacksAfterTheEarlierScriptWasCollected) {
  TempDir dir;
  SharedSettings settings;
  settings.updateFolder = dir / "update/";
  settings.stagingFolder = dir / "updtmp/";
  std::vector<ModuleDescriptor> modules(3);
  const std::vector<std::string> names{"0005", "0006", "0005"};
  for (std::size_t i = 0; i < modules.size(); ++i) {
    modules[i].Name = names[i];
    modules[i].PackageFile = "upd." + std::to_string(i) + ".mod";
    std::vector<ZipItem> items{ZipItem("update.cmd", "script " + std::to_string(i))};
    if (i == 0) items.emplace_back("big.dat", std::string(4 << 20, 'x'));
    WriteZip(settings.updateFolder + modules[i].PackageFile, items);
  }
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(settings.stagingFolder);
    RecordingHost host;
    std::vector<std::string> scripts;
    StagePackages(modules, settings, host, 4, [&](const ModuleDescriptor& module) {
      scripts.push_back(ReadFile(settings.stagingFolder + module.Name + "/update.cmd"));
    });
    EXPECT_EQ(scripts, (std::vector<std::string>{"script 0", "script 1", "script 2"}));
  }
}

}  // namespace
}  // namespace plq
