// The commands of a module run while the later packages still unpack, wherever that cannot
// change the result. Each case runs twice on installations alike: once with the commands
// made to wait for the last package (PLQ_OVERLAP=off), once as a run goes; both must end the
// same way, with the same installation and the same log, line for line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "installation_fixture.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

// Damages the data check (CRC) of `entry` in the package, in its local header and in the
// directory: the directory still reads, the entry's unpacking fails.
void DamageEntry(const std::string& package, const std::string& entry) {
  std::string zip = ReadFile(package);
  int damaged = 0;
  for (const auto& [signature, crcAt, nameLengthAt, nameAt] :
       {std::tuple{std::string("PK\x03\x04", 4), 14, 26, 30},
        std::tuple{std::string("PK\x01\x02", 4), 16, 28, 46}}) {
    for (std::size_t at = zip.find(signature); at != std::string::npos;
         at = zip.find(signature, at + 4)) {
      const auto length =
          static_cast<std::size_t>(static_cast<unsigned char>(zip[at + nameLengthAt]) |
                                   static_cast<unsigned char>(zip[at + nameLengthAt + 1]) << 8);
      if (zip.compare(at + nameAt, length, entry) != 0 || length != entry.size()) continue;
      zip[at + crcAt] = static_cast<char>(zip[at + crcAt] ^ 0x5a);
      ++damaged;
    }
  }
  ASSERT_EQ(damaged, 2) << package;
  WriteFile(package, zip);
}

// What a run leaves that must not depend on the overlap: its status, its log (without the
// times and the test's own folder) and the installation.
struct Outcome {
  int status = -1;
  std::vector<std::string> lines;
  Tree installed;
  std::string way;  // "overlap" or "wait"
};

Outcome RunOnce(const std::function<void(TestInstallation&)>& setUp, bool overlap) {
  TestInstallation t;
  fs::remove_all(t.versionFolder() + "RegNum");
  setUp(t);
  const std::string note = (t.root() / "overlap.txt").string();
  if (!overlap) setenv("PLQ_OVERLAP", "off", 1);
  setenv("PLQ_OVERLAP_NOTE", note.c_str(), 1);
  RunResult r = t.Run();
  unsetenv("PLQ_OVERLAP");
  unsetenv("PLQ_OVERLAP_NOTE");
  Outcome o;
  o.status = r.status;
  const std::regex stamp(R"(\d{4}\.\d\d\.\d\d\.( \d+:\d\d:\d\d)?)");
  const std::string root = t.root().string();
  for (std::string line : r.lines) {
    for (std::size_t at; (at = line.find(root)) != std::string::npos;)
      line.replace(at, root.size(), "<root>");
    o.lines.push_back(std::regex_replace(line, stamp, "<time>"));
  }
  // The INI names the test's folder and the time; its history keys count.
  o.installed = Snapshot(t.system(), false);
  for (const char* key : {"LastUpd", "LastReg"})
    o.installed[std::string("KALVORA.INI:") + key] =
        TestInstallation::GetIni(t.system() + "KALVORA.INI", "update", key);
  o.way = fs::exists(note) ? ReadFile(note) : "";
  return o;
}

struct OverlapCase {
  const char* name;
  std::vector<TestModule> modules;
  bool overlaps;  // the run does not wait (else the case is one where it must)
  int status;
  // What else the case does to the published source.
  std::function<void(TestInstallation&)> more = [](TestInstallation&) {};
};

void PrintTo(const OverlapCase& c, std::ostream* os) {
  *os << c.name;
}

class OverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapTest, EndsAsARunThatWaits) {
  const OverlapCase& c = GetParam();
  const auto setUp = [&](TestInstallation& t) {
    t.Publish(c.modules);
    c.more(t);
  };
  const Outcome waited = RunOnce(setUp, false);
  const Outcome run = RunOnce(setUp, true);
  EXPECT_EQ(waited.way, "wait\n");
  EXPECT_EQ(run.way, c.overlaps ? "overlap\n" : "wait\n");
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(waited.status, c.status);
  EXPECT_EQ(run.lines, waited.lines);
  EXPECT_EQ(run.installed, waited.installed) << Describe(run.installed) << "\nwaited:\n"
                                             << Describe(waited.installed);
}

const std::vector<TestModule> kOwn = TestInstallation::ModulesOfTheirOwn();
const TestModule& kFirst = kOwn[0];
const TestModule& kSecond = kOwn[1];
const TestModule& kThird = kOwn[2];

TestModule With(TestModule m, std::vector<std::string> script) {
  m.script = std::move(script);
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlapTest,
    ::testing::Values(
        OverlapCase{"FilesOfTheirOwn", {kFirst, kSecond, kThird}, true, 0},
        // A line repeated in a later module runs there only.
        OverlapCase{
            "RepeatedLineRunsLast",
            {With(kFirst, {"COPY kalvora.exe <q-dox>", "COPY *.dll <q-dox>bin"}), kSecond, kThird},
            true,
            0},
        OverlapCase{
            "UnpackingFailsAfterEarlierCommandsRan",
            {kFirst, kSecond, kThird},
            true,
            10,
            [](TestInstallation& t) { DamageEntry(t.versionFolder() + "upd.0003.mod", "d.dll"); }},
        OverlapCase{"CommandFailsWhileLaterModulesUnpack",
                    {With(kFirst, {"COPY kalvora.exe <q-dox>", "COPY readme.txt <update>update"}),
                     kSecond, kThird},
                    true,
                    11},
        // Both would end the run: the unpacking comes first, as in a run that waits.
        OverlapCase{
            "CommandAndUnpackingFail",
            {With(kFirst, {"COPY kalvora.exe <q-dox>", "COPY readme.txt <update>update"}), kSecond,
             kThird},
            true,
            10,
            [](TestInstallation& t) { DamageEntry(t.versionFolder() + "upd.0002.mod", "a.dll"); }},
        // A signed source's scripts are read from checked bytes.
        OverlapCase{"SignedSource",
                    {kFirst, kSecond, kThird},
                    true,
                    0,
                    [](TestInstallation& t) {
                      TrustTestVendor(t);
                      t.Sign(TestVendorKey());
                    }},
        // The cases where the commands must wait for the last package.
        OverlapCase{"LineReachesIntoAnotherModule",
                    {kFirst, With(kSecond, {"COPY ..\\0001\\readme.txt <q-dox>help"}), kThird},
                    false,
                    11},
        OverlapCase{
            "LineReadsTheInstallation",
            {kFirst, kSecond,
             With(kThird, {"COPY d.dll <q-dox>bin", "COPY <q-dox>docs\\readme.txt <q-dox>help"})},
            false,
            0},
        OverlapCase{"SameNamedModules", {kFirst, kSecond, kThird, kThird}, false, 0},
        OverlapCase{"ModuleWithoutItsScript",
                    {kFirst,
                     [] {
                       TestModule m = kSecond;
                       m.withScript = false;
                       return m;
                     }(),
                     kThird},
                    false,
                    10},
        // Copying an ".inf" file asks for the database's backup before the first command.
        OverlapCase{"InfFileAmongThePackages",
                    {kFirst, kSecond,
                     [] {
                       TestModule m = kThird;
                       m.files.push_back({"report.inf", "[rebuild]"});
                       m.script.push_back("COPY report.inf <q-dox>");
                       return m;
                     }()},
                    false,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq::test
