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

  const std::string text = ReadFile(File());
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR\\PLQ]\n"
                      "\"GrpName\"=\"PLQ frissítő\"\n"
                      "\"defPath\"=\"/opt/upd/\"\n"
                      "\"ProxyPort\"=dword:00001f90\n"
                      "\"useNet\"=dword:00000001\n"),
            std::string::npos)
      << text;
  // The product's keys, other types and the other root survive the rewrite.
  auto product = OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\Kalvora1", false);
  ASSERT_TRUE(product);
  EXPECT_EQ(product->ReadString("grpName"), "Bérszámfejtés \"A\"");
  EXPECT_TRUE(product->ValueExists("Bin"));
  EXPECT_NE(text.find("\"Bin\"=hex:01,02,\\\n  03\n"), std::string::npos);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Kalvora\\HR\\Elsewhere]"), std::string::npos);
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

TEST_F(RegistryStoreTest, DamagedStoreIsAClearErrorAndStaysAsItWas) {
  const std::string damaged = "Windows Registry Editor Version 5.00\n\n\"orphan\"=\"x\"\n";
  WriteFile(File(), damaged);
  try {
    OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\PLQ", true);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("machine.reg:3"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(File()), damaged);
  WriteFile(File(), "REGEDIT4\n");
  EXPECT_THROW(OpenMachineRegistryStore()->OpenKey("\\Software", false), Error);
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
