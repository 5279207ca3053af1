// Speed of writing the document of a window as the window report builds it: a heading, ten
// 800 x 600 pictures with captions and label texts, a menu table of 60 rows, a button table of
// 30 rows with their pictures, and notes, saved to a .docx in $TMPDIR. The goal is well under
// a second per document. Argument 0: flat pictures (as most windows are); 1: pictures of
// noise that do not compress (the worst case of their size).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "docwriter/document_builder.h"
#include "png_fixture.h"

namespace fs = std::filesystem;

namespace {

const plq::DocFont kText{"Liberation Sans", 8, 0, false, false, false};
const plq::DocFont kTitle{"Liberation Sans", 12, 0xFF0000, true, false, false};

void WriteWindowDocument(const std::vector<std::string>& pages, const std::string& button,
                         const std::string& path) {
  plq::DocumentBuilder b;
  b.SetPageSetup();
  b.SetDefaultFont("Liberation Sans");
  b.SetProperties({"Ablak", "Tárgy", "Szerző", "Felelős", "kulcs", "megjegyzés"});
  b.MoveToEnd();
  b.AddParagraph("Frissítés", {"Liberation Sans", 16, 0, true, false, false}, 6, 3,
                 plq::BuiltinStyle::Heading1);
  b.AddParagraph("Leírás:", kText, 6, 6);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    b.NewParagraph();
    b.SetSpacing(12, 3);
    b.NewParagraph();
    b.Centre();
    b.InsertPicture({pages[i]});
    b.AddFigureCaption("Lap " + std::to_string(i + 1));
    for (int label = 0; label < 8; ++label)
      b.AddParagraph("Címke " + std::to_string(label) + ":", kText, 3, 3);
  }
  b.AddParagraph("Menütérkép:", kTitle, 12, 3);
  b.AddTable(60, 2);
  for (int r = 0; r < 60; ++r) {
    b.SetCellWidth(r, 0, 150);
    b.SetCellWidth(r, 1, b.TableWidth() - 150);
    b.CellText(r, 0, std::string(static_cast<std::size_t>(r % 3), '*') + " &Menüpont", kText);
    b.CellText(r, 1, "A menüpont hosszú leírása", kText);
  }
  b.MoveToEnd();
  b.AddParagraph("Eszközsor:", kTitle, 12, 3);
  b.AddTable(30, 3);
  for (int r = 0; r < 30; ++r) {
    b.SetCellWidth(r, 0, 48);
    b.SetCellWidth(r, 1, 24);
    b.SetCellWidth(r, 2, b.TableWidth() - 72);
    b.CellPicture(r, 0, {button});
    b.CellText(r, 2, "A gomb leírása", kText);
  }
  b.MoveToEnd();
  b.AddParagraph("Megjegyzések:", kTitle, 12, 3);
  b.NewParagraph();
  b.SelectionFont(kText);
  b.TypeText("egy\nkettő\nhárom");
  b.SaveAs(path);
}

void BM_WindowDocument(benchmark::State& state) {
  const bool noisy = state.range(0) != 0;
  std::vector<std::string> pages;
  for (std::uint32_t i = 0; i < 10; ++i)
    pages.push_back(plq::test::MakePng(800, 600, 0x3366CC + i * 0x101010, noisy ? i + 1 : 0));
  const std::string button = plq::test::MakePng(24, 24, 0xCC3333);
  std::string folder = (fs::temp_directory_path() / "plqbench-XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  const std::string path = folder + "/ablak.docx";
  for (auto _ : state) WriteWindowDocument(pages, button, path);
  state.counters["MiB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
  fs::remove_all(folder);
}
BENCHMARK(BM_WindowDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
