#pragma once
// The run's log as a document: paragraphs of formatted text runs. The window shows it,
// the terminal prints it, SaveLog writes it as RTF (or plain text).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

struct Paragraph {
  std::vector<TextRun> runs;
  bool bullet = false;
  std::string Text() const;  // runs joined
};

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

  // Writes the document to the log file (naming rules of the log screen); false when the
  // document is empty. Throws Error when the file cannot be written.
  bool SaveLog(const std::string& fileName);
  void Clear();

  const std::vector<Paragraph>& Paragraphs() const { return paragraphs_; }
  bool Empty() const { return paragraphs_.empty(); }

  // Called after each append with the paragraph that changed (the window repaints,
  // the terminal prints).
  std::function<void(const Paragraph&)> onAppend;

  // Documents as RTF; the reader understands what WriteRtf writes and the page texts.
  std::string ToRtf() const;
  std::string ToPlainText() const;
  static LogDocument FromRtf(const std::string& rtf);

 private:
  std::vector<Paragraph> paragraphs_;
  bool open_ = false;  // last paragraph still takes text (an append without newLine)
};

}  // namespace plq
