/*
 * Tests the reading of the update catalogue, a list of text lines with a free header and five-line
 * module blocks. The stages are checked in the order a run would use them: lines from bytes, the
 * required updater version from the header, blocks into descriptors, then the choice of modules by
 * application and by the last installed name. Broken blocks must be logged with their line number
 * and thrown as CatalogueError.
 */
#include "packages/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "package_fixtures.h"
#include "packages/text_lines.h"

namespace plq {
namespace {

using test::PrintTo;

FileVersion Version(int a, int b, int c, int d) {
  return {a, b, c, d, ""};
}

struct VersionCase {
  const char* name;
  // The catalogue's text, line by line; the version requirement is looked for in the lines ahead
  // of the first block.
  CatalogueList lines;
  FileVersion updater;
  const char* required;
  bool current;
};

class UpdaterVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(UpdaterVersionTest, ComparesEachPartOnItsOwn) {
  const auto& c = GetParam();
  UpdaterCheck check = CheckUpdaterVersion(c.lines, c.updater);
  // The text as it stands in the catalogue, without surrounding blanks: "16.x" stays "16.x"
  // although its second part counts as 0.
  EXPECT_EQ(check.RequiredVersion, c.required);
  EXPECT_EQ(check.current, c.current);
}

const CatalogueList kHeader161 = {"Kalvora frissítések", "", "PLQ frissítő v: 16.1.0.1", "<0001>"};

INSTANTIATE_TEST_SUITE_P(
    Catalogue, UpdaterVersionTest,
    testing::Values(
        VersionCase{"Equal", kHeader161, Version(16, 1, 0, 1), "16.1.0.1", true},
        VersionCase{"NewerRelease", kHeader161, Version(16, 1, 1, 1), "16.1.0.1", true},
        // Per part, not lexicographic: 16.2.0.0 has the smaller fourth part.
        VersionCase{"NewerMinorSmallerBuild", kHeader161, Version(16, 2, 0, 0), "16.1.0.1", false},
        VersionCase{"NewerMajor", kHeader161, Version(17, 0, 0, 0), "16.1.0.1", false},
        VersionCase{"TwoParts", {"v:16.1"}, Version(16, 1, 0, 0), "16.1", true},
        VersionCase{"TwoPartsTooOld", {"v:16.1"}, Version(16, 0, 9, 9), "16.1", false},
        VersionCase{"NotANumber", {"  v: 16.x  "}, Version(16, 0, 0, 0), "16.x", true},
        VersionCase{"OnlyInsideABlock",
                    {"<0001>", "modul:*", "info:v: 99", "date:2024.01.01", "size:1"},
                    Version(0, 0, 0, 0),
                    "",
                    true},
        VersionCase{"FirstLineWins", {"v:1.0", "v:99.0"}, Version(1, 0, 0, 0), "1.0", true},
        VersionCase{"NoRequirement", {"just a note"}, Version(0, 0, 0, 0), "", true}),
    [](const auto& info) { return info.param.name; });

TEST(UpdaterVersion, FormatsTheUpdatersVersion) {
  EXPECT_EQ(CheckUpdaterVersion({}, Version(1, 4, 0, 12)).UpdaterVersion, "1.4.0.12");
}

TEST(VersionPart, TakesWholeNumbersOnly) {
  // Parts are numbered from 1. A part that is missing, not a number or too large for an int gives
  // 0; 99999999999 lies beyond 2147483647.
  EXPECT_EQ(VersionPart(1, "16.1.0.1"), 16);
  EXPECT_EQ(VersionPart(4, "16.1.0.1"), 1);
  EXPECT_EQ(VersionPart(3, "16.1"), 0);
  EXPECT_EQ(VersionPart(2, "16.x"), 0);
  EXPECT_EQ(VersionPart(1, ""), 0);
  EXPECT_EQ(VersionPart(1, "99999999999"), 0);
}

TEST(ReadNextModule, ReadsBlocksByPositionAndSkipsLinesBetween) {
  CatalogueList lines = {"Kalvora v:1.0",
                         "",
                         "  < 0007 >  ",
                         "modul: PLQ3 ",
                         "info:Új bérszámfejtés",
                         "date:2016.05.10 10:20:30",
                         "size:3000000000",
                         "note between blocks",
                         "<0008]",
                         "modul:*",
                         "info:",
                         "date:2016.05.10 10:75:99",
                         "size:0"};
  // Index of the next line to read, counted from 0. The call moves it forward, so successive calls
  // walk through the blocks.
  std::size_t position = 0;
  ModuleDescriptor m;
  ASSERT_TRUE(ReadNextModule(lines, position, m));
  EXPECT_EQ(m.Name, "0007");
  EXPECT_EQ(m.Component, "PLQ3");
  EXPECT_EQ(m.Info, "Új bérszámfejtés");
  EXPECT_EQ(FormatStamp(m.Date), "2016.05.10 10:00:00");  // the colon cuts the time
  // Above the 32-bit range, so the size must be read as a 64-bit number.
  EXPECT_EQ(m.Size, 3000000000LL);
  EXPECT_EQ(m.PackageFile, "upd.0007.mod");
  // The first block occupies indexes 2 to 6; reading resumes at the note, which is skipped in
  // search of the next head.
  EXPECT_EQ(position, 7u);

  ASSERT_TRUE(ReadNextModule(lines, position, m));
  EXPECT_EQ(m.Name, "0008");  // the last character is dropped unchecked
  // The impossible minutes and seconds do no harm, since they stand behind the colon where the
  // value ends.
  EXPECT_EQ(FormatStamp(m.Date), "2016.05.10 10:00:00");
  EXPECT_EQ(m.Size, 0);
  // False means that no further head was found, which is the normal end and not an error.
  EXPECT_FALSE(ReadNextModule(lines, position, m));
}

struct BrokenCase {
  const char* name;
  CatalogueList lines;
  const char* report;  // the third log line
};

class BrokenCatalogueTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenCatalogueTest, IsReportedWithTheLineBeingRead) {
  RecordingHost host;
  // The error is both logged and thrown, so a caller can stop without writing a message of its
  // own.
  EXPECT_THROW(SelectModules(GetParam().lines, {}, host), CatalogueError);
  auto lines = host.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Hibás leíró állomány! (update.ini)");
  EXPECT_TRUE(host.Bold(1));
  EXPECT_EQ(lines[2], GetParam().report);
  EXPECT_FALSE(host.Bold(2));
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, BrokenCatalogueTest,
    testing::Values(BrokenCase{"BadDate",
                               {"v:1", "<a>", "modul:*", "info:x", "date:tomorrow", "size:1"},
                               " - 5.sor : date:tomorrow"},
                    BrokenCase{"EmptySize",
                               {"<a>", "modul:*", "info:x", "date:2024.01.02", "size:"},
                               " - 5.sor : size:"},
                    BrokenCase{"SizeNotANumber",
                               {"<a>", "modul:*", "info:x", "date:2024.01.02", "size: 12kB"},
                               " - 5.sor : size: 12kB"},
                    // Next to another module this size would overflow the run's total.
                    BrokenCase{"SizeBeyondOneTebibyte",
                               {"<a>", "modul:*", "info:x", "date:2024.01.02", "size:1", "<b>",
                                "modul:*", "info:x", "date:2024.01.02", "size:9223372036854775807"},
                               " - 10.sor : size:9223372036854775807"},
                    BrokenCase{
                        "SizeJustBeyondTheLimit",
                        {"<a>", "modul:*", "info:x", "date:2024.01.02", "size:1099511627777"},
                        " - 5.sor : size:1099511627777"},
                    BrokenCase{"NegativeSize",
                               {"<a>", "modul:*", "info:x", "date:2024.01.02", "size:-5"},
                               " - 5.sor : size:-5"},
                    BrokenCase{"HeadOnLastLine",
                               {"<a>", "modul:*", "info:x", "date:2024.01.02", "size:1", "<b>"},
                               " - 7.sor : "},
                    // A blank line inside a block shifts the reading: "info:x" is read as the date.
                    BrokenCase{"BlankLineInsideBlock",
                               {"<a>", "", "modul:*", "info:x", "date:2024.01.02", "size:1"},
                               " - 4.sor : info:x"},
                    BrokenCase{"NameLeavingItsFolder",
                               {"<../evil>", "modul:*", "info:x", "date:2024.01.02", "size:1"},
                               " - 1.sor : <../evil>"}),
    [](const auto& info) { return info.param.name; });

struct ApplicableCase {
  const char* name;
  const char* component;
  std::vector<std::string> applications;
  bool applies;
};

class ApplicableTest : public testing::TestWithParam<ApplicableCase> {};

TEST_P(ApplicableTest, MatchesFixedCodesAndApplicationNames) {
  const auto& c = GetParam();
  // A component applies when it is one of the fixed codes or names one of the given applications.
  EXPECT_EQ(IsModuleApplicable(c.component, c.applications), c.applies);
}

// Fixed codes need no application but must match exactly. Otherwise "Kalvora" in the application's
// name is replaced by "PLQ" and the results are compared without regard to case: Kalvora3 becomes
// PLQ3 and matches "plq3", but no longer matches the component "Kalvora3". A list such as
// "PLQ3,PLQ4" is not split.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ApplicableTest,
    testing::Values(ApplicableCase{"Star", "*", {}, true},
                    ApplicableCase{"FixedCode", "PLQ10", {}, true},
                    ApplicableCase{"FixedCodeIsCaseSensitive", "plq0", {}, false},
                    ApplicableCase{"LowerCaseMatchesApplication", "plq0", {"PLQ0"}, true},
                    ApplicableCase{"KalvoraBecomesPlq", "PLQ3", {"Kalvora1", "Kalvora3"}, true},
                    ApplicableCase{"AnyCase", "plq3", {"KALVORA3"}, true},
                    ApplicableCase{"OtherApplication", "PLQ3", {"Kalvora4"}, false},
                    ApplicableCase{"ComparedAfterReplacing", "Kalvora3", {"Kalvora3"}, false},
                    ApplicableCase{"WholeTextOnly", "PLQ3,PLQ4", {"Kalvora3"}, false}),
    [](const auto& info) { return info.param.name; });

