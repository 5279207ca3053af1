#include "uilib/log_document.h"

#include <filesystem>
#include <system_error>

#include "platform/file_io.h"
#include "uilib/rtf_reader.h"
#include "uilib/rtf_writer.h"

namespace plq {
namespace {

namespace fs = std::filesystem;

// Extension of a file name: from its last "." after the last folder separator ("" without).
size_t ExtensionStart(const std::string& name) {
  size_t dot = name.find_last_of('.');
  size_t sep = name.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name.size();
  return dot;
}

bool Exists(const std::string& name) {
  std::error_code ec;
  return fs::exists(name, ec);
}

// Creates the folder part of a file name with its parents. A failure shows up when the
// file itself is written, so it is not reported here.
void MakeParentFolders(const std::string& fileName) {
  std::string folder = fs::path(fileName).parent_path().string();
  if (folder.empty()) return;
  try {
    MakeFolders(folder);
  } catch (const std::exception&) {
    // Reported by the write that follows.
  }
}

}  // namespace

void SetScreenFonts(LogDocument& doc, const std::string& face) {
  const Color navy{0, 0, 128}, green{0, 128, 0}, red{255, 0, 0}, windowText{0, 0, 0};
  doc.headFont = Font{face, 14, navy, true};
  doc.titleFont = Font{face, 12, navy, true};
  doc.textInfFont = Font{face, 10, green};
  doc.textErrFont = Font{face, 10, red};
  doc.textDefFont = Font{face, 8, windowText};
}

void SetRunLogFonts(LogDocument& doc) {
  SetScreenFonts(doc, "Tahoma");
}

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
    auto& runs = paragraphs_.back().runs;
    // The empty run that an empty paragraph keeps for its height gives way to text.
    if (runs.size() == 1 && runs[0].text.empty()) runs.clear();
    if (!text.empty() || runs.empty()) runs.push_back({text, font});
    open_ = !newLine;
  }
  if (onAppend) onAppend(paragraphs_.back());
}

void LogDocument::AddHead(const std::string& text) {
  AddText(text, headFont, false, true);
}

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

void LogDocument::AddParagraph(Paragraph p) {
  paragraphs_.push_back(std::move(p));
  open_ = false;
  if (onAppend) onAppend(paragraphs_.back());
}

void LogDocument::Clear() {
  paragraphs_.clear();
  open_ = false;
  logFileName.clear();
}

bool LogDocument::SaveLog(const std::string& fileName) {
  if (paragraphs_.empty()) return false;
  if (logFileName.empty()) {
    MakeParentFolders(fileName);
    const std::string ext = plainText ? ".log" : ".rtf";
    const std::string stem = fileName.substr(0, ExtensionStart(fileName));
    std::string candidate = stem + ext;
    for (long n = 1; Exists(candidate); ++n) candidate = stem + "(" + std::to_string(n) + ")" + ext;
    logFileName = candidate;
  }
  MakeParentFolders(logFileName);
  WriteFileAtomic(logFileName, plainText ? ToPlainText() : ToRtf());
  return true;
}

std::string LogDocument::ToPlainText() const {
  std::string s;
  for (const auto& p : paragraphs_) {
    s += p.Text();
    s += '\n';
  }
  return s;
}

std::string LogDocument::ToRtf() const {
  return WriteRtf(paragraphs_);
}

LogDocument LogDocument::FromRtf(const std::string& rtf) {
  LogDocument doc;
  for (Paragraph& p : ReadRtf(rtf)) doc.paragraphs_.push_back(std::move(p));
  return doc;
}

}  // namespace plq
