#include "uilib/log_document.h"

namespace plq {

std::string Paragraph::Text() const {
  std::string s;
  for (const auto& r : runs) s += r.text;
  return s;
}

LogDocument::LogDocument() {
  Font base;  // Arial, black, 10 pt, regular
  headFont = base;
  headFont.color = {0, 0, 128};
  headFont.sizePt = 14;
  headFont.bold = true;
  titleFont = base;
  titleFont.color = {0, 0, 128};
  titleFont.sizePt = 12;
  titleFont.bold = true;
  textInfFont = base;
  textInfFont.color = {0, 128, 0};
  textErrFont = base;
  textErrFont.color = {255, 0, 0};
  textDefFont = Font{};
}

void LogDocument::AddText(const std::string& text, const Font& font, bool bullet, bool newLine) {
  if (plainText) {
    Paragraph p;
    p.runs.push_back({text, font});
    paragraphs_.push_back(std::move(p));
    open_ = false;
  } else {
    if (!open_) {
      paragraphs_.emplace_back();
      paragraphs_.back().bullet = bullet;
    }
    if (!text.empty()) paragraphs_.back().runs.push_back({text, font});
    open_ = !newLine;
  }
  if (onAppend) onAppend(paragraphs_.back());
}

void LogDocument::AddHead(const std::string& text) { AddText(text, headFont, false, true); }

void LogDocument::AddInf(const std::string& text, bool bold, bool newLine) {
  textInfFont.bold = bold;
  AddText(text, textInfFont, false, newLine);
}

void LogDocument::AddErr(const std::string& text, bool bold, bool newLine) {
  textErrFont.bold = bold;
  AddText(text, textErrFont, false, newLine);
}

void LogDocument::AddDef(const std::string& text, bool bold, bool newLine) {
  textDefFont.bold = bold;
  AddText(text, textDefFont, false, newLine);
}

void LogDocument::Clear() {
  paragraphs_.clear();
  open_ = false;
  logFileName.clear();
}

std::string LogDocument::ToPlainText() const {
  std::string s;
  for (const auto& p : paragraphs_) s += p.Text() + "\n";
  return s;
}

}  // namespace plq
