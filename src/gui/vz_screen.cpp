#include "gui/vz_screen.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <cmath>

namespace plq {
namespace {

// Point sizes of the model shown as pixel heights at 96 dpi (14 pt → 19 px, 8 pt → 11 px).
int PixelsOf(int points) {
  return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QTextCharFormat CharFormatOf(const Font& f) {
  QTextCharFormat cf;
  cf.setFontFamilies({QString::fromStdString(f.name)});
  cf.setProperty(QTextFormat::FontPixelSize, PixelsOf(f.sizePt));
  cf.setForeground(QColor(f.color.r, f.color.g, f.color.b));
  cf.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
  cf.setFontItalic(f.italic);
  cf.setFontUnderline(f.underline);
  return cf;
}

QTextBlockFormat BlockFormatOf(const Paragraph& p) {
  QTextBlockFormat bf;
  switch (p.align) {
    case ParaAlign::Left:
      bf.setAlignment(Qt::AlignLeft);
      break;
    case ParaAlign::Right:
      bf.setAlignment(Qt::AlignRight);
      break;
    case ParaAlign::Center:
      bf.setAlignment(Qt::AlignHCenter);
      break;
    case ParaAlign::Justify:
      bf.setAlignment(Qt::AlignJustify);
      break;
  }
  bf.setBottomMargin(p.spaceAfter / 15.0);  // twips to pixels at 96 dpi
  return bf;
}

// Web and e-mail addresses inside a run.
const QRegularExpression& LinkPattern() {
  static const QRegularExpression re(
      QStringLiteral(R"((?:(?:https?|ftp)://|www\.)[^\s<>"]*[^\s<>".,;:!?)]|)"
                     R"([\w.+-]+@[\w-]+(?:\.[\w-]+)+)"));
  return re;
}

// Inserts text; addresses in it become links (underlined, blue) to the address.
void InsertWithLinks(QTextCursor& c, const QString& text, const QTextCharFormat& format) {
  qsizetype done = 0;
  for (auto it = LinkPattern().globalMatch(text); it.hasNext();) {
    QRegularExpressionMatch m = it.next();
    c.insertText(text.mid(done, m.capturedStart() - done), format);
    QString address = m.captured();
    QString href = address.contains(QLatin1Char('@')) && !address.contains(QLatin1String("://"))
                       ? QStringLiteral("mailto:") + address
                   : address.startsWith(QLatin1String("www.")) ? QStringLiteral("http://") + address
                                                               : address;
    QTextCharFormat link = format;
    link.setAnchor(true);
    link.setAnchorHref(href);
    link.setFontUnderline(true);
    link.setForeground(QColor(0, 0, 255));
    c.insertText(address, link);
    done = m.capturedEnd();
  }
  c.insertText(text.mid(done), format);
}

}  // namespace

TvzScreen::TvzScreen(QWidget* parent) : QTextBrowser(parent) {
  setReadOnly(true);
  // Links open outside; the screen itself never navigates away from its document.
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this,
          [](const QUrl& url) { QDesktopServices::openUrl(url); });
  // An undo history would keep a copy of every append: a read-only log needs none.
  setUndoRedoEnabled(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QFont base("Arial");
  base.setPixelSize(PixelsOf(10));
  setFont(base);
  Subscribe();
}

TvzScreen::~TvzScreen() {
  if (doc_ != &own_) doc_->onAppend = nullptr;
}

void TvzScreen::ApplyStyle(ScreenStyle style) {
  const std::string face = style == ScreenStyle::Log ? "Tahoma" : "Courier New";
  if (style == ScreenStyle::Log)
    SetRunLogFonts(*doc_);
  else
    SetScreenFonts(*doc_, face);
  QFont display(QString::fromStdString(face));
  display.setPixelSize(11);
  setFont(display);
  document()->setDefaultFont(display);
  if (style == ScreenStyle::Log) {
    // A log line (a database path, a command) stays one line; the bar scrolls to its end.
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  } else {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
  }
}

void TvzScreen::Attach(LogDocument* doc) {
  if (doc_ != &own_) doc_->onAppend = nullptr;
  doc_ = doc ? doc : &own_;
  Subscribe();
  QTextBrowser::clear();
  shown_ = 0;
  for (const Paragraph& p : doc_->Paragraphs()) Render(p, shown_++ == 0);
  moveCursor(QTextCursor::End);
}

void TvzScreen::Subscribe() {
  doc_->onAppend = [this](const Paragraph& p) { OnAppend(p); };
}

void TvzScreen::Clear() {
  doc_->Clear();
  QTextBrowser::clear();
  shown_ = 0;
  document()->setModified(false);
}

void TvzScreen::LoadRtf(const std::string& rtf) {
  LogDocument page = LogDocument::FromRtf(rtf);  // throws before anything is cleared
  Clear();
  loading_ = true;
  for (const Paragraph& p : page.Paragraphs()) doc_->AddParagraph(p);
  loading_ = false;
  moveCursor(QTextCursor::Start);
}

void TvzScreen::OnAppend(const Paragraph&) {
  const size_t count = doc_->Paragraphs().size();
  if (count < shown_) {
    // The document was emptied behind the screen's back: show it afresh.
    QTextBrowser::clear();
    shown_ = 0;
  }
  bool reuse = false;
  if (count == shown_ && shown_ > 0) {
    // An append to the open last paragraph: its block is filled again.
    QTextCursor c(document()->lastBlock());
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    --shown_;
    reuse = true;
  }
  for (; shown_ < count; ++shown_, reuse = false)
    Render(doc_->Paragraphs()[shown_], reuse || shown_ == 0);
  if (loading_) return;
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
}

void TvzScreen::Render(const Paragraph& p, bool reuseLastBlock) {
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  QTextBlockFormat bf = BlockFormatOf(p);
  // The paragraph mark takes the first run's font, so an empty line has that font's height.
  QTextCharFormat mark = p.runs.empty() ? QTextCharFormat() : CharFormatOf(p.runs.front().font);
  if (reuseLastBlock) {
    c.setBlockFormat(bf);
    c.setBlockCharFormat(mark);
  } else {
    c.insertBlock(bf, mark);
  }
  if (p.bullet) c.createList(QTextListFormat::ListDisc);
  for (const TextRun& r : p.runs) {
    // A line break ("\r\n" of the string table, or a lone "\n" or "\r") stays inside the
    // paragraph; the text cursor would make a paragraph of a "\r" and show an empty line.
    QString text = QString::fromStdString(r.text);
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    InsertWithLinks(c, text, CharFormatOf(r.font));
  }
}

}  // namespace plq
