// The written document read back by independent readers: python-docx for its structure,
// fonts, tables and properties, LibreOffice for its text as a word processor shows it.
#include "docwriter/document_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "png_fixture.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using test::MakePng;
using test::TempDir;

// The raw status from std::system; 0 means that the command ran and exited with 0.
int Shell(const std::string& command) {
  return std::system(command.c_str());
}

// Keeps blanks and shell characters in one argument. The text must hold no single quote, which
// would end the quoting early.
std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

// The output of a command; fails the test when it does not end well.
std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) {
    // A non-fatal failure, because the fatal assertions of GoogleTest work only in functions that
    // return void. The caller goes on with an empty text.
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  // Released first, so the deleter does not close the pipe a second time. pclose waits for the
  // command and returns its status, which the deleter would discard.
  int status = pclose(pipe.release());
  EXPECT_EQ(status, 0) << command;
  return out;
}

// Splits at line feeds and strips trailing blanks and carriage returns from the lines they end: "a
// \r\nb" gives "a" and "b". Empty lines are kept. Text after the last line feed is added as it is,
// and a final line feed adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// What python-docx reads from the file (tests/docwriter/read_docx.py describes the lines).
std::vector<std::string> ReadBack(const std::string& docx) {
  const std::string script = (test::SourceDir() / "tests/docwriter/read_docx.py").string();
  return Lines(Output("/usr/bin/python3 " + Quoted(script) + " " + Quoted(docx)));
}

// Compares whole lines, so one differing field is enough for a fact not to be found.
bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The values after the name are size in points, colour as 0xRRGGBB, bold, italic and underline.
// The colour of kDescription has no entry in the table behind ColorIndexOf, which makes it read
// back as "auto" in kSampleFacts.
const DocFont kDefault{"Liberation Sans", 8, 0x000000, false, false, false};
const DocFont kTitle{"Liberation Serif", 16, 0x000080, true, false, false};
const DocFont kDescription{"Liberation Sans", 10, 0x123456, false, true, true};
const DocFont kMenuTitle{"Liberation Sans", 12, 0xFF0000, true, false, false};
const DocFont kHint{"Liberation Sans", 8, 0x008080, false, false, false};
const DocFont kNotes{"Liberation Mono", 9, 0x008000, false, false, false};

DocFont MenuFont(int level) {
  // Two points smaller per level, bold at the top and italic from level 2: level 0 is 12 bold,
  // level 1 is 10 plain, level 3 is 6 italic.
  DocFont f{"Liberation Sans", 12.0 - 2 * level, 0x000000, level == 0, level >= 2, false};
  return f;
}

