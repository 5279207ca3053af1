#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/error.h"
#include "platform/registry_store.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every test gets its own registry folder.
class RegistryStoreTest : public testing::Test {
 protected:
  void SetUp() override { setenv("PLQ_REGISTRY_DIR", dir.path().c_str(), 1); }
  void TearDown() override { unsetenv("PLQ_REGISTRY_DIR"); }
  std::string File() const { return dir / "machine.reg"; }

  TempDir dir;
};

const char kProductExport[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR]\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR\\kalvora2]\r\n"
    "\"sysPath\"=\"/opt/k2/\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR\\Kalvora1]\r\n"
    "\"sysPath\"=\"C:\\\\Kalvora\\\\HR\\\\\"\r\n"
    "\"grpName\"=\"Bérszámfejtés \\\"A\\\"\"\r\n"
    "\"Port\"=dword:0000000c\r\n"
    "\"Number\"=\"12\"\r\n"
    "\"Bin\"=hex:01,02,\\\r\n"
    "  03\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR\\Ábel]\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR\\Deep\\Below]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Kalvora\\HR\\Elsewhere]\r\n";

TEST_F(RegistryStoreTest, ReadsTypedValuesWithoutRegardToCase) {
  WriteFile(File(), kProductExport);
  auto key = OpenMachineRegistryStore()->OpenKey("\\SOFTWARE\\kalvora\\hr\\KALVORA1", false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("SYSPATH"), "C:\\Kalvora\\HR\\");
  EXPECT_EQ(key->ReadString("grpname"), "Bérszámfejtés \"A\"");
  EXPECT_EQ(key->ReadInteger("port"), 12u);
  // Mistyped reads: an integer stored as a string and the other way round.
  EXPECT_EQ(key->ReadInteger("Number"), std::nullopt);
  EXPECT_EQ(key->ReadString("Port"), std::nullopt);
  EXPECT_EQ(key->ReadString("Bin"), std::nullopt);
  EXPECT_TRUE(key->ValueExists("Bin"));
  EXPECT_FALSE(key->ValueExists("missing"));
  EXPECT_EQ(key->ReadString("missing"), std::nullopt);
}

TEST_F(RegistryStoreTest, SubKeysInCaseInsensitiveOrder) {
  WriteFile(File(), kProductExport);
  auto key = OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR", false);
  ASSERT_TRUE(key);
  // "Deep" exists only through its own sub-key; the other root's key is not here.
  EXPECT_EQ(key->SubKeys(), (std::vector<std::string>{"Deep", "Kalvora1", "kalvora2", "Ábel"}));
  EXPECT_TRUE(OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\Deep", false));
  EXPECT_FALSE(OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\Elsewhere", false));
  EXPECT_FALSE(OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\Kalvora", false));
}

TEST_F(RegistryStoreTest, WritesKeepTypesAndEverythingElse) {
  WriteFile(File(), kProductExport);
  auto key = OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\PLQ", true);
  ASSERT_TRUE(key);
  key->WriteString("GrpName", "PLQ frissítő");
  key->WriteString("defPath", "C:\\a \"b\"\\");
  key->WriteInteger("ProxyPort", 8080);
  key->WriteInteger("useNet", 1);
  key->WriteString("DEFPATH", "/opt/upd/");  // the stored spelling of the name stays

  auto again = OpenMachineRegistryStore()->OpenKey("\\software\\kalvora\\hr\\plq", false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ReadString("grpname"), "PLQ frissítő");
  EXPECT_EQ(again->ReadString("defPath"), "/opt/upd/");
  EXPECT_EQ(again->ReadInteger("ProxyPort"), 8080u);
  EXPECT_EQ(again->ReadString("ProxyPort"), std::nullopt);

  // Every line of the product's export stays as it was, line endings included; the new
  // key follows it in the file's own line ending.
  const std::string text = ReadFile(File());
  EXPECT_EQ(text.rfind(kProductExport, 0), 0u) << text;
  EXPECT_EQ(text.substr(std::string(kProductExport).size()),
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software]\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kalvora]\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR\\PLQ]\r\n"
            "\"GrpName\"=\"PLQ frissítő\"\r\n"
            "\"defPath\"=\"/opt/upd/\"\r\n"
            "\"ProxyPort\"=dword:00001f90\r\n"
            "\"useNet\"=dword:00000001\r\n"
            "\r\n");
  // The product's keys, other types and the other root survive the rewrite.
  auto product = OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\Kalvora1", false);
  ASSERT_TRUE(product);
  EXPECT_EQ(product->ReadString("grpName"), "Bérszámfejtés \"A\"");
  EXPECT_TRUE(product->ValueExists("Bin"));
}

TEST_F(RegistryStoreTest, CreatingAKeyInAnEmptyStoreAddsItsParents) {
  auto key = OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\PLQ", true);
  ASSERT_TRUE(key);
  EXPECT_EQ(ReadFile(File()),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kalvora]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR\\PLQ]\n\n");
  EXPECT_THROW(key->WriteString("x", "line\nbreak"), Error);
}

