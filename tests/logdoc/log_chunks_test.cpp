// A log far beyond one stored chunk: every paragraph reads back as it was appended (text,
// fonts, colours, look, order), and the RTF and plain text are what the paragraphs make.
#include <gtest/gtest.h>
#include <sched.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "uilib/log_document.h"
#include "uilib/log_document_store.h"
#include "uilib/rtf_writer.h"

namespace plq {
namespace {

void ExpectSame(const Paragraph& got, const Paragraph& want, std::size_t index) {
  SCOPED_TRACE("paragraph " + std::to_string(index));
  EXPECT_EQ(got.bullet, want.bullet);
  EXPECT_EQ(got.align, want.align);
  EXPECT_EQ(got.spaceAfter, want.spaceAfter);
  ASSERT_EQ(got.runs.size(), want.runs.size());
  for (std::size_t r = 0; r < want.runs.size(); ++r) {
    EXPECT_EQ(got.runs[r].text, want.runs[r].text);
    EXPECT_EQ(got.runs[r].font, want.runs[r].font);
  }
}

// What the writer makes of the paragraphs themselves, fonts in the order of first use.
std::string RtfOf(const std::vector<Paragraph>& paragraphs) {
  std::vector<Font> used;
  for (const Paragraph& p : paragraphs)
    for (const TextRun& r : p.runs)
      if (std::find(used.begin(), used.end(), r.font) == used.end()) used.push_back(r.font);
  std::string rtf;
  RtfWriter writer(used, [&rtf](std::string_view piece) { rtf += piece; });
  for (const Paragraph& p : paragraphs) writer.Add(p);
  writer.Finish();
  return rtf;
}

// A run's log, about ten chunks long, and the paragraphs it must hold: unpack lines in the
// run log's fonts, page paragraphs of every look, empty lines, a paragraph far longer than a
// chunk, and an empty open append that gives way to text in another font.
class LogChunksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunLogFonts(doc);
    std::mt19937 random(35);
    const Font fonts[] = {doc.textDefFont, doc.textInfFont, doc.textErrFont,
                          Font{"Courier New", 9, {10, 20, 30}, false, true, true},
                          Font{"Times New Roman", 16, {200, 100, 0}, true, false, false}};
    for (int i = 0; want.size() < 16000; ++i) {
      switch (random() % 8) {
        case 0: {  // a page paragraph of several runs
          Paragraph p;
          p.bullet = random() % 2 == 0;
          p.align = static_cast<ParaAlign>(random() % 4);
          p.spaceAfter = static_cast<int>(random() % 400) - 100;
          for (unsigned r = 0; r < 1 + random() % 4; ++r)
            p.runs.push_back(
                {"rész " + std::to_string(r) + " Árvíztűrő 😀 {\\}", fonts[random() % 5]});
          doc.AddParagraph(p);
          want.push_back(p);
          break;
        }
        case 1: {  // an empty line keeps its font
          doc.AddDef("");
          Font f = doc.textDefFont;
          want.push_back({{{"", f}}});
          break;
        }
        case 2: {  // an empty open append gives way to the text that follows
          doc.AddText("", fonts[4], false, false);
          doc.AddErr("csak ez: " + std::to_string(i), true);
          want.push_back({{{"csak ez: " + std::to_string(i), doc.textErrFont}}});
          break;
        }
        default: {  // a bold line, then an open one that a run in another font ends
          const std::string name =
              "   FileName: m" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".dat";
          const std::string size = "   Uncompressed size: " + std::to_string(i * 7) + " byte";
          doc.AddDef(name, true);
          const Font bold = doc.textDefFont;
          doc.AddDef(size, false, false);
          doc.AddInf(" kész");
          want.push_back({{{name, bold}}});
          want.push_back({{{size, doc.textDefFont}, {" kész", doc.textInfFont}}});
          break;
        }
      }
      if (i == 5000) {
        doc.AddErr(std::string(3 * ParagraphStore::kChunkBytes, 'x'));
        want.push_back({{{std::string(3 * ParagraphStore::kChunkBytes, 'x'), doc.textErrFont}}});
      }
    }
  }

  void ExpectAllInOrder(const LogDocument& d) {
    const auto list = d.Paragraphs();
    ASSERT_EQ(list.size(), want.size());
    std::size_t i = 0;
    for (const Paragraph& p : list) ExpectSame(p, want[i], i), ++i;
  }