// A document shaped as the description of a window: heading, description, the window's
// picture with its caption, a page's picture, a menu table, a button table and notes.
void BuildSample(DocumentBuilder& b) {
  // The order of the calls fixes the paragraph and table numbers that kSampleFacts expects. The
  // document starts with an empty paragraph 0, so the heading is paragraph 1; a paragraph inserted
  // here shifts the numbers of those after it.
  b.SetPageSetup();
  b.SetDefaultFont("Liberation Sans");
  b.SetProperties({"Frissítés ablak", "Tárgy <és> & jelek", "Kovács Éva", "Nagy Péter",
                   "frissítés, ablak", "Első sor\nmásodik sor"});
  b.MoveToEnd();
  b.SelectionFont(kDefault);
  b.AddParagraph("&Frissítés", kTitle, 6, 3, BuiltinStyle::Heading1);
  b.AddParagraph("Leírás:", kDescription, 6, 6);
  b.AddParagraph("", kDefault, 6, 6);

  b.NewParagraph();
  b.SelectionFont(kDefault);
  b.Centre();
  // At 96 pixels to the inch, 800 x 600 pixels are 600 x 450 points. The text is 595.3 - 108 =
  // 487.3 points wide, so the picture shrinks to that width and its height to 450 x 487.3 / 600 =
  // 365.48.
  b.InsertPicture({MakePng(800, 600, 0x3366CC)});
  b.SelectionFont(kDefault);
  b.AddFigureCaption("&Frissítés");

  // Paragraph 6 stays empty and carries just the spacing; the second NewParagraph starts paragraph
  // 7 for the picture.
  b.NewParagraph();
  b.SetSpacing(12, 3);
  b.NewParagraph();
  b.Centre();
  // 300 x 225 points, which fits the text width and is therefore kept.
  b.InsertPicture({MakePng(400, 300, 0x66CC33)});
  b.AddFigureCaption("Első lap");

  b.SetTableGridlines(false);
  b.AddParagraph("Menütérkép:", kMenuTitle, 12, 3);
  b.AddTable(3, 2);
  const double first = 100;
  const char* rows[3][2] = {
      {"&Fájl", "Állományok"}, {"* Megnyitás", "Megnyit egy állományt"}, {"*** Mélyen", ""}};
  // The level equals the number of stars before the row's text. Level 2 is left out, so the
  // smallest font is tested through level 3.
  const int levels[3] = {0, 1, 3};
  for (int r = 0; r < 3; ++r) {
    b.SetCellWidth(r, 0, first);
    // The second column takes what the first leaves: 487.3 - 100 = 387.3 points.
    b.SetCellWidth(r, 1, b.TableWidth() - first);
    b.CellText(r, 0, rows[r][0], MenuFont(levels[r]));
    // The last row's hint is empty; such a cell has no run, so its font fields read back as "-".
    b.CellText(r, 1, rows[r][1], kHint);
  }
  // Leaves the table for the paragraph behind it, number 10 in kSampleFacts. The text in the cells
  // takes no paragraph numbers.
  b.MoveToEnd();

  b.AddParagraph("Nyomógombok:", kMenuTitle, 12, 3);
  b.AddTable(1, 3);
  b.SetCellWidth(0, 0, 48);
  b.SetCellWidth(0, 1, 80);
  // 48 + 80 = 128 points are taken, so 487.3 - 128 = 359.3 remain for the hint.
  b.SetCellWidth(0, 2, b.TableWidth() - 128);
  // 24 pixels are 18 points, which fits the 48-point column without shrinking.
  b.CellPicture(0, 0, {MakePng(24, 24, 0xCC3333)});
  b.CellText(0, 1, "&Ok", kDefault);
  b.CellText(0, 2, "Rövid leírás", kHint);
  b.MoveToEnd();

  b.AddParagraph("Megjegyzések:", kMenuTitle, 12, 3);
  b.NewParagraph();
  b.SetSpacing(6, 3);
  b.SelectionFont(kNotes);
  // TypeText keeps the ampersand that AddParagraph would drop. The line feeds become breaks inside
  // paragraph 14, not new paragraphs, and the second line is read back as run 2.
  b.TypeText("egy\nkettő & más\nhárom");
}

// The sample written once and read back by both readers.
// A document written once per suite and read back by python-docx; LibreOffice converts it on
// demand. HOME gives LibreOffice a profile of its own, so parallel runs do not collide.
struct WrittenDocument {
  // Has to stay declared before file, which is built from it; members are initialised in the order
  // of their declaration.
  TempDir dir;
  std::string file;
  std::vector<std::string> lines;

  // Saves and reads back at once, so the tests compare against lines and need no builder. The
  // build function must leave the document in a state that can be saved.
  WrittenDocument(const std::string& name, const std::function<void(DocumentBuilder&)>& build)
      : file(dir / name) {
    DocumentBuilder b;
    build(b);
    b.SaveAs(file);
    lines = ReadBack(file);
  }

  // LibreOffice names its output after the input file, so minta.docx becomes minta.txt in the same
  // folder. The extension passed in must be the one the filter produces. A failed conversion is
  // recorded without ending the test, and the path is returned all the same.
  std::string Convert(const std::string& filter, const std::string& ext) const {
    const std::string folder = dir.path().string();
    EXPECT_EQ(
        Shell("HOME=" + Quoted(folder) + " soffice --headless --convert-to " + Quoted(filter) +
              " --outdir " + Quoted(folder) + " " + Quoted(file) + " >/dev/null 2>&1"),
        0);
    return std::filesystem::path(file).replace_extension(ext).string();
  }

