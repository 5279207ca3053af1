/*
 * Keeps a log as four flat stores (characters, runs, paragraphs, distinct fonts) that refer to
 * each other by position, and rebuilds a full Paragraph only when one is read. Appended text goes
 * through AddText or AddParagraph into these stores, and the callback then receives the changed
 * paragraph. Because a paragraph's runs end where the next one's begin, only the last paragraph
 * can grow. Saving chooses a free file name once and then streams the whole document, as RTF or
 * plain text, through the same writers that the string conversions use.
 */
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

Paragraph ParagraphList::Iterator::operator*() const {
  return doc_->At(index_);
}

std::size_t ParagraphList::size() const {
  return doc_->paragraphs_.size();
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

void LogDocument::AppendRun(std::string_view text, const Font& font) {
  // The run is recorded before its characters are added, because text_.size() is then still its
  // start: with 10 characters stored, "abc" gets start 10 and size 3.
  runs_.push_back({text_.size(), static_cast<std::uint32_t>(text.size()), FontIndex(font)});
  text_.insert(text_.end(), text.begin(), text.end());
}

void LogDocument::StoreParagraph(const Paragraph& p) {
  // Must come before the runs are appended, so that runs_.size() is the index of the first of
  // them.
  paragraphs_.push_back({runs_.size(), p.spaceAfter, p.bullet, p.align});
  for (const TextRun& r : p.runs) AppendRun(r.text, r.font);
}

std::size_t LogDocument::RunsEnd(std::size_t index) const {
  // With first runs 0 and 2 and five runs in all, paragraph 0 ends at 2 and paragraph 1, the last,
  // at 5.
  return index + 1 < paragraphs_.size() ? paragraphs_[index + 1].firstRun : runs_.size();
}

Paragraph LogDocument::At(std::size_t index) const {
  // Throws std::out_of_range for an index past the end.
  const StoredParagraph& stored = paragraphs_.at(index);
  Paragraph p;
  p.bullet = stored.bullet;
  p.align = stored.align;
  p.spaceAfter = stored.spaceAfter;
  const std::size_t end = RunsEnd(index);
  p.runs.reserve(end - stored.firstRun);
  for (std::size_t r = stored.firstRun; r < end; ++r) {
    const StoredRun& run = runs_[r];
    const auto start = text_.begin() + static_cast<std::ptrdiff_t>(run.textStart);
    // Copied through iterators because a deque is not contiguous: a run may cross from one chunk
    // to the next.
    p.runs.push_back({std::string(start, start + run.textSize), fonts_[run.font]});
  }
  return p;
}

void LogDocument::Appended() {
  // The paragraph is rebuilt only when someone listens. An append that continues an open paragraph
  // passes all of it again, not just the new piece.
  if (onAppend) onAppend(At(paragraphs_.size() - 1));
}

void LogDocument::AddText(const std::string& text, const Font& font, bool bullet, bool newLine) {
  // In plain-text mode every call makes a paragraph of its own; `bullet` and `newLine` have no
  // effect.
  if (plainText) {
    paragraphs_.push_back({runs_.size(), 0, false, ParaAlign::Left});
    AppendRun(text, font);
    open_ = false;
  } else {
    // `bullet` counts only for the call that starts the paragraph; later pieces keep what it set.
    if (!open_) paragraphs_.push_back({runs_.size(), 0, bullet, ParaAlign::Left});
    const std::size_t first = paragraphs_.back().firstRun;
    // The empty run that an empty paragraph keeps for its height gives way to text.
    if (runs_.size() - first == 1 && runs_.back().textSize == 0) runs_.pop_back();
    // Empty text adds a run only where the paragraph has none. Appending "" and then "abc" leaves
    // one run, "abc"; appending "" twice leaves one empty run in the later font.
    if (!text.empty() || runs_.size() == first) AppendRun(text, font);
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

// The stores are emptied together since they index each other. The five fonts, the plain-text mode
// and the callback stay.
void LogDocument::Clear() {
  text_.clear();
  runs_.clear();
  paragraphs_.clear();
  fonts_.clear();
  open_ = false;
  logFileName.clear();
}

bool LogDocument::SaveLog(const std::string& fileName) {
  if (paragraphs_.empty()) return false;
  if (logFileName.empty()) {
    MakeParentFolders(fileName);
    const std::string ext = plainText ? ".log" : ".rtf";
    // The given extension is replaced: "out/run.txt" becomes "out/run.rtf", or "out/run(1).rtf"
    // when that exists.
    const std::string stem = fileName.substr(0, ExtensionStart(fileName));
    std::string candidate = stem + ext;
    for (long n = 1; Exists(candidate); ++n) candidate = stem + "(" + std::to_string(n) + ")" + ext;
    logFileName = candidate;
  }
  // Needed for later saves as well, which skip the branch above: the folder may have gone since,
  // or logFileName may have been set by a caller.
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
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    line.clear();
    // Reads the stores directly instead of through At, which would copy a font for each run.
    for (std::size_t r = paragraphs_[i].firstRun; r < RunsEnd(i); ++r) {
      const auto start = text_.begin() + static_cast<std::ptrdiff_t>(runs_[r].textStart);
      line.append(start, start + runs_[r].textSize);
    }
    line += '\n';
    out(line);
  }
}

std::string LogDocument::ToPlainText() const {
  std::string s;
  WritePlainText([&s](std::string_view piece) { s += piece; });
  return s;
}

void LogDocument::WriteRtf(const ByteSink& out) const {
  // The fonts the runs use, in the order of their first use: the tables come first.
  std::vector<bool> seen(fonts_.size());
  // fonts_ itself will not do: it may hold a font that no run uses any more, after AddText has
  // dropped an empty run.
  std::vector<Font> used;
  for (const StoredRun& run : runs_) {
    if (seen[run.font]) continue;
    seen[run.font] = true;
    used.push_back(fonts_[run.font]);
  }
  RtfWriter writer(used, out);
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) writer.Add(At(i));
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
