/*
 * Collects a document in memory and hands the finished model to the package writer in SaveAs. Text
 * goes into the paragraph at the end of the body, in the selection's font, which NewParagraph
 * clears; spacing, font and centring are therefore set after the paragraph is opened. The body
 * always ends in a paragraph: the constructor adds the first, and AddTable puts one behind its
 * table. Cell calls reach only the table added last.
 */
#include "docwriter/document_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "docwriter/document_model.h"
#include "docwriter/docx_package.h"
#include "docwriter/texts.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/format_text.h"

namespace plq {

namespace {

constexpr long long kEmuPerPixel = 9525;  // 96 pixels to the inch
constexpr long long kEmuPerPoint = 12700;
constexpr int kMaxColumns = 63;  // what word processors accept
// The narrowest cell: its side padding and room for a letter.
constexpr double kMinCellWidthPt = 2 * kCellSidePaddingPt + 6;

// Text as XML can carry it: invalid UTF-8 becomes U+FFFD, control characters other than tab,
// line feed and carriage return are dropped.
std::string CleanText(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Length 0 marks bytes that cannot start a character: continuation bytes 0x80 to 0xBF, and
    // 0xC0 and 0xC1, which could only begin overlong forms.
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    std::uint32_t cp = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
    bool valid = length > 0 && c <= 0xF4 && i + static_cast<std::size_t>(length) <= n;
    for (int k = 1; valid && k < length; ++k) {
      unsigned char next = s[i + static_cast<std::size_t>(k)];
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    // Well-formed sequences may still be wrong: overlong forms such as E0 80 80, surrogates, and
    // values above U+10FFFF are refused here.
    valid = valid && !(length == 3 && cp < 0x800) && !(length == 4 && cp < 0x10000) &&
            cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a good character behind a broken start survives: C3 41 gives
      // U+FFFD and then "A".
      ++i;
      continue;
    }
    // These two are valid UTF-8 but not allowed in XML, so they are dropped without a replacement.
    if (cp != 0xFFFE && cp != 0xFFFF) out.append(in.substr(i, static_cast<std::size_t>(length)));
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Every ampersand goes, doubled ones too: "A&&B" becomes "AB".
std::string WithoutAmpersands(std::string_view text) {
  std::string out(text);
  out.erase(std::remove(out.begin(), out.end(), '&'), out.end());
  return out;
}

DocFont CleanFont(const DocFont& font) {
  DocFont clean = font;
  clean.name = CleanText(font.name);
  return clean;
}

// Appends the text to the paragraph as runs in `font`: line breaks and tabs become their own
// runs.
void Type(DocParagraph& paragraph, std::string_view raw, const std::optional<DocFont>& font) {
  const std::string text = CleanText(raw);
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    paragraph.runs.push_back({DocRun::Kind::Text, piece, font});
    piece.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n' || c == '\t') {
      flush();
      paragraph.runs.push_back({c == '\t' ? DocRun::Kind::Tab : DocRun::Kind::LineBreak, {}, font});
      // CR LF counts as one break: "a\r\nb" gives a text run, a line break and a text run.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      piece += c;
    }
  }
  flush();
}

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  auto b = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k]));
  };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

}  // namespace

struct DocumentBuilder::Model {
  DocumentModel doc;
  std::optional<DocFont> font;  // the selection's; none: the paragraph style's
  // An index stays good while the body grows, where a pointer might not; -1 until the first
  // AddTable.
  int table = -1;               // index of the table added last in doc.body
  double tableWidth = 0;
  int figures = 0;
  bool gridlines = true;

  // Relies on the body's last element being a paragraph; std::get throws on a table.
  DocParagraph& Current() { return std::get<DocParagraph>(doc.body.back()); }

  double TextWidth() const { return kPageWidthPt - doc.margins.left - doc.margins.right; }

  // Rows and columns count from 0 here, but from 1 in the error message.
  DocCell& Cell(int row, int col) {
    if (table < 0) throw Error(texts::kNoTable);
    DocTable& t = std::get<DocTable>(doc.body[static_cast<std::size_t>(table)]);
    if (row < 0 || row >= t.rows || col < 0 || col >= t.cols)
      throw Error(Fmt(texts::kNoSuchCell, row + 1, col + 1, t.rows, t.cols));
    return t.At(row, col);
  }