  // The whole reading is printed on failure, since a missing line often shows up there with one
  // field changed.
  void ExpectLine(const std::string& line) const {
    EXPECT_TRUE(Holds(lines, line)) << line << "\nread:\n" << Dump(lines);
  }
};

class SampleDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tests of the suite share this document and just read it; Convert puts its output beside
    // it without changing it.
    doc_ = std::make_unique<WrittenDocument>("minta.docx", BuildSample);
    // To look at the sample: PLQ_KEEP_SAMPLE=/path/minta.docx
    if (const char* keep = std::getenv("PLQ_KEEP_SAMPLE"))
      std::filesystem::copy_file(doc_->file, keep,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() { doc_.reset(); }
  static std::unique_ptr<WrittenDocument> doc_;
};

std::unique_ptr<WrittenDocument> SampleDocument::doc_;

// One line that python-docx must read from the sample, as tests/docwriter/read_docx.py prints it.
struct Fact {
  // Names the fact in a failure message and takes no part in the comparison.
  const char* name;
  const char* line;
};

// The first number of a line is the paragraph's or table's place in the document, counted from 0;
// runs, rows and columns follow in the same way. A paragraph made without spacing of its own, such
// as the one of the first picture, has "-" in both spacing fields. Paragraphs 11 to 13 have no
// entry here.
const Fact kSampleFacts[] = {
    // Paragraphs: style, alignment (1 centred), spacing before/after, text without "&".
    {"EmptyFirstParagraph", "p|0|Normal|-|-|-|"},
    {"HeadingParagraph", "p|1|Heading 1|-|6|3|Frissítés"},
    {"DescriptionParagraph", "p|2|Normal|-|6|6|Leírás:"},
    {"EmptyDescriptionLine", "p|3|Normal|-|6|6|"},
    {"PictureParagraphCentred", "p|4|Normal|1|-|-|"},
    {"FirstCaption", "p|5|Caption|1|-|-|ábra 1 Frissítés"},
    {"PageSpacingParagraph", "p|6|Normal|-|12|3|"},
    {"SecondCaption", "p|8|Caption|1|-|-|ábra 2 Első lap"},
    {"MenuHeading", "p|9|Normal|-|12|3|Menütérkép:"},
    {"ParagraphAfterTable", "p|10|Normal|-|-|-|"},
    {"NotesLines", "p|14|Normal|-|6|3|egy\\nkettő & más\\nhárom"},
    // Runs: font, size, bold, italic, underline, colour.
    {"HeadingFont", "r|1|0|Liberation Serif|16|true|false|false|000080|Frissítés"},
    {"ColourOutsideTableIsAutomatic", "r|2|0|Liberation Sans|10|false|true|true|auto|Leírás:"},
    {"RedBoldTitle", "r|9|0|Liberation Sans|12|true|false|false|FF0000|Menütérkép:"},
    {"NotesFont", "r|14|2|Liberation Mono|9|false|false|false|008000|kettő & más"},
    // Pictures at 96 pixels to the inch, narrowed to the text width (595.3 - 2 x 54).
    {"WidePictureFitsTheText", "pic|4|487.3|365.48"},
    {"PictureAtItsPixels", "pic|7|300|225"},
    {"CellPictureAtItsPixels", "cpic|1|0|0|18|18"},
    // Tables: rows and columns; cells with width, text and the first run's font.
    {"MenuTableShape", "t|0|3|2"},
    {"MenuLevel0", "c|0|0|0|100|Fájl|Liberation Sans|12|true|false|000000"},
    {"MenuHintColumnTakesTheRest", "c|0|0|1|387.3|Állományok|Liberation Sans|8|false|false|008080"},
    {"MenuLevel1", "c|0|1|0|100|* Megnyitás|Liberation Sans|10|false|false|000000"},
    {"MenuLevel3", "c|0|2|0|100|*** Mélyen|Liberation Sans|6|false|true|000000"},
    {"EmptyHintCell", "c|0|2|1|387.3||-|-|-|-|-"},
    {"ButtonTableShape", "t|1|1|3"},
    {"ButtonCaption", "c|1|0|1|80|Ok|Liberation Sans|8|false|false|000000"},
    {"ButtonHint", "c|1|0|2|359.3|Rövid leírás|Liberation Sans|8|false|false|008080"},
    // Properties and page.
    {"CoreProperties",
     "cp|Frissítés ablak|Tárgy <és> & jelek|Kovács Éva|frissítés, ablak|Első sor\\nmásodik sor"},
    {"Manager", "app|Nagy Péter"},
    {"A4PortraitWithMargins", "page|595.3|841.9|54|54|72|72"},
};

