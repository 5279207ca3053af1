#pragma once
// Builds a word-processing document (.docx, Office Open XML) the way a word processor is
// driven through its selection: every operation acts at the insertion point, which is always
// at the end of the document, or on the cells of the table added last.
#include <memory>
#include <string>
#include <string_view>

#include "docwriter/doc_font.h"

namespace plq {

// The word processor's built-in paragraph styles, by their built-in numbers.
enum class BuiltinStyle { Normal = -1, Heading1 = -2, Caption = -35 };

// A picture as PNG bytes. It is shown at its size in pixels (96 to the inch), made smaller
// only where it would not fit the page or cell. A width or height of 0 takes the PNG's own.
struct DocPicture {
  std::string png;
  int widthPx = 0;
  int heightPx = 0;
};

// The document's properties: the package's core properties (title, subject, creator,
// keywords, description) and its extended property Manager.
struct DocInfo {
  std::string title;
  std::string subject;
  std::string author;
  std::string manager;
  std::string keywords;
  std::string comments;
};

// Page margins in points on an A4 portrait page.
struct PageMargins {
  double left = 54;
  double right = 54;
  double top = 72;
  double bottom = 72;
};

class DocumentBuilder {
 public:
  // A new document: one empty paragraph in the normal style on an A4 portrait page with the
  // default margins.
  DocumentBuilder();
  ~DocumentBuilder();
  DocumentBuilder(const DocumentBuilder&) = delete;
  DocumentBuilder& operator=(const DocumentBuilder&) = delete;

  // The font name of the normal and the caption styles.
  void SetDefaultFont(const std::string& name);
  void SetProperties(const DocInfo& info);
  // A4 portrait with the given margins.
  void SetPageSetup(const PageMargins& margins = {});

  // Puts the insertion point after everything written so far (after a table too).
  void MoveToEnd();
  // Starts a new paragraph in the style, with the style's spacing, left aligned; text typed
  // next is in the style's font until SelectionFont.
  void NewParagraph(BuiltinStyle style = BuiltinStyle::Normal);
  // Spacing before and after the current paragraph, in points.
  void SetSpacing(double beforePt, double afterPt);
  // The font of the text typed from now on.
  void SelectionFont(const DocFont& font);
  // Centres the current paragraph.
  void Centre();
  // Types the text as it stands; "\n" (or "\r\n") becomes a line break, "\t" a tab.
  void TypeText(std::string_view text);

  // NewParagraph(style), SetSpacing, SelectionFont, then the text without any "&".
  void AddParagraph(std::string_view text, const DocFont& font, double beforePt, double afterPt,
                    BuiltinStyle style = BuiltinStyle::Normal);
  // A centred caption paragraph: "ábra", the figure's number (a sequence field) and the text
  // without any "&".
  void AddFigureCaption(std::string_view text);
  // Inserts the picture at the insertion point. Throws Error when the bytes are no PNG.
  void InsertPicture(const DocPicture& picture);

  // A new paragraph in the normal style, then a table of rows x cols with thin single borders,
  // equal columns over the page's text width and 1 point of top and bottom cell padding, put
  // before that
  // paragraph; the insertion point stays in the paragraph after the table. Throws Error
  // unless rows >= 1 and 1 <= cols <= 63.
  void AddTable(int rows, int cols);
  // The sum of the widths of the first row's cells of the table added last, as it was added,
  // in points.
  double TableWidth() const;
  // Cells are counted from 0. Each throws Error when there is no table or no such cell. A
  // width too small to hold the cell's padding and a letter is widened to that.
  void SetCellWidth(int row, int col, double widthPt);
  // The cell's text becomes the text without any "&", in the normal style and the font,
  // centred vertically.
  void CellText(int row, int col, std::string_view text, const DocFont& font);
  // The cell's content becomes the picture, centred vertically.
  void CellPicture(int row, int col, const DocPicture& picture);
  // Whether the reader's program should show the grid lines of tables without borders. A
  // .docx keeps no such view setting, so this only records the wish; borders are unaffected.
  void SetTableGridlines(bool show);

  // Writes the document to `path` atomically (a temporary file beside it, then a rename), so
  // a failed save leaves an existing file whole. Throws Error naming the file.
  void SaveAs(const std::string& path) const;

 private:
  struct Model;
  std::unique_ptr<Model> model_;
};

}  // namespace plq
