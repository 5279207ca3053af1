#include "uilib/log_document.h"

#include <filesystem>
#include <stdexcept>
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
  // A dot in a folder name starts no extension: "logs.d/run" gives the full length, so cutting
  // there keeps the whole name.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name.size();
  return dot;
}

bool Exists(const std::string& name) {
  std::error_code ec;
  // With an error code the check does not throw; a name that cannot be checked counts as free,
  // which ends SaveLog's search.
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

// Affects later appends only: stored runs refer to the copies in fonts_, not to these members.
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

// Same colours as SetScreenFonts, but in Arial and with the default text at 10 pt instead of 8.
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

std::size_t ParagraphList::size() const {
  return doc_->store_.size();
}

Paragraph ParagraphList::operator[](std::size_t index) const {
  return doc_->At(index);
}

Paragraph ParagraphList::at(std::size_t index) const {
  if (index >= size()) throw std::out_of_range("no such paragraph");
  return doc_->At(index);
}

// Entries leave fonts_ only in Clear, so an index held by a run stays valid. Fonts are compared in
// full: the bold variant of a font gets an entry of its own.
std::uint32_t LogDocument::FontIndex(const Font& font) {
  // The log appends in runs of one font: the latest is looked at first.
  for (std::size_t i = fonts_.size(); i-- > 0;)
    if (fonts_[i] == font) return static_cast<std::uint32_t>(i);
  fonts_.push_back(font);
  return static_cast<std::uint32_t>(fonts_.size() - 1);
}

void LogDocument::StoreParagraph(const Paragraph& p) {
  store_.BeginParagraph(p.spaceAfter, p.bullet, p.align);
  for (const TextRun& r : p.runs) store_.AppendRun(r.text, FontIndex(r.font));
}

Paragraph LogDocument::At(std::size_t index) const {
  if (index >= store_.size()) throw std::out_of_range("no such paragraph");
  const auto [chunk, at] = store_.Find(index);
  Paragraph p;
  Fill(p, *chunk, at);
  return p;
}

void LogDocument::Fill(Paragraph& p, const ParagraphChunk& chunk, std::size_t i) const {
  const ParagraphChunk::Para& stored = chunk.paragraph(i);
  p.bullet = stored.bullet;
  p.align = stored.align;
  p.spaceAfter = stored.spaceAfter;
  const auto runs = chunk.runs(i);
  p.runs.clear();
  p.runs.reserve(runs.size());
  for (const ParagraphChunk::Run& run : runs)
    p.runs.push_back({std::string(chunk.text(run)), fonts_[run.font]});
}

void LogDocument::Appended() {
  if (onAppend) onAppend(At(store_.size() - 1));
}

void LogDocument::AddText(const std::string& text, const Font& font, bool bullet, bool newLine) {
  if (plainText) {
    store_.BeginParagraph(0, false, ParaAlign::Left);
    store_.AppendRun(text, FontIndex(font));
    open_ = false;
  } else {
    if (!open_) store_.BeginParagraph(0, bullet, ParaAlign::Left);
    const ParagraphChunk& last = store_.Newest();
    // The empty run that an empty paragraph keeps for its height gives way to text.
    auto runs = last.runs(last.size() - 1);
    if (runs.size() == 1 && runs.front().textSize == 0) store_.DropLastRun();
    runs = last.runs(last.size() - 1);
    if (!text.empty() || runs.empty()) store_.AppendRun(text, FontIndex(font));
    open_ = !newLine;
  }
  Appended();
}

void LogDocument::AddHead(const std::string& text) {
  AddText(text, headFont, false, true);
}

void LogDocument::AddInf(const std::string& text, bool bold, bool newLine) {
  // The flag is stored in the member itself, so it overrides any bold set there before and stays
  // until the next call. AddErr and AddDef do the same.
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
  StoreParagraph(p);
  // Ends a paragraph left open earlier too, so the next AddText starts a new one.
  open_ = false;
  Appended();
}

void LogDocument::Clear() {
  store_.Clear();
  fonts_.clear();
  open_ = false;
  logFileName.clear();
}

bool LogDocument::SaveLog(const std::string& fileName) {
  if (store_.empty()) return false;
  if (logFileName.empty()) {
    MakeParentFolders(fileName);
    const std::string ext = plainText ? ".log" : ".rtf";
    const std::string stem = fileName.substr(0, ExtensionStart(fileName));
    std::string candidate = stem + ext;
    for (long n = 1; Exists(candidate); ++n) candidate = stem + "(" + std::to_string(n) + ")" + ext;
    logFileName = candidate;
  }
  MakeParentFolders(logFileName);
  // Written as it is made: a long log is never held twice in memory.
  WriteFileAtomic(logFileName, [this](const ByteSink& out) {
    if (plainText)
      WritePlainText(out);
    else
      WriteRtf(out);
  });
  return true;
}

void LogDocument::WritePlainText(const ByteSink& out) const {
  std::string line;
  store_.ForEachChunk([&](const ParagraphChunk& chunk) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      line.clear();
      for (const ParagraphChunk::Run& run : chunk.runs(i)) line += chunk.text(run);
      line += '\n';
      out(line);
    }
  });
}

std::string LogDocument::ToPlainText() const {
  std::string s;
  WritePlainText([&s](std::string_view piece) { s += piece; });
  return s;
}

void LogDocument::WriteRtf(const ByteSink& out) const {
  // The fonts the runs use, in the order of their first use: the tables come first.
  std::vector<Font> used;
  for (std::uint32_t f : store_.FontsInOrder()) used.push_back(fonts_[f]);
  RtfWriter writer(used, out);
  // The chunks are opened and written as RTF on the usable cores, and written out in order:
  // a long log is saved at the end of every run.
  store_.MapChunks(
      [&](const ParagraphChunk& chunk, std::string& rtf) {
        Paragraph p;
        for (std::size_t i = 0; i < chunk.size(); ++i) {
          Fill(p, chunk, i);
          writer.AppendParagraph(p, rtf);
        }
      },
      [&](const std::string& rtf) { writer.AddMade(rtf); });
  writer.Finish();
}

std::string LogDocument::ToRtf() const {
  std::string s;
  WriteRtf([&s](std::string_view piece) { s += piece; });
  return s;
}

LogDocument LogDocument::FromRtf(const std::string& rtf) {
  LogDocument doc;
  // Stored without the callback. The paragraphs keep the fonts read from the text, while the
  // document's own five fonts stay at their defaults for later appends.
  for (const Paragraph& p : ReadRtf(rtf)) doc.StoreParagraph(p);
  return doc;
}

}  // namespace plq