// One test over the whole table: CTest runs each test in a process of its own, and each would
// write and read the document again.
TEST_F(SampleDocument, PythonDocxReadsItBack) {
  for (const Fact& fact : kSampleFacts) {
    // ExpectLine does not end the test, so one run reports all the facts that fail, and the trace
    // tells which they are.
    SCOPED_TRACE(fact.name);
    doc_->ExpectLine(fact.line);
  }
}

TEST_F(SampleDocument, LibreOfficeShowsTheTextInOrder) {
  const std::string txt = doc_->Convert("txt:Text (encoded):UTF8", "txt");
  std::vector<std::string> lines = Lines(test::ReadFile(txt));
  const std::vector<std::string> expected = {"Frissítés",
                                             "Leírás:",
                                             "ábra 1 Frissítés",
                                             "ábra 2 Első lap",
                                             "Menütérkép:",
                                             "Fájl",
                                             "Állományok",
                                             "* Megnyitás",
                                             "*** Mélyen",
                                             "Nyomógombok:",
                                             "Ok",
                                             "Rövid leírás",
                                             "Megjegyzések:",
                                             "egy",
                                             "kettő & más",
                                             "három"};
  // Each search starts where the last one matched, which checks the order as well as the presence
  // of the texts. Lines in between are skipped. The matched line itself is looked at again, which
  // is harmless as long as no two neighbours in the list are equal.
  auto at = lines.begin();
  for (const std::string& line : expected) {
    // Taken by value, so removing the mark does not alter the line that was read.
    at = std::find_if(at, lines.end(), [&](std::string l) {
      if (l.rfind("\xEF\xBB\xBF", 0) == 0) l.erase(0, 3);  // byte-order mark
      return l == line;
    });
    // Fatal, because after a miss the remaining searches would start at the end and fail as well.
    ASSERT_NE(at, lines.end()) << "\"" << line << "\" missing or out of order in:\n"
                               << test::ReadFile(txt);
  }
}

TEST_F(SampleDocument, LibreOfficeLaysItOutAsPdf) {
  const std::string pdf = doc_->Convert("pdf", "pdf");
  // rfind from position 0 can match only at the very start, where a PDF has its signature. Being
  // fatal, the check keeps pdftotext from running on something else.
  ASSERT_EQ(test::ReadFile(pdf).rfind("%PDF", 0), 0u);
  // The final "-" sends the text to standard output, where Output collects it.
  const std::string text = Output("pdftotext -layout " + Quoted(pdf) + " -");
  for (const char* words : {"ábra 1 Frissítés", "ábra 2 Első lap", "*** Mélyen"})
    EXPECT_NE(text.find(words), std::string::npos) << words << " in:\n" << text;
}

