// The written document read back by independent readers: python-docx for its structure,
// fonts, tables and properties, LibreOffice for its text as a word processor shows it.
#include "docwriter/document_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

// The output of a command; fails the test when it does not end well.
std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  int status = pclose(pipe.release());
  EXPECT_EQ(status, 0) << command;
  return out;
}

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

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

const DocFont kDefault{"Liberation Sans", 8, 0x000000, false, false, false};
const DocFont kTitle{"Liberation Serif", 16, 0x000080, true, false, false};
const DocFont kDescription{"Liberation Sans", 10, 0x123456, false, true, true};
const DocFont kMenuTitle{"Liberation Sans", 12, 0xFF0000, true, false, false};
const DocFont kHint{"Liberation Sans", 8, 0x008080, false, false, false};
const DocFont kNotes{"Liberation Mono", 9, 0x008000, false, false, false};

DocFont MenuFont(int level) {
  DocFont f{"Liberation Sans", 12.0 - 2 * level, 0x000000, level == 0, level >= 2, false};
  return f;
}

// A document shaped as the description of a window: heading, description, the window's
// picture with its caption, a page's picture, a menu table, a button table and notes.
void BuildSample(DocumentBuilder& b) {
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
  b.InsertPicture({MakePng(800, 600, 0x3366CC)});
  b.SelectionFont(kDefault);
  b.AddFigureCaption("&Frissítés");

  b.NewParagraph();
  b.SetSpacing(12, 3);
  b.NewParagraph();
  b.Centre();
  b.InsertPicture({MakePng(400, 300, 0x66CC33)});
  b.AddFigureCaption("Első lap");

  b.SetTableGridlines(false);
  b.AddParagraph("Menütérkép:", kMenuTitle, 12, 3);
  b.AddTable(3, 2);
  const double first = 100;
  const char* rows[3][2] = {
      {"&Fájl", "Állományok"}, {"* Megnyitás", "Megnyit egy állományt"}, {"*** Mélyen", ""}};
  const int levels[3] = {0, 1, 3};
  for (int r = 0; r < 3; ++r) {
    b.SetCellWidth(r, 0, first);
    b.SetCellWidth(r, 1, b.TableWidth() - first);
    b.CellText(r, 0, rows[r][0], MenuFont(levels[r]));
    b.CellText(r, 1, rows[r][1], kHint);
  }
  b.MoveToEnd();

  b.AddParagraph("Nyomógombok:", kMenuTitle, 12, 3);
  b.AddTable(1, 3);
  b.SetCellWidth(0, 0, 48);
  b.SetCellWidth(0, 1, 80);
  b.SetCellWidth(0, 2, b.TableWidth() - 128);
  b.CellPicture(0, 0, {MakePng(24, 24, 0xCC3333)});
  b.CellText(0, 1, "&Ok", kDefault);
  b.CellText(0, 2, "Rövid leírás", kHint);
  b.MoveToEnd();

  b.AddParagraph("Megjegyzések:", kMenuTitle, 12, 3);
  b.NewParagraph();
  b.SetSpacing(6, 3);
  b.SelectionFont(kNotes);
  b.TypeText("egy\nkettő & más\nhárom");
}

// The sample written once and read back by both readers.
class SampleDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    DocumentBuilder b;
    BuildSample(b);
    b.SaveAs(File("minta.docx"));
    lines_ = new std::vector<std::string>(ReadBack(File("minta.docx")));
  }
  static void TearDownTestSuite() {
    delete lines_;
    delete dir_;
  }
  static std::string File(const std::string& name) { return *dir_ / name; }

  // The document converted by LibreOffice; HOME gives it a profile of its own.
  static std::string Convert(const std::string& filter, const std::string& ext) {
    const std::string folder = dir_->path().string();
    EXPECT_EQ(Shell("HOME=" + Quoted(folder) + " soffice --headless --convert-to " +
                    Quoted(filter) + " --outdir " + Quoted(folder) + " " +
                    Quoted(File("minta.docx")) + " >/dev/null 2>&1"),
              0);
    return File("minta." + ext);
  }

  static TempDir* dir_;
  static std::vector<std::string>* lines_;
};

TempDir* SampleDocument::dir_ = nullptr;
std::vector<std::string>* SampleDocument::lines_ = nullptr;

TEST_F(SampleDocument, Dump) {
  std::printf("%s", Dump(*lines_).c_str());
}

}  // namespace
}  // namespace plq