TEST_F(RegistryStoreTest, MissingStoreOpensNothing) {
  EXPECT_FALSE(OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR", false));
  setenv("PLQ_REGISTRY_DIR", (dir / "not/yet").c_str(), 1);
  // Writing creates the folder.
  EXPECT_TRUE(OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\PLQ", true));
  EXPECT_TRUE(std::filesystem::exists(dir / "not/yet/machine.reg"));
}

TEST_F(RegistryStoreTest, UnreadableOrReadOnlyStoreBehavesAsKeysThatDoNotOpen) {
  WriteFile(File(), kProductExport);
  chmod(File().c_str(), 0600);  // the product's store, readable by its owner only
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.path().c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
  }
  chmod(dir.path().c_str(), 0555);  // and a folder nobody else may write
  int result = test::RunUnprivileged([] {
    auto store = OpenMachineRegistryStore();
    if (store->OpenKey("\\Software\\Kalvora\\HR\\Kalvora1", false)) return 1;
    if (store->OpenKey("\\Software\\Kalvora\\HR\\PLQ", true)) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
  // Readable but not writable: the key opens for reading only.
  chmod(File().c_str(), 0644);
  result = test::RunUnprivileged([] {
    auto store = OpenMachineRegistryStore();
    if (!store->OpenKey("\\Software\\Kalvora\\HR\\Kalvora1", false)) return 1;
    if (store->OpenKey("\\Software\\Kalvora\\HR\\Kalvora1", true)) return 2;
    return 0;
  });
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(File()), kProductExport);
}

// A damaged line costs only itself: its value reads as missing, every other value reads as
// before, the store says where the line is, and a write keeps it byte for byte.
struct DamagedCase {
  const char* name;
  const char* line;     // put into the product's key "Kalvora1", before its other values
  const char* missing;  // the value that now reads as missing ("" for none)
};

class DamagedLineTest : public RegistryStoreTest,
                        public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedLineTest, CostsOnlyItself) {
  const DamagedCase& c = GetParam();
  std::string text = kProductExport;
  const std::string anchor = "\"sysPath\"=\"C:";
  text.insert(text.find(anchor), std::string(c.line) + "\r\n");
  WriteFile(File(), text);
  const int lineNo = 9;  // where it went

  auto store = OpenMachineRegistryStore();
  auto product = store->OpenKey("\\Software\\Kalvora\\HR\\Kalvora1", false);
  ASSERT_TRUE(product);
  EXPECT_EQ(product->ReadString("sysPath"), "C:\\Kalvora\\HR\\");
  EXPECT_EQ(product->ReadInteger("Port"), 12u);
  if (*c.missing) {
    EXPECT_FALSE(product->ValueExists(c.missing));
  }
  ASSERT_EQ(store->DamagedLines().size(), 1u);
  EXPECT_NE(store->DamagedLines()[0].find("machine.reg:" + std::to_string(lineNo) + ":"),
            std::string::npos)
      << store->DamagedLines()[0];

  // Writing a value of the damaged key, and one of the updater's key: only those lines
  // change.
  auto writable = store->OpenKey("\\Software\\Kalvora\\HR\\Kalvora1", true);
  ASSERT_TRUE(writable);
  writable->WriteInteger("Port", 13);
  auto plq = store->OpenKey("\\Software\\Kalvora\\HR\\PLQ", true);
  ASSERT_TRUE(plq);
  plq->WriteString("sysPath", "/opt/k/");
  std::string expected = text;
  expected.replace(expected.find("dword:0000000c"), 14, "dword:0000000d");
  const std::string after = ReadFile(File());
  EXPECT_EQ(after.substr(0, expected.size()), expected);
  EXPECT_NE(after.find(std::string(c.line) + "\r\n"), std::string::npos);
  EXPECT_EQ(OpenMachineRegistryStore()
                ->OpenKey("\\Software\\Kalvora\\HR\\PLQ", false)
                ->ReadString("sysPath"),
            "/opt/k/");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DamagedLineTest,
    testing::Values(DamagedCase{"NineDigitDword", "\"Wide\"=dword:123456789", "Wide"},
                    DamagedCase{"SignedDword", "\"Signed\"=dword:-0000001", "Signed"},
                    DamagedCase{"UnclosedString", "\"Open\"=\"no end", "Open"},
                    DamagedCase{"NoEquals", "\"Lonely\"", "Lonely"},
                    DamagedCase{"BadName", "Bare=\"x\"", ""},
                    DamagedCase{"Garbage", "\x01\x02\xff\xfe", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryStoreTest, DamagedHeaderOrKeyLineCostsOnlyItself) {
  // A value outside any key, and a key line that never closes (its values belong nowhere).
  const std::string damaged =
      "REGEDIT4\n\n\"orphan\"=\"x\"\n[HKEY_LOCAL_MACHINE\\Software\\Lost\n\"v\"=\"1\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR\\A]\n\"sysPath\"=\"/a/\"\n";
  WriteFile(File(), damaged);
  auto store = OpenMachineRegistryStore();
  auto a = store->OpenKey("\\Software\\Kalvora\\HR\\A", false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ReadString("sysPath"), "/a/");
  EXPECT_FALSE(store->OpenKey("\\Software\\Lost", false));
  EXPECT_EQ(store->DamagedLines().size(), 3u);
  ASSERT_TRUE(store->OpenKey("\\Software\\Kalvora\\HR\\PLQ", true));
  EXPECT_EQ(ReadFile(File()).rfind(damaged, 0), 0u);
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWriters = 2, kValues = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        try {
          // Each write opens its own key, as separate program runs would.
          auto key = OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\PLQ", true);
          key->WriteInteger("w" + std::to_string(w) + "_" + std::to_string(i),
                            static_cast<std::uint32_t>(i));
        } catch (...) {
          ++failures;
        }
      }
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto key = OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\PLQ", false);
  ASSERT_TRUE(key);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(key->ReadInteger("w" + std::to_string(w) + "_" + std::to_string(i)),
                static_cast<std::uint32_t>(i));
}

}  // namespace
}  // namespace plq