  // The picture as a run no wider than `maxWidthPt` nor higher than the page's text; its bytes
  // become a part of their own.
  DocRun PictureRun(const DocPicture& picture, double maxWidthPt) {
    static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
    const std::string& png = picture.png;
    // A PNG opens with 8 signature bytes, a 4 byte chunk length and the type IHDR at 12; width and
    // height follow at 16 and 20, hence the minimum of 24 bytes.
    if (png.size() < 24 || png.compare(0, 8, kSignature) != 0 || png.compare(12, 4, "IHDR") != 0)
      throw Error(texts::kNotPng);
    long long width = picture.widthPx, height = picture.heightPx;
    // If either given dimension is missing, both come from the file, so the proportions stay those
    // of the picture.
    if (width <= 0 || height <= 0) {
      width = BigEndian32(png, 16);
      height = BigEndian32(png, 20);
    }
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
      throw Error(texts::kPngWithoutSize);
    DocRun run{DocRun::Kind::Picture, {}, std::nullopt};
    // Shown at its pixels, or smaller, as a whole, where the room is narrower or lower.
    const double widthPt = static_cast<double>(width) * kEmuPerPixel / kEmuPerPoint;
    const double heightPt = static_cast<double>(height) * kEmuPerPixel / kEmuPerPoint;
    const double textHeight = kPageHeightPt - doc.margins.top - doc.margins.bottom;
    // One factor for both directions keeps the proportions, and 1.0 as a limit prevents enlarging.
    // A picture of 1000 x 500 pixels is 750 x 375 points; with 375 points of room it is halved to
    // 375 x 187.5. The inner max keeps the factor positive when a narrow cell leaves no room.
    const double scale =
        std::min({1.0, std::max(1.0, maxWidthPt) / widthPt, textHeight / heightPt});
    // A very long, thin picture could round to 0 in one direction, so each side keeps at least 1
    // EMU.
    run.widthEmu = std::max(1LL, std::llround(widthPt * scale * kEmuPerPoint));
    run.heightEmu = std::max(1LL, std::llround(heightPt * scale * kEmuPerPoint));
    // Taken before push_back, so it is the index the new picture will have.
    run.picture = static_cast<int>(doc.pictures.size());
    doc.pictures.push_back(png);
    return run;
  }
};

DocumentBuilder::DocumentBuilder() : model_(std::make_unique<Model>()) {
  model_->doc.body.emplace_back(DocParagraph{});
}

DocumentBuilder::~DocumentBuilder() = default;

void DocumentBuilder::SetDefaultFont(const std::string& name) {
  model_->doc.defaultFont = CleanText(name);
}

void DocumentBuilder::SetProperties(const DocInfo& info) {
  model_->doc.info = {CleanText(info.title),   CleanText(info.subject),  CleanText(info.author),
                      CleanText(info.manager), CleanText(info.keywords), CleanText(info.comments)};
}

void DocumentBuilder::SetPageSetup(const PageMargins& margins) {
  for (double m : {margins.left, margins.right, margins.top, margins.bottom})
    if (!std::isfinite(m) || m < 0) throw Error(texts::kBadMargin);
  // More than 72 points, one inch, must remain for text in each direction. The checks run before
  // the assignment, so a refused setup leaves the old margins in place.
  if (margins.left + margins.right >= kPageWidthPt - 72 ||
      margins.top + margins.bottom >= kPageHeightPt - 72)
    throw Error(texts::kNoRoomForText);
  // Tables and pictures take their widths from the margins when they are added; those already in
  // the document are not refitted.
  model_->doc.margins = margins;
}

void DocumentBuilder::MoveToEnd() {
  // Everything is written at the end already; the next text goes after the table added last.
}

void DocumentBuilder::NewParagraph(BuiltinStyle style) {
  DocParagraph paragraph;
  paragraph.style = style;
  model_->doc.body.emplace_back(std::move(paragraph));
  model_->font.reset();
}

void DocumentBuilder::SetSpacing(double beforePt, double afterPt) {
  // Word processors take 0 to 1584 points.
  auto points = [](double pt) { return std::isfinite(pt) ? std::clamp(pt, 0.0, 1584.0) : 0.0; };
  // The lambda turns NaN and infinities into 0, since clamp would let NaN through; finite values
  // are held to the range, so 2000 becomes 1584.
  DocParagraph& p = model_->Current();
  p.beforePt = points(beforePt);
  p.afterPt = points(afterPt);
}

