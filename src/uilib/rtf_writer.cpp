/*
 * Turns paragraphs of formatted runs into RTF text, gathered in one buffer that goes to the sink
 * in pieces. The constructor fixes the font and colour tables and puts the head into the buffer;
 * paragraphs then refer to the tables by index. They come either straight through Add or as text
 * made by the const AppendParagraph and handed over, in document order, with AddMade. Finish must
 * come last: it closes the document and sends what is still buffered.
 */
#include "uilib/rtf_writer.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "platform/codepage.h"
#include "uilib/rtf_charset.h"

namespace plq {
namespace {

// Index of value in list, appending it when new. Logs use a handful of fonts and colours,
// so a linear search stays cheap.
template <typename T>
int IndexOf(std::vector<T>& list, const T& value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it != list.end()) return static_cast<int>(it - list.begin());
  list.push_back(value);
  return static_cast<int>(list.size()) - 1;
}

// Two digits hold one byte, so `byte` must stay below 256: 0xE1 becomes \'e1.
void AppendHex(std::string& out, unsigned byte) {
  static const char digits[] = "0123456789abcdef";
  out += "\\'";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// A \uN? escape; N is the UTF-16 unit as a signed 16-bit number.
void AppendUnicode(std::string& out, unsigned unit) {
  out += "\\u";
  out += std::to_string(static_cast<int>(static_cast<std::int16_t>(unit)));
  out += '?';
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // DecodeUtf8 moves i past the character it read; the loop has no step of its own.
    char32_t c = DecodeUtf8(text, i);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\line ";
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c == '\r') {
      // Paragraphs end with \par; a stray carriage return carries nothing.
    } else if (c < 0x20) {
      AppendHex(out, static_cast<unsigned>(c));
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (int b = UnicodeToCp1250(c); b >= 0) {
      AppendHex(out, static_cast<unsigned>(b));
    } else if (c < 0x10000) {
      AppendUnicode(out, static_cast<unsigned>(c));
    } else {
      char32_t v = c - 0x10000;
      AppendUnicode(out, 0xD800 + (v >> 10));
      AppendUnicode(out, 0xDC00 + (v & 0x3FF));
    }
  }
}

const char* AlignWord(ParaAlign a) {
  switch (a) {
    case ParaAlign::Right:
      return "\\qr";
    case ParaAlign::Center:
      return "\\qc";
    case ParaAlign::Justify:
      return "\\qj";
    case ParaAlign::Left:
      break;
  }
  return "\\ql";
}

}  // namespace

RtfWriter::RtfWriter(const std::vector<Font>& fonts, ByteSink out) : out_(std::move(out)) {
  for (const Font& f : fonts) {
    IndexOf(names_, f.name);
    IndexOf(colors_, f.color);
  }
  // \deff0 below names font 0, so the table needs an entry even when no fonts were given.
  if (names_.empty()) names_.push_back(Font{}.name);

  std::string& rtf = pending_;
  rtf = "{\\rtf1\\ansi\\ansicpg1250\\deff0\\uc1\n{\\fonttbl";
  for (size_t i = 0; i < names_.size(); ++i) {
    rtf += "{\\f" + std::to_string(i) + "\\fnil\\fcharset238 ";
    AppendEscaped(rtf, names_[i]);
    rtf += ";}";
  }
  rtf += "}\n{\\colortbl ;";
  for (const Color& c : colors_) {
    char entry[48];
    std::snprintf(entry, sizeof entry, "\\red%d\\green%d\\blue%d;", c.r, c.g, c.b);
    rtf += entry;
  }
  rtf += "}\n";
  // An A4 page with 2 cm margins: the logs are printed on A4.
  rtf += "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134\n";
  rtf += "\\viewkind4\n";
}

namespace {

// One paragraph's RTF; `font` and `color` give the tables' indexes.
template <typename FontIndex, typename ColorIndex>
void AppendParagraphWith(const Paragraph& p, std::string& body, FontIndex font, ColorIndex color) {
  // \pard here and \plain before each run reset the state, so that neither spacing nor bold
  // carries over from what was written before.
  body += "\\pard";
  body += AlignWord(p.align);
  if (p.spaceAfter > 0) body += "\\sa" + std::to_string(p.spaceAfter);
  if (p.bullet) body += "\\fi-360\\li360{\\pntext\\'95\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'95}}";
  for (const TextRun& r : p.runs) {
    const Font& f = r.font;
    body += "\\plain\\f" + std::to_string(font(f.name));
    // \fs counts half points: 10 pt is \fs20. The lower bound keeps a size of zero or less from
    // reaching the file.
    body += "\\fs" + std::to_string(std::max(1, f.sizePt * 2));
    // Colour 0 of the table is "automatic"; ours start at 1.
    body += "\\cf" + std::to_string(color(f.color) + 1);
    if (f.bold) body += "\\b";
    if (f.italic) body += "\\i";
    if (f.underline) body += "\\ul";
    // Ends the last control word; without it a text starting with "2" would turn \cf1 into \cf12.
    body += ' ';
    AppendEscaped(body, r.text);
  }
  body += "\\par\n";
}

template <typename T>
int GivenIndex(const std::vector<T>& list, const T& value) {
  // Only searches, never appends: the tables are already written in the head, and several threads
  // may be reading them.
  auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) throw std::logic_error("RTF: a font not given at the start");
  return static_cast<int>(it - list.begin());
}

}  // namespace

void RtfWriter::Add(const Paragraph& p) {
  AppendParagraphWith(
      p, pending_, [this](const std::string& name) { return IndexOf(names_, name); },
      [this](const Color& c) { return IndexOf(colors_, c); });
  // Flushes from 32768 bytes on, between paragraphs, so a piece can be longer than that.
  if (pending_.size() >= 1 << 15) Flush();
}

void RtfWriter::AppendParagraph(const Paragraph& p, std::string& out) const {
  AppendParagraphWith(
      p, out, [this](const std::string& name) { return GivenIndex(names_, name); },
      [this](const Color& c) { return GivenIndex(colors_, c); });
}

void RtfWriter::AddMade(const std::string& rtf) {
  pending_ += rtf;
  if (pending_.size() >= 1 << 15) Flush();
}

void RtfWriter::Finish() {
  // Closes the group that the constructor opened with {\rtf1.
  pending_ += "}\n";
  Flush();
}

void RtfWriter::Flush() {
  out_(pending_);
  pending_.clear();
}

}  // namespace plq
