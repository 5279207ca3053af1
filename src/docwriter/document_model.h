#pragma once
// The document as the builder leaves it and the package writer reads it: a body of
// paragraphs and tables, the pictures they show, the styles' font, page and properties.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "docwriter/doc_font.h"
#include "docwriter/document_builder.h"

namespace plq {

// One piece of a paragraph's content. Text holds no control characters; a caption's number
// is a sequence field whose shown result is `text`.
struct DocRun {
  enum class Kind { Text, LineBreak, Tab, Picture, FigureNumber };
  Kind kind = Kind::Text;
  std::string text;
  std::optional<DocFont> font;  // none: the paragraph style's font
  int picture = -1;             // index into DocumentModel::pictures
  long long widthEmu = 0;       // a picture's shown size
  long long heightEmu = 0;
};

struct DocParagraph {
  BuiltinStyle style = BuiltinStyle::Normal;
  std::optional<double> beforePt;  // none: the style's spacing
  std::optional<double> afterPt;
  bool centred = false;
  std::optional<DocFont> markFont;  // the paragraph mark's, which sets an empty line's height
  std::vector<DocRun> runs;
};

struct DocCell {
  double widthPt = 0;
  DocParagraph paragraph;
};

struct DocTable {
  int rows = 0;
  int cols = 0;
  std::vector<DocCell> cells;  // row by row
  DocCell& At(int row, int col) { return cells[static_cast<std::size_t>(row * cols + col)]; }
  const DocCell& At(int row, int col) const {
    return cells[static_cast<std::size_t>(row * cols + col)];
  }
};

using DocBlock = std::variant<DocParagraph, DocTable>;

struct DocumentModel {
  std::vector<DocBlock> body;
  std::vector<std::string> pictures;  // PNG bytes, one part each
  std::string defaultFont;            // of the normal and caption styles; empty: the reader's
  DocInfo info;
  PageMargins margins;
};

// A4 portrait in points.
inline constexpr double kPageWidthPt = 595.3;
inline constexpr double kPageHeightPt = 841.9;
// The left and right padding of table cells, in points.
inline constexpr double kCellSidePaddingPt = 5.4;

}  // namespace plq