void DocumentBuilder::SelectionFont(const DocFont& font) {
  model_->font = CleanFont(font);
  // Runs typed earlier in this paragraph keep the font they were given.
  model_->Current().markFont = model_->font;
}

void DocumentBuilder::Centre() {
  model_->Current().centred = true;
}

void DocumentBuilder::TypeText(std::string_view text) {
  Type(model_->Current(), text, model_->font);
}

void DocumentBuilder::AddParagraph(std::string_view text, const DocFont& font, double beforePt,
                                   double afterPt, BuiltinStyle style) {
  // Has to come first: it clears the selection's font, and the spacing would otherwise land on the
  // previous paragraph.
  NewParagraph(style);
  SetSpacing(beforePt, afterPt);
  SelectionFont(font);
  TypeText(WithoutAmpersands(text));
}

void DocumentBuilder::AddFigureCaption(std::string_view text) {
  NewParagraph(BuiltinStyle::Caption);
  DocParagraph& p = model_->Current();
  p.runs.push_back({DocRun::Kind::Text, "ábra ", std::nullopt});
  // The counter is raised before use, so the first caption gets number 1. The runs carry no font
  // and follow the Caption style.
  p.runs.push_back({DocRun::Kind::FigureNumber, std::to_string(++model_->figures), std::nullopt});
  Type(p, " " + WithoutAmpersands(text), std::nullopt);
  Centre();
}

void DocumentBuilder::InsertPicture(const DocPicture& picture) {
  // Built before the paragraph is touched, so a refused picture leaves no run behind.
  DocRun run = model_->PictureRun(picture, model_->TextWidth());
  model_->Current().runs.push_back(std::move(run));
}

void DocumentBuilder::AddTable(int rows, int cols) {
  if (rows < 1 || cols < 1 || cols > kMaxColumns)
    throw Error(Fmt(texts::kBadTableSize, kMaxColumns, rows, cols));
  DocTable table;
  table.rows = rows;
  table.cols = cols;
  const double width = model_->TextWidth() / cols;
  table.cells.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (DocCell& cell : table.cells) cell.widthPt = width;
  model_->doc.body.emplace_back(std::move(table));
  // Must be set before NewParagraph appends another element, or it would point at the paragraph
  // behind the table.
  model_->table = static_cast<int>(model_->doc.body.size()) - 1;
  model_->tableWidth = width * cols;
  NewParagraph(BuiltinStyle::Normal);
}

double DocumentBuilder::TableWidth() const {
  // The width at creation, 0 before any table; SetCellWidth does not change it.
  return model_->tableWidth;
}

void DocumentBuilder::SetCellWidth(int row, int col, double widthPt) {
  if (!std::isfinite(widthPt)) throw Error(texts::kBadCellWidth);
  // Affects this one cell only; the other rows of the column keep their widths.
  model_->Cell(row, col).widthPt = std::clamp(widthPt, kMinCellWidthPt, 1584.0);
}

void DocumentBuilder::CellText(int row, int col, std::string_view text, const DocFont& font) {
  DocCell& cell = model_->Cell(row, col);
  // Starts afresh, so a second call, or one after CellPicture, replaces the content instead of
  // adding to it.
  cell.paragraph = DocParagraph{};
  cell.paragraph.markFont = CleanFont(font);
  Type(cell.paragraph, WithoutAmpersands(text), cell.paragraph.markFont);
}

void DocumentBuilder::CellPicture(int row, int col, const DocPicture& picture) {
  DocCell& cell = model_->Cell(row, col);
  // Scaled to the cell's present width, so SetCellWidth belongs before this call. A refused
  // picture throws here, while the cell still has its old content.
  DocRun run = model_->PictureRun(picture, cell.widthPt - 2 * kCellSidePaddingPt);
  cell.paragraph = DocParagraph{};
  cell.paragraph.runs.push_back(std::move(run));
}

void DocumentBuilder::SetTableGridlines(bool show) {
  model_->gridlines = show;
}

void DocumentBuilder::SaveAs(const std::string& path) const {
  // The package is complete before the write begins, so an error while building it leaves an
  // existing file as it was.
  WriteFileAtomic(path, DocxPackage(model_->doc));
}

}  // namespace plq
