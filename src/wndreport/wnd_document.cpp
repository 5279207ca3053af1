/*
 * Writes the collected description of one window into a .docx file, section by section, through a
 * DocumentBuilder. BuildWindowDocument makes a DocumentBuild for a single Run, which sets up the
 * page, appends the sections in reading order and saves. The order of the blocks in Run is
 * therefore the order of the document. A progress window accompanies the work: Run names each
 * stage, and the helpers and Run share the job of advancing the bar. What goes in depends partly
 * on the item flags and partly on which lists are empty.
 */
#include "wndreport/wnd_document.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "docwriter/document_builder.h"
#include "wndreport/wnd_items.h"
#include "wndreport/wnd_prog.h"
#include "wndreport/wnd_report.h"

namespace plq {

namespace {

std::string U8(const QString& text) {
  return text.toStdString();
}

// Encodes the pixmap as PNG and gives its size in logical pixels: a pixmap 800 pixels wide at a
// device pixel ratio of 2 keeps all 800 in the PNG but is reported as 400 wide. The lower limit of
// 1 keeps the divisor from being zero.
DocPicture ToDocPicture(const QPixmap& pixmap) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  pixmap.toImage().save(&buffer, "PNG");
  // The picture's own pixels, whatever the screen's scale.
  return {bytes.toStdString(), pixmap.width() / std::max<int>(1, pixmap.devicePixelRatio()),
          pixmap.height() / std::max<int>(1, pixmap.devicePixelRatio())};
}

// The menu row font of a level: 0 bold, 1 plain, deeper italic; 12 - 2 x level points.
TRepFont MenuRowFont(TRepFont font, int level) {
  // The level overrides the configured weight, slant and size, so the settings contribute only the
  // rest, such as family and colour. Level 3, for example, is italic at 12 - 6 = 6 points; from
  // level 5 on the size stays at 2.
  font.font.setBold(level == 0);
  font.font.setItalic(level >= 2);
  // Below 2 points a row could not be read; menus that deep do not occur in practice.
  font.font.setPointSizeF(std::max(2, 12 - 2 * level));
  return font;
}

// Shows the depth by stars, at most eight: level 2 gives two stars, a space and the caption. A
// level 0 row has no star but still starts with the space.
QString MenuRowText(const TWndItem& row) {
  return QString(std::min(row.Level, 8), '*') + " " + row.Caption();
}

int TextWidth(const QFont& font, const QString& text) {
  return QFontMetrics(font).horizontalAdvance(text);
}

// Follows the choice QLabel itself makes under AutoText, so a plain-text label that contains angle
// brackets is printed literally rather than parsed.
bool ShowsRichText(const QLabel* label) {
  return label->textFormat() == Qt::RichText ||
         (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// A measured column takes at most two thirds of the room left, so the columns after it keep
// theirs and a very long text wraps in its cell instead of running off the page.
double Capped(double measured, double room) {
  // With 300 of room, a measured 120 stays 120, while a measured 250 is cut to 200 and leaves 100
  // for the next columns.
  return std::min(measured, room * 2 / 3);
}

// Holds the report and the items by reference, so both must outlive it; BuildWindowDocument uses a
// temporary that ends with the call.
class DocumentBuild {
 public:
  DocumentBuild(const TWndReport& report, const TWndItems& items, const QString& file)
      : report_(report), items_(items), file_(file) {}

  void Run();

 private:
  DocFont Font(FontRole role) const { return ToDocFont(report_.Fonts[role]); }
  void Stage(const char* text) { progress_->SetFunc(QString::fromUtf8(text)); }
  void Save() { doc_.SaveAs(file_.toStdString()); }
  void Picture(const QPixmap& pixmap, const QString& caption);
  void DescribeLabels(QWidget* control);
  void RichLabel(const QLabel* label, const DocFont& font);
  void MenuTable(const std::vector<TWndItem>& list, int extra);
  void ButtonTable(const char* title, const std::vector<TWndItem>& list);
  void TextSection(const char* title, FontRole titleFont, FontRole textFont,
                   const QStringList& lines);

  const TWndReport& report_;
  const TWndItems& items_;
  const QString file_;
  DocumentBuilder doc_;
  // Exists only while Run is working, so the helpers that name stages or step the bar may be
  // called only from there. If a section throws, the window goes away together with this object.
  std::unique_ptr<TwndPrbForm> progress_;
};

void DocumentBuild::Picture(const QPixmap& pixmap, const QString& caption) {
  // A control without area has no picture, and a caption would name nothing.
  if (pixmap.isNull()) return;
  doc_.NewParagraph(BuiltinStyle::Normal);
  doc_.Centre();
  doc_.InsertPicture(ToDocPicture(pixmap));
  doc_.SelectionFont(Font(DefaultFont));
  doc_.AddFigureCaption(U8(caption));
}

// A scratch QTextDocument parses the label's markup, and its blocks are typed into one paragraph,
// separated by line breaks. Only weight, slant and underline are taken from the markup; family,
// size and colour stay those of the label.
void DocumentBuild::RichLabel(const QLabel* label, const DocFont& font) {
  // The text the user sees, with the bold and italic of its pieces.
  QTextDocument shown;
  shown.setHtml(label->text());
  doc_.NewParagraph(BuiltinStyle::Normal);
  doc_.SetSpacing(3, 3);
  for (QTextBlock block = shown.begin(); block.isValid(); block = block.next()) {
    if (block != shown.begin()) doc_.TypeText("\n");
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment piece = it.fragment();
      DocFont pieceFont = font;
      // Styles are added to the label's own and never removed: in a bold label, a piece without
      // markup is still typed bold.
      pieceFont.bold = font.bold || piece.charFormat().fontWeight() >= QFont::DemiBold;
      pieceFont.italic = font.italic || piece.charFormat().fontItalic();
      pieceFont.underline = font.underline || piece.charFormat().fontUnderline();
      doc_.SelectionFont(pieceFont);
      // QTextDocument keeps a <br> inside a block as a line separator character, which is turned
      // into an ordinary line break here.
      doc_.TypeText(U8(piece.text().replace(QChar::LineSeparator, '\n')));
    }
  }
}

// Walks the widget tree depth first, in the order of the child lists, which need not be the order
// on the screen. Child windows are skipped with all their contents. Visibility plays no part, so
// labels on a page that was never brought to the front are described too.
void DocumentBuild::DescribeLabels(QWidget* control) {
  for (QObject* child : control->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w->isWindow()) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // A label that shows a picture stands for a picture, not a text.
      if (!label->pixmap().isNull()) continue;
      const DocFont font = ToDocFont({label->font(), label->palette().color(QPalette::WindowText)});
      if (ShowsRichText(label))
        RichLabel(label, font);
      else
        doc_.AddParagraph(U8(label->text()), font, 3, 3);
    } else {
      DescribeLabels(w);
    }
  }
}