// Builds a valid catalogue with one block per name and component pair; all modules get the same
// size, which makes totals easy to predict.
CatalogueList Blocks(const std::vector<std::pair<std::string, std::string>>& modules,
                     const std::string& size) {
  CatalogueList lines = {"v:1.0.0.0"};
  for (const auto& [name, component] : modules)
    for (const std::string& line : {"<" + name + ">", "modul:" + component, std::string("info:i"),
                                    std::string("date:2024.01.02"), "size:" + size})
      lines.push_back(line);
  return lines;
}

TEST(ModuleList, TotalThatWouldOverflowIsAnErrorAndKeepsTheList) {
  ModuleList list;
  ModuleDescriptor module;
  module.Size = INT64_MAX;
  list.Add(module);
  module.Size = 1;
  // INT64_MAX + 1 does not fit. The check has to come before the list changes, because the total
  // and the count must still describe the first module alone.
  EXPECT_THROW(list.Add(module), Error);
  EXPECT_EQ(list.TotalSize, INT64_MAX);
  EXPECT_EQ(list.ModuleCount, 1);
}

TEST(SelectModules, KeepsApplicableModulesWithA64BitTotal) {
  RecordingHost host;
  // Only Kalvora3 is installed, so the PLQ5 module drops out. Two sizes of 2147483648 add up to
  // 4294967296, which a 32-bit total would turn into 0.
  ModuleList list =
      SelectModules(Blocks({{"0001", "*"}, {"0002", "PLQ5"}, {"0003", "PLQ3"}}, "2147483648"),
                    {"Kalvora3"}, host);
  ASSERT_EQ(list.ModuleCount, 2);
  EXPECT_EQ(list.Modules[0].Name, "0001");
  EXPECT_EQ(list.Modules[1].Name, "0003");
  EXPECT_EQ(list.TotalSize, 4294967296LL);
  EXPECT_TRUE(host.Lines().empty());

  // Walks the selected list in the same way as the catalogue lines, but here the position counts
  // modules.
  std::size_t position = 0;
  ModuleDescriptor m;
  std::vector<std::string> read;
  while (list.ReadNextModule(position, m)) read.push_back(m.Name);
  EXPECT_EQ(read, (std::vector<std::string>{"0001", "0003"}));
}

