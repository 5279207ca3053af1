// The log document: appends, the naming rules of SaveLog, atomic writes.
#include "uilib/log_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Directory iteration has no set order, so the names are sorted to let tests compare the whole
// vector. Subfolders are listed by name but not entered.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The calls are ordered so that the error font ends regular and the information font ends bold.
// One bold state shared by both kinds could not satisfy the last two checks.
TEST(LogDocumentAppend, BoldStatePersistsPerKindAndColoursFollowTheKind) {
  LogDocument doc;
  doc.AddErr("failed", true);
  doc.AddErr("detail");
  doc.AddInf("ok", true);
  ASSERT_EQ(doc.Paragraphs().size(), 3u);
  const Font bold = doc.Paragraphs()[0].runs.at(0).font;
  const Font regular = doc.Paragraphs()[1].runs.at(0).font;
  EXPECT_TRUE(bold.bold);
  EXPECT_FALSE(regular.bold);
  EXPECT_EQ(bold.color, (Color{255, 0, 0}));
  EXPECT_EQ(regular.color, (Color{255, 0, 0}));
  EXPECT_EQ(doc.Paragraphs()[2].runs.at(0).font.color, (Color{0, 128, 0}));
  // The last append of each kind leaves its font's bold state behind.
  EXPECT_FALSE(doc.textErrFont.bold);
  EXPECT_TRUE(doc.textInfFont.bold);
}

TEST(LogDocumentAppend, HeadIsBoldOnlyBecauseItsFontIs) {
  LogDocument doc;
  doc.AddHead("Bold head");
  // The font changes after the first append and must not reach the paragraph already made: a run
  // keeps the font as it was when appended.
  doc.headFont.bold = false;
  doc.AddHead("Plain head");
  EXPECT_TRUE(doc.Paragraphs()[0].runs[0].font.bold);
  EXPECT_FALSE(doc.Paragraphs()[1].runs[0].font.bold);
  EXPECT_EQ(doc.Paragraphs()[1].runs[0].font.sizePt, 14);
}

TEST(LogDocumentAppend, EmptyTextAndOpenParagraphs) {
  LogDocument doc;
  int calls = 0;
  doc.onAppend = [&](const Paragraph&) { ++calls; };
  doc.AddDef("");  // an empty paragraph
  // A false third argument leaves the paragraph open for the next append. So "a" stays open, "b"
  // joins it as a second run and closes it, and "next" starts the third paragraph.
  doc.AddDef("", false, false);
  doc.AddInf("a", false, false);
  doc.AddErr("b");
  doc.AddDef("next");
  // The callback fires for the empty open append too, hence five calls for three paragraphs.
  EXPECT_EQ(calls, 5);
  ASSERT_EQ(doc.Paragraphs().size(), 3u);
  EXPECT_EQ(doc.Paragraphs()[0].Text(), "");
  EXPECT_EQ(doc.Paragraphs()[0].runs.size(), 1u);  // keeps the font of its line
  EXPECT_EQ(doc.Paragraphs()[1].Text(), "ab");
  ASSERT_EQ(doc.Paragraphs()[1].runs.size(), 2u);  // the empty open append left nothing
  EXPECT_EQ(doc.Paragraphs()[2].Text(), "next");
  EXPECT_EQ(doc.ToPlainText(), "\nab\nnext\n");
}

TEST(LogDocumentAppend, PlainTextAddsOneLinePerAppend) {
  LogDocument doc;
  // In this mode a line ends after each append even when the paragraph is asked to stay open; the
  // same flag joined "a" and "b" into "ab" in the test above.
  doc.plainText = true;
  doc.AddInf("one", false, false);
  doc.AddInf("two", false, false);
  doc.AddHead("three");
  EXPECT_EQ(doc.ToPlainText(), "one\ntwo\nthree\n");
}

// One row of the naming rules: files present before, the save's argument, the name fixed.
struct NamingCase {
  const char* what;
  std::vector<std::string> existing;
  std::string argument;
  bool plainText;
  std::string expected;
};

class SaveLogNaming : public ::testing::TestWithParam<NamingCase> {};