// Fills a two-column table, row text and hint. Both callers pass at least one row. The progress
// bar moves by extra: 1 for the main menu, 0 for a pop-up menu, because Run steps once for each of
// those itself.
void DocumentBuild::MenuTable(const std::vector<TWndItem>& list, int extra) {
  doc_.AddTable(int(list.size()), 2);
  int nameWidth = 0;
  // Measured with the same font and text the cell gets, so the stars and the smaller size of
  // deeper levels are taken into account.
  for (const TWndItem& row : list)
    nameWidth = std::max(
        nameWidth,
        TextWidth(MenuRowFont(report_.Fonts[MenuNameFont], row.Level).font, MenuRowText(row)));
  // The measured pixels are given as points: a little room to spare.
  const double first = Capped(nameWidth + 24, doc_.TableWidth());
  // In a table 480 wide, a longest name of 200 gives columns of 224 and 256; one of 400 would need
  // 424, is capped at 320 and leaves 160 for the hints.
  const double second = doc_.TableWidth() - first;
  for (int r = 0; r < int(list.size()); ++r) {
    const TWndItem& row = list[r];
    doc_.SetCellWidth(r, 0, first);
    doc_.SetCellWidth(r, 1, second);
    doc_.CellText(r, 0, U8(MenuRowText(row)),
                  ToDocFont(MenuRowFont(report_.Fonts[MenuNameFont], row.Level)));
    doc_.CellText(r, 1, U8(row.Hint()), Font(MenuHintFont));
  }
  progress_->SetPosition(progress_->Position() + extra);
  doc_.MoveToEnd();
}