// Index 0 means that the colour is not in the table; a near miss such as 0x000001 must not be
// taken for its neighbour. The last two values have bits above the 24 of a colour: masked with
// 0xFFFFFF both would be 0 and wrongly give the index of black, 1.
TEST(ColorIndexOf, MapsTheTableAndNothingElse) {
  const struct {
    std::uint32_t rgb;
    int index;
  } cases[] = {{0x000000, 1},
               {0x0000FF, 2},
               {0x00FF00, 4},
               {0xFF0000, 6},
               {0xFFFF00, 7},
               {0xFFFFFF, 8},
               {0x000080, 9},
               {0x008080, 10},
               {0x008000, 11},
               {0x800000, 0},
               {0x000001, 0},
               {0xC0C0C0, 0},
               // A system colour of the window toolkit: its low bytes look like black.
               {0x80000000, 0},
               {0xFF000000, 0}};
  for (const auto& c : cases) EXPECT_EQ(ColorIndexOf(c.rgb), c.index) << std::hex << c.rgb;
}

// Texts and fonts that the sample does not reach, each in a paragraph or cell of its own.
struct EdgeCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; what a case
  // needs it makes itself.
  void (*write)(DocumentBuilder&);
  const char* line;  // as read back
};

const DocFont kPlain{"Liberation Sans", 10, 0, false, false, false};

// All cases write into one document in this order, and their lines contain the resulting numbers.
// The paragraph cases take 1 to 12 and the two table cases come last as tables 0 and 1, so a new
// paragraph case belongs between these groups or shifts the numbers after it. The caption case is
// the first caption here, hence its number 1.
const EdgeCase kEdgeCases[] = {
    {"ControlCharactersDropped",
     [](DocumentBuilder& b) {
       b.AddParagraph(
           "a\x01"
           "b\x1f"
           "c",
           kPlain, 0, 0);
     },
     "p|1|Normal|-|0|0|abc"},
    {"InvalidUtf8Replaced", [](DocumentBuilder& b) { b.AddParagraph("x\xC3(y\xFF", kPlain, 0, 0); },
     "p|2|Normal|-|0|0|x\xEF\xBF\xBD(y\xEF\xBF\xBD"},
    {"MarkupCharactersKept",
     [](DocumentBuilder& b) { b.AddParagraph("<b>\"x\"</b> 'y'", kPlain, 0, 0); },
     "p|3|Normal|-|0|0|<b>\"x\"</b> 'y'"},
    {"AmpersandsRemovedFromParagraphs",
     [](DocumentBuilder& b) { b.AddParagraph("&Mentés && kilépés", kPlain, 0, 0); },
     "p|4|Normal|-|0|0|Mentés  kilépés"},
    {"TypedTextKeepsAmpersandsAndBlanks",
     [](DocumentBuilder& b) {
       b.NewParagraph();
       // The pair \r\n becomes a single break and the leading blanks survive. The trailing ones
       // are absent from the expected line because Lines strips them from what the reader prints.
       b.TypeText("  R&D\r\nvége  ");
     },
     "p|5|Normal|-|-|-|  R&D\\nvége"},
    {"SizeBelowOnePointIsOnePoint",
     [](DocumentBuilder& b) {
       b.AddParagraph("apró", {"Liberation Sans", 0, 0, false, true, false}, 0, 0);
     },
     "r|6|0|Liberation Sans|1|false|true|false|000000|apró"},
    {"SizeRoundedToHalfPoints",
     [](DocumentBuilder& b) {
       // 8.3 points are 16.6 half-points, rounded to 17, which is 8.5 points.
       b.AddParagraph("fél", {"Liberation Sans", 8.3, 0xFFFFFF, false, false, true}, 0, 0);
     },
     "r|7|0|Liberation Sans|8.5|false|false|true|FFFFFF|fél"},
    {"SystemColourIsAutomatic",
     [](DocumentBuilder& b) {
       // The high bit marks a value that is no plain colour; its low bytes are not used as one.
       b.AddParagraph("rendszer", {"Liberation Sans", 10, 0x80000005, false, false, false}, 0, 0);
     },
     "r|8|0|Liberation Sans|10|false|false|false|auto|rendszer"},
    {"SpacingOutOfRangeLimited",
     [](DocumentBuilder& b) { b.AddParagraph("térköz", kPlain, -5, 5000); },
     "p|9|Normal|-|0|1584|térköz"},
    {"EmptyCaptionStillNumbered", [](DocumentBuilder& b) { b.AddFigureCaption("&"); },
     "p|10|Caption|1|-|-|ábra 1"},
    {"DeclaredPixelSizeWins",
     [](DocumentBuilder& b) {
       b.NewParagraph();
       // The declared 80 x 60 pixels give 60 x 45 points. The image's own 160 x 120 would give 120
       // x 90.
       b.InsertPicture({MakePng(160, 120, 0x808080), 80, 60});
     },
     "pic|11|60|45"},
    {"TallPictureFitsThePageHeight",
     [](DocumentBuilder& b) {
       b.NewParagraph();
       // 10 x 2000 pixels are 7.5 x 1500 points. The page leaves 841.9 - 144 = 697.9 points of
       // height, and the width shrinks with it to 7.5 x 697.9 / 1500 = 3.49.
       b.InsertPicture({MakePng(10, 2000, 0x808080)});
     },
     "pic|12|3.49|697.9"},
    {"NarrowCellWidenedToHoldALetter",
     [](DocumentBuilder& b) {
       b.AddTable(1, 2);
       // A negative width is not refused but replaced by a small usable one, 16.8 points when read
       // back.
       b.SetCellWidth(0, 0, -40);
       // A cell drops the ampersand as AddParagraph does and keeps the line feed as a break.
       b.CellText(0, 0, "A&B\nC", kPlain);
       b.MoveToEnd();
     },
     "c|0|0|0|16.8|AB\\nC|Liberation Sans|10|false|false|000000"},
    {"CellPictureFitsItsCell",
     [](DocumentBuilder& b) {
       b.AddTable(1, 1);
       // The picture gets 40 of the 50.8 points. Its 200 x 100 pixels, 150 x 75 points, therefore
       // shrink to 40 x 20.
       b.SetCellWidth(0, 0, 50.8);
       b.CellPicture(0, 0, {MakePng(200, 100, 0x808080)});
       b.MoveToEnd();
     },
     "cpic|1|0|0|40|20"},
};

