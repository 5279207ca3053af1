#pragma once
// TvzScreen: the read-only rich-text screen that shows a LogDocument (the run's log, or a
// page text loaded from RTF). Each append adds one formatted block at the end; web and
// e-mail addresses in the text show as links that open in the desktop's programs.
#include <QTextBrowser>
#include <string>

#include "uilib/log_document.h"

namespace plq {

// The fonts and scroll bars of the window's three screens.
enum class ScreenStyle {
  Log,   // logScreen: Tahoma, scroll bars both ways
  Page,  // vzScreen and mgScreen: Courier New, vertical scroll bar only, no border
};

class TvzScreen : public QTextBrowser {
  Q_OBJECT

 public:
  explicit TvzScreen(QWidget* parent = nullptr);
  ~TvzScreen() override;

  // Sets the five fonts, the display font and the scroll bars of one of the window's screens.
  void ApplyStyle(ScreenStyle style);

  // The document shown: the screen's own, or the one given to Attach.
  LogDocument& Document() { return *doc_; }

  // Shows another document (which must outlive the attachment): renders its paragraphs and
  // follows its appends. nullptr returns to the screen's own document.
  void Attach(LogDocument* doc);

  // The log operations, forwarded to the document (which repaints this screen).
  void AddHead(const std::string& text) { doc_->AddHead(text); }
  void AddInf(const std::string& text, bool bold = false, bool newLine = true) {
    doc_->AddInf(text, bold, newLine);
  }
  void AddErr(const std::string& text, bool bold = false, bool newLine = true) {
    doc_->AddErr(text, bold, newLine);
  }
  void AddDef(const std::string& text, bool bold = false, bool newLine = true) {
    doc_->AddDef(text, bold, newLine);
  }
  bool SaveLog(const std::string& fileName) { return doc_->SaveLog(fileName); }

  // Empties the document (and its log file name) and the screen.
  void Clear();

  // Clear, then shows the RTF text (a page text of the resources).
  void LoadRtf(const std::string& rtf);

 private:
  // Adds the paragraph as a block at the end (or fills the last block).
  void Render(const Paragraph& p, bool reuseLastBlock);
  void OnAppend(const Paragraph& p);
  void Subscribe();

  LogDocument own_;
  LogDocument* doc_ = &own_;
  std::size_t shown_ = 0;  // paragraphs of the document already on the screen
  bool loading_ = false;   // LoadRtf: no scrolling or event processing per paragraph
};

}  // namespace plq
