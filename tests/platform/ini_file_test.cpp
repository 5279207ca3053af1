#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/error.h"
#include "platform/ini_file.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An installation INI as the product writes it: CR LF, comments, sections the updater does
// not know, odd spacing, a duplicate key, and Windows-1250 text.
const std::string kSystemIni =
    "; Kalvora HR system settings\r\n"
    "[system]\r\n"
    "sysData = srv:/var/lib/db/ibsys.fdb \r\n"
    "  grpName=Kalvora HR \xC1rv\xEDzt\xFBr\xF5\r\n"
    "sysData=second occurrence\r\n"
    "\r\n"
    "[Other]\r\n"
    "x=1\r\n"
    "\r\n"
    "[update]\r\n"
    "LastUpd=0005\r\n"
    "\r\n"
    "[tail]\r\n"
    "y=2";  // no line end at the end

class IniFileTest : public testing::Test {
 protected:
  TempDir dir;
  std::string path = dir / "KALVORA.INI";
};

TEST_F(IniFileTest, ReadsLikeThePrivateProfileFunctions) {
  WriteFile(path, kSystemIni);
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("SYSTEM", "SYSDATA", "d"), "srv:/var/lib/db/ibsys.fdb");
  EXPECT_EQ(ini.ReadString("system", "grpName", "d"), "Kalvora HR Árvíztűrő");
  EXPECT_EQ(ini.ReadString("update", "LastReg", "none"), "none");
  EXPECT_EQ(ini.ReadString("missing", "x", "d"), "d");
  EXPECT_EQ(ini.ReadString("tail", "y", "d"), "2");
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.SectionExists("; Kalvora HR system settings"));
  EXPECT_TRUE(ini.ValueExists("update", "lastupd"));
  EXPECT_FALSE(ini.ValueExists("update", "UpdDate"));
  // A key of another section is not found through this one.
  EXPECT_FALSE(ini.ValueExists("system", "x"));
}

struct IntegerCase {
  const char* text;
  long long def;
  long long value;
  bool flag;  // ReadBool with default false
};

class IniIntegerTest : public IniFileTest, public testing::WithParamInterface<IntegerCase> {};

TEST_P(IniIntegerTest, NumbersAndBooleans) {
  WriteFile(path, std::string("[s]\nk=") + GetParam().text + "\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("s", "k", GetParam().def), GetParam().value);
  EXPECT_EQ(ini.ReadBool("s", "k", false), GetParam().flag);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniIntegerTest,
    testing::Values(IntegerCase{"1", 7, 1, true}, IntegerCase{"0", 7, 0, false},
                    IntegerCase{" 42 ", 7, 42, true}, IntegerCase{"-3", 7, -3, true},
                    IntegerCase{"0x1F", 7, 31, true}, IntegerCase{"yes", 7, 7, false},
                    IntegerCase{"", 7, 7, false}, IntegerCase{"12abc", 7, 7, false},
                    IntegerCase{"99999999999999999999", 7, 7, false}));

TEST_F(IniFileTest, MissingFileReadsEmptyAndWritingCreatesIt) {
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("system", "UseNet", "1"), "1");
  EXPECT_TRUE(ini.ReadBool("system", "UseNet", true));
  ini.WriteBool("system", "UseNet", false);
  ini.WriteString("system", "pType", "ftp");
  EXPECT_EQ(ReadFile(path), "[system]\r\nUseNet=0\r\npType=ftp\r\n");
}

struct EditCase {
  const char* name;
  const char* section;
  const char* key;
  const char* value;
  std::string expected;  // the whole file afterwards
};

class IniEditTest : public IniFileTest, public testing::WithParamInterface<EditCase> {};