TEST(SelectModules, CatalogueWithoutBlocksGivesNoModules) {
  RecordingHost host;
  ModuleList list = SelectModules({"v:1.0", "", "notes only"}, {}, host);
  EXPECT_EQ(list.ModuleCount, 0);
  EXPECT_EQ(list.TotalSize, 0);
}

struct NewModulesCase {
  const char* name;
  const char* lastUpd;
  bool reinstallAll;
  std::vector<std::string> kept;
};

class SelectNewModulesTest : public testing::TestWithParam<NewModulesCase> {};

TEST_P(SelectNewModulesTest, KeepsEverythingFromTheFirstNewerName) {
  RecordingHost host;
  ModuleList first =
      SelectModules(Blocks({{"0007", "*"}, {"0005", "*"}, {"0008", "*"}}, "10"), {}, host);
  // Works on the result of the first selection and returns a new list, whose count and total must
  // fit what was kept.
  ModuleList second = SelectNewModules(first, GetParam().lastUpd, GetParam().reinstallAll);
  std::vector<std::string> kept;
  for (const auto& m : second.Modules) kept.push_back(m.Name);
  EXPECT_EQ(kept, GetParam().kept);
  EXPECT_EQ(second.ModuleCount, static_cast<int>(kept.size()));
  EXPECT_EQ(second.TotalSize, 10 * static_cast<std::int64_t>(kept.size()));
}

