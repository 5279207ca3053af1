/*
 * Checks what is found out about a machine and about the disk under the database file. Parsing of
 * the system's name and recognition of local targets are tested as plain functions. The reading
 * itself runs on the real machine, where only general rules can be checked, then on a folder laid
 * out like /etc and /sys, where exact values can. A made-up machine shows how host and domain
 * names are joined, and a last test reads the version record inside a program file.
 */
#include "platform/system_facts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "report/installation_facts.h"
#include "report/system_info.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

namespace fs = std::filesystem;

// The buffer starts zeroed and its last byte is held back, so a name that just fits is still
// terminated. If the call fails, the result is empty.
std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

struct OsReleaseCase {
  const char* name;
  const char* text;
  const char* expected;
};

class OsReleaseTest : public ::testing::TestWithParam<OsReleaseCase> {};

TEST_P(OsReleaseTest, TakesPrettyName) {
  EXPECT_EQ(OsReleaseName(GetParam().text), GetParam().expected);
}

// Either kind of quote is removed, and an escaped quote inside stays as a plain one. The key
// counts only at the start of a line, so XPRETTY_NAME gives nothing, and the last line needs no
// line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, OsReleaseTest,
    ::testing::Values(
        OsReleaseCase{"DoubleQuoted", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12\"\n",
                      "Debian GNU/Linux 12"},
        OsReleaseCase{"SingleQuoted", "PRETTY_NAME='Alpine Linux v3.19'", "Alpine Linux v3.19"},
        OsReleaseCase{"Unquoted", "PRETTY_NAME=Arch\n", "Arch"},
        OsReleaseCase{"Escaped", "PRETTY_NAME=\"A \\\"quoted\\\" name\"", "A \"quoted\" name"},
        OsReleaseCase{"NotAtLineStart", "XPRETTY_NAME=no\nNAME=x", ""},
        OsReleaseCase{"Missing", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct TargetCase {
  const char* target;
  bool local;
};

class LocalTargetTest : public ::testing::TestWithParam<TargetCase> {};

// The second argument plays this machine's full name, so the result does not depend on where the
// test runs.
TEST_P(LocalTargetTest, KnowsThisMachinesNames) {
  EXPECT_EQ(IsLocalTarget(GetParam().target, "dbhost.example.org"), GetParam().local);
}

// Names are compared without regard to case, and both the short and the full host name count as
// local. A port after a slash is ignored, as in "localhost/3051". "dbhost2" must not pass just
// because it begins with the host's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalTargetTest,
    ::testing::Values(TargetCase{"", true}, TargetCase{"localhost", true},
                      TargetCase{"LocalHost", true}, TargetCase{"127.0.0.1", true},
                      TargetCase{"localhost/3051", true}, TargetCase{"DBHOST", true},
                      TargetCase{"dbhost.example.org", true}, TargetCase{"dbhost2", false},
                      TargetCase{"192.168.1.20", false}, TargetCase{"server.example.org", false}),
    [](const auto& info) {
      std::string name = info.param.target;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      // The cast above matters because isalnum is undefined for negative char values.
      return "T" + std::to_string(info.index) + "_" + name;
    });

class SystemInfoTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  InstallationFacts facts;
  std::unique_ptr<SystemFacts> system = MakeSystemFacts();
};

TEST_F(SystemInfoTest, ALocalDatabaseFileHasAPartition) {
  test::WriteFile(dir / "ibsys.fdb", "x");
  facts.dataDrive = dir / "ibsys.fdb";
  ReadSystemFacts(*system, facts);
  EXPECT_NE(facts.partitionId, kNotAvailable);
  EXPECT_FALSE(facts.partitionId.empty());
  EXPECT_FALSE(facts.osName.empty());
  const std::string host = HostName();
  // Compared only up to the first dot, because some machines carry the domain in their host name.
  // Without a dot, find gives npos and substr takes the whole name.
  EXPECT_EQ(facts.computerName.substr(0, host.find('.')), host.substr(0, host.find('.')));
  // Whether the machine has a domain is not known beforehand, so either outcome is accepted as
  // long as name and domain agree.
  if (facts.domainName.empty())
    EXPECT_EQ(facts.computerName.find('.'), std::string::npos);
  else
    EXPECT_EQ(facts.computerName, host.substr(0, host.find('.')) + "." + facts.domainName);
}

// The file does exist here, yet it must not be looked up on this machine when the database is on
// another one. The old names are cleared, while the disk facts keep their starting value.
TEST_F(SystemInfoTest, ARemoteServerLeavesTheFactsEmptyAndTheDiskAsItWas) {
  test::WriteFile(dir / "ibsys.fdb", "x");
  facts.dataDrive = dir / "ibsys.fdb";
  facts.osName = facts.computerName = "from the last run";
  facts.wmiTarget = "dbserver.example.invalid";
  ReadSystemFacts(*system, facts);
  EXPECT_EQ(facts.osName, "");
  EXPECT_EQ(facts.computerName, "");
  EXPECT_EQ(facts.domainName, "");
  EXPECT_EQ(facts.partitionId, kNotAvailable);
  EXPECT_EQ(facts.diskModel, kNotAvailable);
  EXPECT_EQ(facts.diskSerial, kNotAvailable);
}

// Disk facts are replaced only when a disk is found; a failed search leaves all three alone.
TEST_F(SystemInfoTest, AMissingFileKeepsTheLastDiskFound) {
  facts.partitionId = "sdb1";
  facts.diskModel = "Old disk";
  facts.diskSerial = "S1";
  facts.dataDrive = dir / "missing.fdb";
  ReadSystemFacts(*system, facts);
  EXPECT_EQ(facts.partitionId, "sdb1");
  EXPECT_EQ(facts.diskModel, "Old disk");
  EXPECT_EQ(facts.diskSerial, "S1");
}