// Fills a table of picture, caption and hint under its own heading. Unlike MenuTable it steps the
// progress bar once per row.
void DocumentBuild::ButtonTable(const char* title, const std::vector<TWndItem>& list) {
  doc_.AddParagraph(title, Font(ButtonTitleFont), 12, 3);
  doc_.AddTable(int(list.size()), 3);
  int pictureWidth = 0, captionWidth = 0;
  for (const TWndItem& item : list) {
    pictureWidth = std::max(pictureWidth, item.Picture.width());
    captionWidth =
        std::max(captionWidth, TextWidth(report_.Fonts[ButtonNameFont].font, item.Caption()));
  }
  const double first = Capped(pictureWidth + 24, doc_.TableWidth());
  // The second cap applies to what the first column left over. In a table 480 wide, pictures of 24
  // give a first column of 48 and leave 432; a caption of 400 then gets 288 instead of 424, and
  // 144 remains for the hints.
  const double second = Capped(captionWidth + 24, doc_.TableWidth() - first);
  const double third = doc_.TableWidth() - first - second;
  for (int r = 0; r < int(list.size()); ++r) {
    const TWndItem& item = list[r];
    doc_.SetCellWidth(r, 0, first);
    doc_.SetCellWidth(r, 1, second);
    doc_.SetCellWidth(r, 2, third);
    if (!item.Picture.isNull()) doc_.CellPicture(r, 0, ToDocPicture(item.Picture));
    doc_.CellText(r, 1, U8(item.Caption()), Font(ButtonNameFont));
    doc_.CellText(r, 2, U8(item.Hint()), Font(ButtonHintFont));
    progress_->StepIt();
  }
  doc_.MoveToEnd();
}

// The lines become one paragraph with line breaks, so the spacing applies around the whole text
// and not between lines. An empty list still leaves the heading.
void DocumentBuild::TextSection(const char* title, FontRole titleFont, FontRole textFont,
                                const QStringList& lines) {
  doc_.AddParagraph(title, Font(titleFont), 12, 3);
  doc_.NewParagraph(BuiltinStyle::Normal);
  doc_.SetSpacing(6, 3);
  doc_.SelectionFont(Font(textFont));
  doc_.TypeText(U8(lines.join('\n')));
}