// The existing files are planted with known text, so the final loop proves that the save took a
// new name and left them as they were.
TEST_P(SaveLogNaming, FixesTheFirstFreeName) {
  const NamingCase& c = GetParam();
  TempDir dir;
  for (const auto& f : c.existing) test::WriteFile(dir.path() / f, "earlier");
  LogDocument doc;
  doc.plainText = c.plainText;
  // SaveLog refuses an empty document, so some text must be there before the name can be fixed.
  doc.AddHead("Frissítés");
  ASSERT_TRUE(doc.SaveLog(dir / c.argument));
  EXPECT_EQ(doc.logFileName, dir / c.expected);
  EXPECT_TRUE(fs::exists(dir / c.expected));
  for (const auto& f : c.existing) EXPECT_EQ(test::ReadFile(dir.path() / f), "earlier") << f;
}

// The extension follows the document's form, whatever the argument says, and a taken name gets the
// lowest free number before the extension. For "x.txt" in RTF form the name becomes x.rtf; that is
// taken, so x(1).rtf is used. With a.rtf and a(2).rtf present, the number 1 is free and fills the
// gap. A dot in a folder name does not count as an extension, and missing folders are made.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveLogNaming,
    ::testing::Values(
        NamingCase{"free", {}, "update(2024.03.05.).rtf", false, "update(2024.03.05.).rtf"},
        NamingCase{"taken",
                   {"update(2024.03.05.).rtf"},
                   "update(2024.03.05.).rtf",
                   false,
                   "update(2024.03.05.)(1).rtf"},
        NamingCase{"two taken",
                   {"update(2024.01.31.).rtf", "update(2024.01.31.)(1).rtf"},
                   "update(2024.01.31.).rtf",
                   false,
                   "update(2024.01.31.)(2).rtf"},
        NamingCase{"gap is filled", {"a.rtf", "a(2).rtf"}, "a.rtf", false, "a(1).rtf"},
        NamingCase{"plain text", {}, "update.rtf", true, "update.log"},
        NamingCase{"plain text taken", {"update.log"}, "update.rtf", true, "update(1).log"},
        NamingCase{"no extension", {}, "update", false, "update.rtf"},
        NamingCase{"dot in folder only", {}, "logs.d/update", false, "logs.d/update.rtf"},
        NamingCase{"missing folders", {}, "a/b/c/update.rtf", false, "a/b/c/update.rtf"},
        NamingCase{"other extension", {"x.rtf"}, "x.txt", false, "x(1).rtf"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores and must be unique in the suite,
      // so rows need texts that still differ after the replacement: "two taken" becomes two_taken.
      // The cast matters because isalnum is undefined for negative char values.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A plain-text log in a folder of its own, so file contents read back as lines.
class SaveLogTest : public ::testing::Test {
 protected:
  SaveLogTest() { doc.plainText = true; }
  std::string Read(const std::string& name) { return test::ReadFile(dir / name); }
  TempDir dir;
  LogDocument doc;
};

TEST_F(SaveLogTest, EmptyDocumentWritesNothingAndKeepsTheNameOpen) {
  // A refused save must not fix the name, or the next one would go to first.log instead of
  // second.log.
  EXPECT_FALSE(doc.SaveLog(dir / "first.log"));
  EXPECT_TRUE(doc.logFileName.empty());
  doc.AddInf("line");
  EXPECT_TRUE(doc.SaveLog(dir / "second.log"));
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"second.log"});
}

TEST_F(SaveLogTest, LaterSavesRewriteTheFixedFileWhole) {
  doc.AddInf("one");
  doc.SaveLog(dir / "run.log");
  doc.AddInf("two");
  doc.SaveLog(dir / "other.log");  // the name is fixed: the argument is not consulted
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"run.log"});
  // A save writes the full text again. Had the second one been appended to the file, it would read
  // one, one, two.
  EXPECT_EQ(Read("run.log"), "one\ntwo\n");
}