// A folder that imitates /etc and /sys for the device that holds the test's own files.
class FakeRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir / "ibsys.fdb", "x");
    // The device number of a real file decides where the imitation link must lie: device 8:2 is
    // looked up at sys/dev/block/8:2. Each test makes the link itself, to a partition or to a
    // whole disk.
    struct stat st {};
    ASSERT_EQ(stat((dir / "ibsys.fdb").c_str(), &st), 0);
    root = dir / "root";
    devLink = root / "sys/dev/block" /
              (std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
    disk = root / "sys/devices/pci0000:00/ata1/block/sda";
    fs::create_directories(devLink.parent_path());
    fs::create_directories(disk / "sda2");
    // This file is what marks a partition in sysfs; the folder of a whole disk has none.
    test::WriteFile(disk / "sda2" / "partition", "2\n");
    test::WriteFile(root / "etc/os-release", "PRETTY_NAME=\"Test OS 1\"\n");
  }

  // The file is real, only the system folders are imitated.
  std::optional<DiskInfo> Locate(const std::string& target = "") {
    return MakeSystemFacts(root)->LocateDisk(target, dir / "ibsys.fdb");
  }

  test::TempDir dir;
  fs::path root, devLink, disk;
};

TEST_F(FakeRootTest, APartitionTakesModelAndSerialFromItsDisk) {
  // The target is relative to the link's own folder, sys/dev/block, so two steps up lead to sys.
  fs::create_directory_symlink("../../devices/pci0000:00/ata1/block/sda/sda2", devLink);
  // Model and serial lie with the disk, one level above the partition the link points to. The
  // surrounding spaces and line end must be trimmed.
  test::WriteFile(disk / "device/model", "WDC WD10EZEX-00B  \n");
  test::WriteFile(disk / "device/serial", " WD-WCC6Y1234567\n");
  const auto found = Locate();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->partitionId, "sda2");
  EXPECT_EQ(found->model, "WDC WD10EZEX-00B");
  EXPECT_EQ(found->serial, "WD-WCC6Y1234567");
  EXPECT_EQ(MakeSystemFacts(root)->ReadMachineNames("").osName, "Test OS 1");
}

TEST_F(FakeRootTest, AWholeDiskWithoutModelGivesEmptyModel) {
  fs::create_directory_symlink("../../devices/pci0000:00/ata1/block/sda", devLink);
  // There is no device folder here, so the serial comes from the file directly under the disk. The
  // missing model gives an empty text and does not make the search fail.
  test::WriteFile(disk / "serial", "VIRT123");
  const auto found = Locate();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->partitionId, "sda");
  EXPECT_EQ(found->model, "");
  EXPECT_EQ(found->serial, "VIRT123");
}

TEST_F(FakeRootTest, NoBlockDeviceOrARemoteTargetFindsNothing) {
  EXPECT_FALSE(Locate());  // no link: a network or memory file system
  // The link now exists, so it is the remote target alone that stops the search.
  fs::create_directory_symlink("../../devices/pci0000:00/ata1/block/sda/sda2", devLink);
  EXPECT_FALSE(Locate("fileserver"));
}

// Machine names as another machine would give them, to check how they are put together.
class NamedMachine : public SystemFacts {
 public:
  // The names and the disk are fixed; only the domain varies, and the arguments of both calls are
  // ignored.
  explicit NamedMachine(std::string domain) : domain_(std::move(domain)) {}
  MachineNames ReadMachineNames(const std::string&) override { return {"OS", "hr-db", domain_}; }
  std::optional<DiskInfo> LocateDisk(const std::string&, const std::string&) override {
    return DiskInfo{"nvme0n1p2", "Samsung SSD", ""};
  }

 private:
  std::string domain_;
};

TEST(ComputerNameTest, DomainFollowsTheHostNameAfterADot) {
  // Without a domain no dot may be added: "hr-db" stays as it is, while "corp.example" gives
  // "hr-db.corp.example".
  for (const auto& [domain, expected] : std::vector<std::pair<std::string, std::string>>{
           {"", "hr-db"}, {"corp.example", "hr-db.corp.example"}}) {
    NamedMachine machine(domain);
    InstallationFacts facts;
    ReadSystemFacts(machine, facts);
    EXPECT_EQ(facts.computerName, expected);
    EXPECT_EQ(facts.domainName, domain);
    EXPECT_EQ(facts.diskSerial, "");  // found, but the disk does not tell it
  }
}

TEST(FileVersionTextTest, ReadsTheVersionRecord) {
  test::TempDir dir;
  // The literal is split after \x7f because the E that follows is a hex digit and would be read as
  // part of the escape. The record sits between other bytes, as it would in a program file, and
  // the 29 bytes cover the whole text.
  test::WriteFile(dir / "prog", std::string("\x7f"
                                            "ELF...$PLQVER:16.1.2.345$...",
                                            29));
  test::WriteFile(dir / "plain", "no record here");
  EXPECT_EQ(FileVersionText(dir / "prog"), "16.1.2.345");
  // A file without a record and a file that is not there both give an empty text, not an error.
  EXPECT_EQ(FileVersionText(dir / "plain"), "");
  EXPECT_EQ(FileVersionText(dir / "missing"), "");
}

}  // namespace
}  // namespace plq