void DocumentBuild::Run() {
  // Must come before the first Stage call, which writes to this window.
  progress_ = std::make_unique<TwndPrbForm>();
  Stage("Connecting...");
  Stage("Page Setup...");
  doc_.SetPageSetup(PageMargins{54, 54, 72, 72});
  doc_.SetDefaultFont(report_.Fonts[DefaultFont].font.family().toStdString());
  Stage("Document Properties...");
  doc_.SetProperties(report_.DocInfo);
  // At this point the file holds the page setup and properties but none of the sections; the last
  // Save writes the same path again.
  if (report_.AutoSave) {
    Stage("Save document...");
    Save();
  }

  Stage("Page Heading...");
  // The steps taken below are one each for the screenshot, every tab page, the main menu, every
  // pop-up menu, every button, the notes and the links. A new section that steps the bar has to be
  // counted in StepCount as well.
  progress_->SetMax(items_.StepCount);
  const QString caption = FormCaption(items_.Form);
  doc_.MoveToEnd();
  doc_.SelectionFont(Font(DefaultFont));
  doc_.AddParagraph(U8(caption), Font(FormTitleFont), 6, 3, BuiltinStyle::Heading1);
  doc_.AddParagraph("Leírás:", Font(DescriptionFont), 6, 6);
  doc_.AddParagraph("", Font(DefaultFont), 6, 6);

  if (items_.Items[riScreenShot]) {
    Stage("Insert Screenshot...");
    try {
      doc_.NewParagraph(BuiltinStyle::Normal);
      doc_.SelectionFont(Font(DefaultFont));
      doc_.Centre();
      doc_.InsertPicture(ToDocPicture(items_.Screenshot));
      doc_.SelectionFont(Font(DefaultFont));
      doc_.AddFigureCaption(U8(caption));
    } catch (const std::exception&) {
      // A window without a picture still gets the rest of its document.
    }
    // Stands outside the try block so that the bar advances even when the picture could not be
    // inserted.
    progress_->StepIt();
  }

  // The last page control is the one whose pages are pictured; the first one is only listed
  // further down, and only when there is more than one. With two controls, the second gives
  // pictures and labels and the first gives a list of captions.
  if (!items_.PageControls.empty()) {
    Stage("Insert TabSheets...");
    QWidget* pages = items_.PageControls.back();
    const QList<QWidget*> list = PagesOf(pages);
    for (int i = 0; i < list.size(); ++i) {
      doc_.NewParagraph(BuiltinStyle::Normal);
      doc_.SetSpacing(12, 3);
      // Every page paints itself at the control's page size, shown before or not.
      Picture(GrabPage(pages, list[i]), PageCaption(pages, i));
      DescribeLabels(list[i]);
      progress_->StepIt();
    }
  }

  if (items_.PageControls.size() > 1) {
    Stage("Insert SubDetails...");
    doc_.AddParagraph("Alnyilvántartások:", Font(MenuTitleFont), 12, 3);
    QWidget* first = items_.PageControls.front();
    const QList<QWidget*> list = PagesOf(first);
    // Each caption is printed in its page's own font and text colour; only the heading above uses
    // a font of the report.
    for (int i = 0; i < list.size(); ++i)
      doc_.AddParagraph(
          U8(PageCaption(first, i)),
          ToDocFont({list[i]->font(), list[i]->palette().color(QPalette::WindowText)}), 3, 3);
  }

  doc_.SetTableGridlines(false);

  if (!items_.Menus.empty()) {
    Stage("MenuItems...");
    doc_.AddParagraph("Menütérkép:", Font(MenuTitleFont), 12, 3);
    MenuTable(items_.Menus, 1);
  }

  if (!items_.PopupMenus.empty()) {
    Stage("PopupMenus...");
    for (QMenu* menu : items_.PopupMenus) {
      std::vector<TWndItem> rows;
      // The rows are gathered here, at level 0, because the items hold only the menus themselves.
      // A menu that yields no rows gets neither heading nor table, yet it still counts as one
      // step.
      DescribeMenu(menu->actions(), 0, rows);
      if (!rows.empty()) {
        doc_.AddParagraph(U8(menu->objectName() + ":"), Font(MenuTitleFont), 12, 3);
        MenuTable(rows, 0);
      }
      progress_->StepIt();
    }
  }

  if (!items_.BarButtons.empty()) {
    Stage("ToolButtons...");
    ButtonTable("Eszközsor:", items_.BarButtons);
  }
  if (!items_.SpeedButtons.empty()) {
    Stage("SpeedButtons...");
    ButtonTable("Gyorsbillentyűk:", items_.SpeedButtons);
  }
  if (!items_.Buttons.empty()) {
    Stage("BitButtons...");
    ButtonTable("Nyomógombok:", items_.Buttons);
  }

  // Notes and links are chosen by their flags, not by their content, so a chosen section appears
  // even when its text is empty.
  if (items_.Items[riNotes]) {
    Stage("Add Notes...");
    TextSection("Megjegyzések:", NotesTitleFont, NotesTextFont, report_.Notes);
    progress_->StepIt();
  }
  if (items_.Items[riLinks]) {
    Stage("Add Links...");
    TextSection("Lásd még:", LinksTitleFont, LinksTextFont, report_.Links);
    progress_->StepIt();
  }

  // Fills the bar whatever the steps added up to.
  progress_->SetPosition(progress_->Max());
  if (report_.AutoSave) Stage("Save To File...");
  // Runs with or without AutoSave; that setting only adds the early save and the stage names.
  Save();
  progress_.reset();
}

}  // namespace

void BuildWindowDocument(const TWndReport& report, const TWndItems& items, const QString& file) {
  DocumentBuild(report, items, file).Run();
}

}  // namespace plq