TEST(EdgeDocument, PythonDocxReadsItBack) {
  const WrittenDocument doc("szelek.docx", [](DocumentBuilder& b) {
    // The document is complete before the first line is compared, because it is saved and read
    // back once for all cases.
    for (const EdgeCase& c : kEdgeCases) c.write(b);
  });
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    doc.ExpectLine(c.line);
  }
}

// Wrong calls are refused with a message and leave the document as it was.
TEST(DocumentBuilderErrors, RefusedCallsChangeNothing) {
  // A valid picture. The truncated case cuts it to 20 bytes, which keep the PNG signature and the
  // width but end before the height.
  const std::string png = MakePng(4, 4, 0);
  const struct {
    const char* name;
    void (*call)(DocumentBuilder&, const std::string& png);
    const char* message;
  } cases[] = {
      {"cell before any table",
       [](DocumentBuilder& b, const std::string&) { b.CellText(0, 0, "x", kPlain); },
       "nincs táblázat"},
      {"table without rows", [](DocumentBuilder& b, const std::string&) { b.AddTable(0, 2); },
       "0 x 2"},
      {"table with 64 columns", [](DocumentBuilder& b, const std::string&) { b.AddTable(1, 64); },
       "1 x 64"},
      {"not a PNG",
       [](DocumentBuilder& b, const std::string&) {
         // Longer than the truncated PNG below, but with the signature of another format.
         b.InsertPicture({"GIF89a....................."});
       },
       "nem PNG"},
      {"truncated PNG",
       [](DocumentBuilder& b, const std::string& p) { b.InsertPicture({p.substr(0, 20)}); },
       "nem PNG"},
      {"negative margin",
       [](DocumentBuilder& b, const std::string&) {
         b.SetPageSetup({-1, 54, 72, 72});
       },
       "margó"},
      {"margins wider than the page",
       [](DocumentBuilder& b, const std::string&) {
         // 300 + 300 = 600 points of margin exceed the page width of 595.3.
         b.SetPageSetup({300, 300, 72, 72});
       },
       "nem hagynak helyet"},
  };
  // One builder takes all the refused calls, so whatever one of them left behind would reach the
  // file saved at the end.
  DocumentBuilder b;
  for (const auto& c : cases) {
    try {
      c.call(b, png);
      // Does not throw, so the handler below is not entered and the remaining cases still run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
  // Rows and columns count from 0, so row 2 and column 2 are the first ones outside this table.
  b.AddTable(2, 2);
  EXPECT_THROW(b.CellPicture(2, 0, {png}), Error);
  EXPECT_THROW(b.SetCellWidth(0, 2, 10), Error);

  TempDir dir;
  b.SaveAs(dir / "hibak.docx");
  const std::vector<std::string> lines = ReadBack(dir / "hibak.docx");
  // The 2 x 2 table is number 0, so the refused AddTable calls added none before it. The page line
  // shows the margins of a builder on which no SetPageSetup call succeeded.
  EXPECT_TRUE(Holds(lines, "t|0|2|2")) << Dump(lines);
  EXPECT_TRUE(Holds(lines, "page|595.3|841.9|54|54|72|72")) << Dump(lines);
  EXPECT_FALSE(Holds(lines, "pic")) << Dump(lines);
}

// The files of a folder, by name.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out.push_back(e.path().filename().string());
  // directory_iterator gives no particular order; sorting makes the result comparable with a fixed
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DocumentSave, SavingAgainReplacesTheFile) {
  TempDir dir;
  DocumentBuilder b;
  b.AddParagraph("első", kPlain, 0, 0);
  b.SaveAs(dir / "d.docx");
  // The builder stays usable after a save: the second file holds both paragraphs, the new one as
  // number 2.
  b.AddParagraph("második", kPlain, 0, 0);
  b.SaveAs(dir / "d.docx");
  EXPECT_TRUE(Holds(ReadBack(dir / "d.docx"), "p|2|Normal|-|0|0|második"));
  // The one name also shows that saving left no temporary file in the folder.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"d.docx"});
}

TEST(DocumentSave, AFolderInTheWayIsAnErrorAndStaysAsItWas) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d.docx");
  // A file inside makes the folder non-empty and shows afterwards whether its content was touched.
  test::WriteFile(dir / "d.docx/benne.txt", "marad");
  DocumentBuilder b;
  try {
    b.SaveAs(dir / "d.docx");
    // FAIL returns from the test and throws nothing, so the handler below does not take it for the
    // expected error.
    FAIL() << "saved over a folder";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("d.docx"), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::ReadFile(dir / "d.docx/benne.txt"), "marad");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"d.docx"});
}