  LogDocument doc;
  std::vector<Paragraph> want;
};

TEST_F(LogChunksTest, ReadsBackEveryParagraphInOrderAndOutOfIt) {
  ExpectAllInOrder(doc);
  // Backwards and by jumps across the chunks, as a window scrolls.
  const auto list = doc.Paragraphs();
  for (std::size_t i = want.size(); i-- > 0;) ExpectSame(list[i], want[i], i);
  for (std::size_t i = 0; i < want.size(); i += 997) ExpectSame(list.at(i), want[i], i);
  ExpectSame(list.back(), want.back(), want.size() - 1);
  EXPECT_THROW(list.at(want.size()), std::out_of_range);
}

TEST_F(LogChunksTest, RtfAndPlainTextAreThoseOfTheParagraphs) {
  EXPECT_EQ(doc.ToRtf(), RtfOf(want));
  std::string plain;
  for (const Paragraph& p : want) plain += p.Text() + "\n";
  EXPECT_EQ(doc.ToPlainText(), plain);
}

// The chunks are written as RTF a few at a time on the usable cores: with one, two or three
// cores (windows of two chunks a core, fewer than the log's chunks) the text is the same.
TEST_F(LogChunksTest, RtfIsTheSameWhateverTheCoresWritingIt) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const std::string expected = RtfOf(want);
  for (int cores = 1; cores <= 3 && cores <= CPU_COUNT(&all); ++cores) {
    SCOPED_TRACE(cores);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
      if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    const std::string rtf = doc.ToRtf();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(rtf, expected);
  }
}

// The font of an empty append that gave way to text is in no table until a run uses it.
TEST_F(LogChunksTest, FontTableListsOnlyFontsRunsUse) {
  const std::string rtf = doc.ToRtf();
  EXPECT_EQ(rtf.find("Times New Roman"), RtfOf(want).find("Times New Roman"));
  LogDocument small;
  small.AddText("", Font{"Unused Face", 10}, false, false);
  small.AddDef("text");
  EXPECT_EQ(small.ToRtf().find("Unused Face"), std::string::npos);
}

TEST_F(LogChunksTest, ACopyReadsTheSameAndAppendsAlone) {
  const auto before = doc.Paragraphs().size();
  LogDocument copy = doc;
  copy.AddInf("csak a másolatban");
  ExpectAllInOrder(doc);
  EXPECT_EQ(doc.Paragraphs().size(), before);
  ASSERT_EQ(copy.Paragraphs().size(), before + 1);
  EXPECT_EQ(copy.Paragraphs().back().Text(), "csak a másolatban");
  LogDocument moved = std::move(copy);
  EXPECT_EQ(moved.ToRtf(), [&] {
    auto all = want;
    all.push_back({{{"csak a másolatban", moved.textInfFont}}});
    return RtfOf(all);
  }());
}

TEST_F(LogChunksTest, ClearForgetsEverythingAndTheDocumentFillsAgain) {
  doc.Clear();
  EXPECT_TRUE(doc.Empty());
  EXPECT_EQ(doc.Paragraphs().size(), 0u);
  EXPECT_EQ(doc.ToPlainText(), "");
  for (int i = 0; i < 5000; ++i) doc.AddInf("új sor " + std::to_string(i));
  ASSERT_EQ(doc.Paragraphs().size(), 5000u);
  EXPECT_EQ(doc.Paragraphs()[0].Text(), "új sor 0");
  EXPECT_EQ(doc.Paragraphs()[4999].Text(), "új sor 4999");
}

// The window's view and the saving may read the same document at once.
TEST_F(LogChunksTest, ReadersOnSeveralThreadsSeeTheSameParagraphs) {
  std::vector<std::vector<std::string>> seen(3);
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    readers.emplace_back([&, t] {
      const auto list = doc.Paragraphs();
      // Each from another place, so that they want different chunks at the same time.
      for (std::size_t k = 0; k < list.size(); ++k)
        seen[t].push_back(list[(k + t * list.size() / 3) % list.size()].Text());
    });
  }
  for (auto& r : readers) r.join();
  for (std::size_t t = 0; t < seen.size(); ++t)
    for (std::size_t k = 0; k < want.size(); k += 101)
      EXPECT_EQ(seen[t][k], want[(k + t * want.size() / 3) % want.size()].Text());
}

}  // namespace
}  // namespace plq