// Names are compared as text until one is greater than lastUpd; from there on everything is kept
// in catalogue order. After 0007 that is 0008 alone, since 0005 comes earlier. An empty lastUpd is
// less than every name and keeps all, and reinstallAll skips the comparison.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, SelectNewModulesTest,
    testing::Values(
        // 0005 sorts before 0006 but follows 0007: it is kept too.
        NewModulesCase{"LaterOlderNameKept", "0006", false, {"0007", "0005", "0008"}},
        NewModulesCase{"FromTheNewer", "0007", false, {"0008"}},
        NewModulesCase{"NeverUpdated", "", false, {"0007", "0005", "0008"}},
        NewModulesCase{"AllInstalled", "0008", false, {}},
        NewModulesCase{"ReinstallAll", "9999", true, {"0007", "0005", "0008"}}),
    [](const auto& info) { return info.param.name; });

struct LinesCase {
  const char* name;
  // Raw file content in Windows-1250, whereas the expected lines are UTF-8.
  std::string bytes;
  std::vector<std::string> lines;
};

class ReadAnsiLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(ReadAnsiLinesTest, SplitsAtEveryKindOfLineEnd) {
  TempDir dir;
  WriteFile(dir / "update.ini", GetParam().bytes);
  EXPECT_EQ(ReadAnsiLines(dir / "update.ini"), GetParam().lines);
}

// CR LF counts as one line end, a lone CR or LF as one each: "\r\n\n\r" is three ends and gives
// three empty lines. A break at the very end starts no further line, so an empty file has no lines
// at all. D5 and E9 are Ő and é.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ReadAnsiLinesTest,
    testing::Values(LinesCase{"MixedEnds", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
                    LinesCase{"FinalBreak", "a\r\n", {"a"}},
                    LinesCase{"BlankLines", "\r\n\n\r", {"", "", ""}},
                    LinesCase{"CrThenLf", "a\r\rb", {"a", "", "b"}},
                    LinesCase{"Windows1250", "info:\xD5szi b\xE9r", {"info:Őszi bér"}},
                    LinesCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plq
