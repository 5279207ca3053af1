// The log screen: what an append shows, open paragraphs, the page texts, attaching.
#include "gui/vz_screen.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextList>
#include <QTimer>

#include "support/temp_dir.h"

namespace plq {
namespace {

// The format of the first character of a block.
QTextCharFormat FirstCharFormat(const QTextBlock& block) {
  // An empty block has no fragment to ask, so this serves only blocks that hold text.
  return block.begin().fragment().charFormat();
}

class ScreenTest : public ::testing::Test {
 protected:
  // The window is kept low so that a long log overflows it and the scroll bar gets a range. Tests
  // that need another style apply it over this one.
  ScreenTest() {
    screen.resize(486, 200);
    screen.ApplyStyle(ScreenStyle::Log);
    screen.show();
  }
  QTextBlock Block(int n) { return screen.document()->findBlockByNumber(n); }
  TvzScreen screen;
};

// Four appends give four blocks, not five: the first one fills the empty block that a new
// QTextDocument already has.
TEST_F(ScreenTest, EachAppendAddsOneFormattedBlock) {
  screen.AddHead("Frissítés");
  screen.AddErr("Hiba! Sikertelen letöltés!", true);
  screen.AddErr("részlet");
  screen.AddInf("");
  ASSERT_EQ(screen.document()->blockCount(), 4);
  EXPECT_EQ(Block(0).text(), QString::fromUtf8("Frissítés"));
  QTextCharFormat head = FirstCharFormat(Block(0));
  EXPECT_EQ(head.fontFamilies().toStringList().value(0), "Tahoma");
  EXPECT_EQ(head.property(QTextFormat::FontPixelSize).toInt(), 19);
  EXPECT_EQ(head.fontWeight(), QFont::Bold);
  EXPECT_EQ(head.foreground().color(), QColor(0, 0, 128));
  QTextCharFormat boldErr = FirstCharFormat(Block(1));
  QTextCharFormat err = FirstCharFormat(Block(2));
  EXPECT_EQ(boldErr.fontWeight(), QFont::Bold);
  EXPECT_EQ(err.fontWeight(), QFont::Normal);
  EXPECT_EQ(err.foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(err.property(QTextFormat::FontPixelSize).toInt(), 13);
  EXPECT_TRUE(Block(3).text().isEmpty());
  // The empty paragraph has no characters to carry a format, so its font is read from the block
  // itself.
  EXPECT_EQ(Block(3).charFormat().property(QTextFormat::FontPixelSize).toInt(), 13);
}

TEST_F(ScreenTest, DefaultFontsOfThePageScreens) {
  screen.ApplyStyle(ScreenStyle::Page);
  screen.AddDef("szöveg");
  QTextCharFormat f = FirstCharFormat(Block(0));
  EXPECT_EQ(f.fontFamilies().toStringList().value(0), "Courier New");
  EXPECT_EQ(f.property(QTextFormat::FontPixelSize).toInt(), 11);
  EXPECT_EQ(screen.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// The last argument false leaves the paragraph open, so "a ", "b" and "c" gather in block 1 even
// though their kinds and weights differ. "c" closes it by default, and "next" starts block 2.
TEST_F(ScreenTest, AppendsToAnOpenParagraphStayInOneBlock) {
  screen.AddInf("Letöltés: ", false /*bold*/);
  screen.Document().AddInf("a ", false, false);
  screen.Document().AddErr("b", true, false);
  screen.Document().AddDef("c");
  screen.AddDef("next");
  ASSERT_EQ(screen.document()->blockCount(), 3);
  EXPECT_EQ(Block(1).text(), "a bc");
  EXPECT_EQ(Block(2).text(), "next");
}

// The second append shows that the list ends with its paragraph and does not spread to the plain
// text after it.
TEST_F(ScreenTest, BulletParagraphsAreListItems) {
  screen.Document().AddText("pont", screen.Document().textDefFont, true, true);
  screen.AddDef("sima");
  ASSERT_NE(Block(0).textList(), nullptr);
  EXPECT_EQ(Block(0).textList()->format().style(), QTextListFormat::ListDisc);
  EXPECT_EQ(Block(1).textList(), nullptr);
}

TEST_F(ScreenTest, LineBreaksStayInsideTheParagraph) {
  // The report file's line (64156) holds "\r\n": one paragraph, one break, no empty line.
  for (const char* text : {"egy\nkettő", "egy\r\nkettő", "egy\rkettő"}) {
    // Starts each spelling of the line break from an empty screen, so the block count of 1 holds
    // for every round.
    screen.Clear();
    screen.AddInf(text);
    EXPECT_EQ(screen.document()->blockCount(), 1) << text;
    // U+2028 is Qt's line separator inside a block. All three spellings must end as exactly one of
    // them, so "\r\n" may not count twice.
    EXPECT_EQ(Block(0).text(), QString::fromUtf8("egy\u2028kettő")) << text;
    // What the user sees: two lines of text, not three.
    screen.document()->documentLayout()->blockBoundingRect(Block(0));  // lays it out
    EXPECT_EQ(Block(0).layout()->lineCount(), 2) << text;
  }
}

// The links of a block: (text, address) of each anchor fragment.
std::vector<std::pair<QString, QString>> Links(const QTextBlock& block) {
  std::vector<std::pair<QString, QString>> links;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    // Qt splits a block into fragments where the character format changes, so an address in one
    // uniform format comes out as a single pair.
    QTextCharFormat f = it.fragment().charFormat();
    if (f.isAnchor()) links.emplace_back(it.fragment().text(), f.anchorHref());
  }
  return links;
}

TEST_F(ScreenTest, AddressesBecomeLinks) {
  screen.AddErr("Sikertelen: http://plq.example/update.ini.");
  screen.AddDef("E-mail: support@q-dox.example (minta), web: www.q-dox.example");
  screen.AddDef("C:\\kalvora\\prog.exe 16.1.0.1");
  using Links_ = std::vector<std::pair<QString, QString>>;
  // The full stop that ends the sentence stays out of the link but remains in the shown text, as
  // the last check of this test confirms.
  EXPECT_EQ(Links(Block(0)),
            (Links_{{"http://plq.example/update.ini", "http://plq.example/update.ini"}}));
  EXPECT_EQ(Links(Block(1)), (Links_{{"support@q-dox.example", "mailto:support@q-dox.example"},
                                     {"www.q-dox.example", "http://www.q-dox.example"}}));
  // A Windows path and a dotted version number resemble addresses but must stay plain text.
  EXPECT_TRUE(Links(Block(2)).empty());
  EXPECT_EQ(Block(0).text(), "Sikertelen: http://plq.example/update.ini.");
}

TEST_F(ScreenTest, ScrollsToTheLastLineAndLetsEventsRun) {
  bool timerRan = false;
  // A zero timer fires only when events are processed. The test runs no event loop of its own, so
  // only the appends can let it run.
  QTimer::singleShot(0, [&] { timerRan = true; });
  for (int i = 0; i < 300; ++i) screen.AddInf("sor " + std::to_string(i));
  EXPECT_TRUE(timerRan);  // an append processed pending events
  QScrollBar* bar = screen.verticalScrollBar();
  // Without this check the next one would prove nothing: in a log that fits the window, value and
  // maximum are both 0.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(screen.document()->blockCount(), 300);
}

TEST_F(ScreenTest, ClearEmptiesScreenDocumentAndName) {
  test::TempDir dir;
  screen.AddInf("x");
  ASSERT_TRUE(screen.SaveLog(dir / "log.rtf"));
  screen.Clear();
  EXPECT_TRUE(screen.document()->toPlainText().isEmpty());
  EXPECT_TRUE(screen.Document().Empty());
  EXPECT_TRUE(screen.Document().logFileName.empty());
  screen.AddInf("y");
  // The append after Clear reuses the one empty block left in the document, so the count is 1 and
  // no blank line comes first.
  EXPECT_EQ(screen.document()->blockCount(), 1);
}

TEST_F(ScreenTest, ShowsThePageTexts) {
  const std::string rtf = test::ReadFile(test::SourceDir() / "resources/rtf/info_211.rtf");
  screen.AddInf("earlier");
  // Loading replaces the content: the line added before it must be gone afterwards.
  screen.LoadRtf(rtf);
  EXPECT_EQ(Block(0).text(), "FIGYELEM !");
  // The alignment flags can hold a vertical part too, so only the horizontal bits are compared.
  EXPECT_EQ(Block(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(FirstCharFormat(Block(0)).fontWeight(), QFont::Bold);
  EXPECT_TRUE(screen.document()->toPlainText().contains(QString::fromUtf8("győződjön meg")));
  EXPECT_FALSE(screen.document()->toPlainText().contains("earlier"));
  // Screen and log document must stay in step, one block for each paragraph, after a load as well
  // as after appends.
  EXPECT_EQ(static_cast<int>(screen.Document().Paragraphs().size()),
            screen.document()->blockCount());
}

// A failed load must throw before it touches the content. The type of the exception is left open
// here.
TEST_F(ScreenTest, BadRtfKeepsWhatIsShown) {
  screen.AddInf("kept");
  EXPECT_ANY_THROW(screen.LoadRtf("not rtf"));
  EXPECT_EQ(Block(0).text(), "kept");
}

TEST(ScreenAttach, FollowsAnotherDocumentUntilDestroyed) {
  LogDocument doc;
  doc.AddHead("fej");
  {
    TvzScreen screen;
    // Attaching shows what the document already holds; later appends then arrive by themselves.
    screen.Attach(&doc);
    EXPECT_EQ(screen.document()->blockCount(), 1);
    doc.AddInf("sor");
    EXPECT_EQ(screen.document()->blockCount(), 2);
    EXPECT_EQ(screen.document()->findBlockByNumber(1).text(), "sor");
    doc.Clear();  // emptied behind the screen's back
    doc.AddInf("új");
    // The whole text is compared, so leftovers of "fej" or "sor" from before the document was
    // cleared would fail here.
    EXPECT_EQ(screen.document()->toPlainText(), QString::fromUtf8("új"));
  }
  doc.AddInf("after the screen is gone");  // no dangling subscriber
  // The two paragraphs are "új" and the last line; those from before Clear no longer count.
  EXPECT_EQ(doc.Paragraphs().size(), 2u);
}

// A run's log of some thousand unpacked files, most of it stored away in closed chunks,
// shows whole and in its fonts when the window attaches to it.
TEST(ScreenAttach, ShowsALongLogWholeInItsFonts) {
  // Declared before the screen, so the document outlives the screen that follows it.
  LogDocument doc;
  SetRunLogFonts(doc);
  const int files = 6000;
  for (int i = 0; i < files; ++i) {
    doc.AddDef("   FileName: m0001/file" + std::to_string(i) + ".dll", true);
    doc.AddDef("   Uncompressed size: " + std::to_string(i) + " byte");
  }
  doc.AddErr("vége", true);
  TvzScreen screen;
  screen.ApplyStyle(ScreenStyle::Log);
  screen.Attach(&doc);
  // Two paragraphs for each file and the closing error line: 2 * 6000 + 1 = 12001 blocks.
  ASSERT_EQ(screen.document()->blockCount(), 2 * files + 1);
  // Samples the start, the inside and the end of the log. File i has its name in block 2 * i and
  // its size in the next one, so file 1234 is in blocks 2468 and 2469.
  for (int i : {0, 1234, files - 1}) {
    const QTextBlock name = screen.document()->findBlockByNumber(2 * i);
    const QTextBlock size = name.next();
    EXPECT_EQ(name.text().toStdString(), "   FileName: m0001/file" + std::to_string(i) + ".dll");
    EXPECT_EQ(size.text().toStdString(), "   Uncompressed size: " + std::to_string(i) + " byte");
    EXPECT_EQ(FirstCharFormat(name).fontWeight(), QFont::Bold);
    EXPECT_EQ(FirstCharFormat(size).fontWeight(), QFont::Normal);
  }
  const QTextBlock last = screen.document()->lastBlock();
  EXPECT_EQ(last.text(), QString::fromUtf8("vége"));
  EXPECT_EQ(FirstCharFormat(last).foreground().color(), QColor(255, 0, 0));
  screen.Attach(nullptr);
}

}  // namespace
}  // namespace plq
