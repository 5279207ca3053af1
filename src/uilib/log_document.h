#pragma once
// The run's log as a document: paragraphs of formatted text runs. The window shows it,
// the terminal prints it, SaveLog writes it as RTF (or plain text).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/index_iterator.h"
#include "uilib/log_document_store.h"

namespace plq {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color&) const = default;
};

struct Font {
  std::string name = "Arial";
  int sizePt = 10;  // points
  Color color{};
  bool bold = false, italic = false, underline = false;
  bool operator==(const Font&) const = default;
};

// A stretch of text in one font (UTF-8).
struct TextRun {
  std::string text;
  Font font;
};

// Horizontal alignment of a paragraph's lines.
enum class ParaAlign : std::uint8_t { Left, Right, Center, Justify };

// One paragraph; a "\n" inside a run is a line break within it. An empty paragraph keeps
// one empty run so that its line has the height of the font it was written in.
struct Paragraph {
  std::vector<TextRun> runs;
  bool bullet = false;
  ParaAlign align = ParaAlign::Left;
  int spaceAfter = 0;        // twips below the paragraph (page texts)
  std::string Text() const;  // runs joined
};

class LogDocument;
class ParagraphList;

// The fonts of the window's screens in the given face: head 14 pt bold navy, title 12 pt bold
// navy, information 10 pt green, error 10 pt red, default 8 pt in the window-text colour.
void SetScreenFonts(LogDocument& doc, const std::string& face);
// The run log's look, the log screen's fonts, whichever front end writes the log.
void SetRunLogFonts(LogDocument& doc);

class LogDocument {
 public:
  LogDocument();

  // The five fonts, with the defaults of the log screen.
  Font headFont, titleFont, textInfFont, textErrFont, textDefFont;
  // One plain line per append, saved with ".log".
  bool plainText = false;
  // Fixed by the first save of a non-empty document; empty again after Clear.
  std::string logFileName;

  // Appends. Each call with newLine = true ends its paragraph.
  void AddText(const std::string& text, const Font& font, bool bullet, bool newLine);
  void AddHead(const std::string& text);
  void AddInf(const std::string& text, bool bold = false, bool newLine = true);
  void AddErr(const std::string& text, bool bold = false, bool newLine = true);
  void AddDef(const std::string& text, bool bold = false, bool newLine = true);
  // Appends a whole paragraph (loading a page text).
  void AddParagraph(Paragraph p);

  // Writes the document to the log file; false when the document is empty. The first save
  // fixes logFileName: fileName with the extension ".rtf" (".log" in plain-text mode), made
  // unique with "(1)", "(2)" ... before the extension. Later saves rewrite that file whole
  // (atomically) until Clear or logFileName is emptied. Throws OsError when the file cannot
  // be written; logFileName then already holds the new name.
  bool SaveLog(const std::string& fileName);
  void Clear();

  ParagraphList Paragraphs() const;
  bool Empty() const { return store_.empty(); }
  // Whether the last paragraph still takes text (its last append had newLine = false).
  bool IsOpen() const { return open_; }

  // Called after each append with the paragraph that changed (the window repaints,
  // the terminal prints).
  std::function<void(const Paragraph&)> onAppend;

  // The document as an RTF 1.x text (Windows-1250 with \'xx, \uN? beyond it).
  std::string ToRtf() const;
  void WriteRtf(const ByteSink& out) const;
  // The document as plain UTF-8 text, one line per paragraph.
  std::string ToPlainText() const;
  void WritePlainText(const ByteSink& out) const;
  // A document holding the paragraphs of an RTF text (what ToRtf writes, the page texts).
  // Throws Error when the text is not RTF.
  static LogDocument FromRtf(const std::string& rtf);

 private:
  friend class ParagraphList;

  std::uint32_t FontIndex(const Font& font);
  void StoreParagraph(const Paragraph& p);
  Paragraph At(std::size_t index) const;
  // p becomes paragraph i of chunk, with its fonts.
  void Fill(Paragraph& p, const ParagraphChunk& chunk, std::size_t i) const;
  void Appended();

  // Compact: closed chunks of paragraphs are kept deflated (a run's log of a few hundred
  // thousand lines stays a few megabytes); runs name their font by index into fonts_.
  ParagraphStore store_;
  std::vector<Font> fonts_;  // each font once, in the order of first use
  bool open_ = false;        // last paragraph still takes text (an append without newLine)
};

// The paragraphs of a document as a list. A document stores its paragraphs compactly (a log
// of many thousand lines stays small); each one read is made afresh, so keep a copy, not a
// reference into one.
class ParagraphList {
 public:
  using Iterator = IndexIterator<LogDocument, Paragraph, &LogDocument::At>;

  explicit ParagraphList(const LogDocument& doc) : doc_(&doc) {}
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  Paragraph operator[](std::size_t index) const;
  Paragraph at(std::size_t index) const;  // throws std::out_of_range
  Paragraph back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return {doc_, 0}; }
  Iterator end() const { return {doc_, size()}; }

 private:
  const LogDocument* doc_;
};

inline ParagraphList LogDocument::Paragraphs() const {
  return ParagraphList(*this);
}

}  // namespace plq