TEST(DocumentSave, AFailedSaveLeavesTheOldFileWhole) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "csak olvasható";
  std::filesystem::create_directory(folder);
  DocumentBuilder old;
  old.AddParagraph("régi", kPlain, 0, 0);
  old.SaveAs((folder / "d.docx").string());
  // The bytes are kept for the comparison at the end, which is stricter than reading the text
  // back.
  const std::string before = test::ReadFile(folder / "d.docx");
  // Root writes anywhere, so the save runs as an unprivileged user who may read the folder but
  // not create files in it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // Without write permission on the folder no file can be created, renamed or removed in it, while
  // the existing document stays readable.
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  // The outcome travels in the return value: 0 when SaveAs threw an Error, 1 when it succeeded.
  const int result = test::RunUnprivileged([&] {
    DocumentBuilder b;
    b.AddParagraph("új", kPlain, 0, 0);
    try {
      b.SaveAs((folder / "d.docx").string());
    } catch (const Error&) {
      return 0;
    }
    return 1;
  });
  // Write permission is given back before the comparisons, because removing the folder's content
  // needs it for any user but root.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(result, 0) << "the save did not fail";
  EXPECT_EQ(test::ReadFile(folder / "d.docx"), before);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"d.docx"});
}

}  // namespace
}  // namespace plq