TEST_P(IniEditTest, OneWriteChangesOnlyItsLine) {
  WriteFile(path, kSystemIni);
  IniFile(path).WriteString(GetParam().section, GetParam().key, GetParam().value);
  EXPECT_EQ(ReadFile(path), GetParam().expected);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniEditTest,
    testing::Values(
        // The first occurrence changes, spelled and indented as the file has it.
        EditCase{"ExistingKey", "SYSTEM", "grpname", "Új név",
                 Replace(kSystemIni, "  grpName=Kalvora HR \xC1rv\xEDzt\xFBr\xF5\r\n",
                         "  grpName=\xDAj n\xE9v\r\n")},
        EditCase{"FirstOccurrence", "system", "sysData", "x",
                 Replace(kSystemIni, "sysData = srv:/var/lib/db/ibsys.fdb \r\n", "sysData=x\r\n")},
        // A new key goes after the section's last line, before the blank separator.
        EditCase{"NewKeyInSection", "update", "UpdDate", "2024.03.05. 9:07:03",
                 Replace(kSystemIni, "LastUpd=0005\r\n",
                         "LastUpd=0005\r\nUpdDate=2024.03.05. 9:07:03\r\n")},
        EditCase{"NewKeyInLastSection", "tail", "z", "3", kSystemIni + "\r\nz=3\r\n"},
        EditCase{"LastLineWithoutLineEnd", "tail", "Y", "5", Replace(kSystemIni, "y=2", "y=5")},
        EditCase{"NewSection", "service", "SmtpPort", "587",
                 kSystemIni + "\r\n\r\n[service]\r\nSmtpPort=587\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, HungarianTextRoundTripsThroughWindows1250) {
  IniFile ini(path);
  ini.WriteString("Szakasz", "Kulcs", "Árvíztűrő tükörfúrógép");
  EXPECT_EQ(ReadFile(path),
            "[Szakasz]\r\nKulcs=\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p\r\n");
  EXPECT_EQ(ini.ReadString("SZAKASZ", "kulcs", ""), "Árvíztűrő tükörfúrógép");
  // Accented section and key names compare without regard to case too.
  ini.WriteString("Frissítő", "Érték", "1");
  EXPECT_EQ(ini.ReadString("FRISSÍTŐ", "ÉRTÉK", ""), "1");
}

TEST_F(IniFileTest, UnixLineEndsStayUnixAndBytesOutsideTheCodePageSurvive) {
  // 0x81 has no character in Windows-1250: lines that hold it are kept byte for byte.
  const std::string text = "[a]\nk=1\nodd=\x81\x98\n";
  WriteFile(path, text);
  IniFile(path).WriteString("a", "k", "2");
  EXPECT_EQ(ReadFile(path), "[a]\nk=2\nodd=\x81\x98\n");
}

TEST_F(IniFileTest, RefusesLineBreaksAndKeepsTheFile) {
  WriteFile(path, kSystemIni);
  IniFile ini(path);
  EXPECT_THROW(ini.WriteString("system", "sysData", "a\r\n[evil]\r\nk=v"), Error);
  EXPECT_THROW(ini.WriteString("sys]tem", "k", "v"), Error);
  EXPECT_THROW(ini.WriteString("system", "k=x", "v"), Error);
  EXPECT_EQ(ReadFile(path), kSystemIni);
}

TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileWhole) {
  WriteFile(path, kSystemIni);
  chmod(path.c_str(), 0640);
  // A folder in place of the temporary file's folder: the write cannot happen.
  IniFile ini(dir / "nofolder/x.ini");
  EXPECT_THROW(ini.WriteString("a", "b", "c"), OsError);
  // The permissions of a rewritten file stay as they were.
  IniFile(path).WriteString("system", "grpName", "x");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary files are left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(IniFileTest, QuotedValuesLoseTheirQuotes) {
  WriteFile(path, "[s]\na=\"x y \"\nb='z'\nc=\"unbalanced\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("s", "a", ""), "x y ");
  EXPECT_EQ(ini.ReadString("s", "b", ""), "z");
  EXPECT_EQ(ini.ReadString("s", "c", ""), "\"unbalanced");
}

}  // namespace
}  // namespace plq