// The file is written in pieces as the text is made; a log far beyond one piece, with a
// paragraph longer than a piece, still arrives whole, in both forms.
TEST_F(SaveLogTest, ALogBeyondTheWriteBufferIsSavedWhole) {
  for (bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain text" : "RTF");
    // Each pass needs a new document, because the name fixed by the first save would also take the
    // second one.
    LogDocument log;
    log.plainText = plain;
    for (int i = 0; i < 20000; ++i)
      log.AddDef("   FileName: m0001/file" + std::to_string(i) + ".dll");
    log.AddErr(std::string(200000, 'x'), true);
    log.AddInf("last");
    ASSERT_TRUE(log.SaveLog(dir / (plain ? "big.log" : "big.rtf")));
    const std::string saved = Read(plain ? "big.log" : "big.rtf");
    // The file is compared with the text made in memory, so a piece lost, doubled or cut at a
    // buffer's edge shows up in either form.
    EXPECT_EQ(saved, plain ? log.ToPlainText() : log.ToRtf());
    if (!plain) {
      const LogDocument back = LogDocument::FromRtf(saved);
      // 20000 file lines, the long error and "last" make 20002 paragraphs: indices 0 to 19999 are
      // the file lines, 20000 is the error and 20001 the end.
      ASSERT_EQ(back.Paragraphs().size(), 20002u);
      EXPECT_EQ(back.Paragraphs()[19999].Text(), "   FileName: m0001/file19999.dll");
      EXPECT_EQ(back.Paragraphs()[20000].Text().size(), 200000u);
      EXPECT_EQ(back.Paragraphs().back().Text(), "last");
    }
  }
}

TEST_F(SaveLogTest, ClearThenSaveNeverOverwritesTheEarlierLog) {
  doc.AddInf("first run");
  doc.SaveLog(dir / "update.log");
  // Clear drops both the text and the fixed name. The empty save after it fixes nothing, so the
  // third save chooses afresh, finds update.log on disk and moves on to update(1).log.
  doc.Clear();
  EXPECT_TRUE(doc.logFileName.empty());
  EXPECT_FALSE(doc.SaveLog(dir / "update.log"));
  doc.AddInf("second run");
  doc.SaveLog(dir / "update.log");
  EXPECT_EQ(doc.logFileName, dir / "update(1).log");
  EXPECT_EQ(Read("update.log"), "first run\n");
  EXPECT_EQ(Read("update(1).log"), "second run\n");
}

TEST_F(SaveLogTest, EmptiedNameChoosesAFreshOne) {
  doc.AddInf("line");
  doc.SaveLog(dir / "logs/update.log");
  fs::remove_all(dir / "logs");  // the run deletes the log folder on request
  doc.logFileName.clear();
  // The old file went with its folder, so the plain name is free again and gets no number; the
  // save also has to make the folder anew.
  ASSERT_TRUE(doc.SaveLog(dir / "logs/update.log"));
  EXPECT_EQ(doc.logFileName, dir / "logs/update.log");
  EXPECT_EQ(Read("logs/update.log"), "line\n");
}

TEST_F(SaveLogTest, FailedWriteRaisesAndKeepsTheName) {
  test::WriteFile(dir / "blocker", "a file where the folder should be");
  doc.AddInf("line");
  // A folder cannot be made where a file stands, so the write fails. The name is chosen before
  // writing and survives the exception.
  EXPECT_THROW(doc.SaveLog(dir / "blocker/update.log"), OsError);
  EXPECT_EQ(doc.logFileName, dir / "blocker/update.log");
}

TEST_F(SaveLogTest, FailedRewriteLeavesNoTemporaryFile) {
  doc.AddInf("whole");
  doc.SaveLog(dir / "logs/run.log");
  // Something that cannot be replaced now stands where the log was.
  fs::remove(dir / "logs/run.log");
  // This makes run.log a folder with a file in it, which a finished log cannot replace. The file
  // also shows afterwards that the failed save did not clear the folder out.
  test::WriteFile(dir / "logs/run.log/keep", "x");
  doc.AddInf("more");
  EXPECT_THROW(doc.SaveLog(""), OsError);
  EXPECT_EQ(Read("logs/run.log/keep"), "x");
  // A temporary file left beside the target would appear here as a second name.
  EXPECT_EQ(FilesIn(dir / "logs"), std::vector<std::string>{"run.log"});
}

}  // namespace
}  // namespace plq
