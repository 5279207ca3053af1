/*
 * Turns RTF text into paragraphs of formatted runs in a single pass. Run cuts the input into
 * braces, control words and text bytes; a brace saves or restores the State, and a control word
 * changes where text goes or how it looks. Characters gather in text_ until the format changes,
 * then become a run of para_, which Finish moves to out_. The font and colour tables are filled on
 * the way, so they have to come before the text that refers to them. An instance serves for one
 * Run, since the result is moved out.
 */
#include "uilib/rtf_reader.h"

#include <cctype>
#include <charconv>
#include <string>

#include "platform/codepage.h"
#include "platform/error.h"
#include "uilib/rtf_charset.h"

namespace plq {
namespace {

// Where text bytes go: Text feeds the paragraph, FontTable the font names, ColorTable only heeds
// its semicolons, BulletText and Skip drop them. Formatting words still act in BulletText, but not
// in Skip.
enum class Dest { Text, FontTable, ColorTable, BulletText, Skip };

// What a group sets; a closing brace restores the enclosing group's state.
struct State {
  Dest dest = Dest::Text;
  // -1 until \f is met: the \deff font applies.
  int font = -1;
  int halfPoints = 24;
  int color = 0;
  bool bold = false, italic = false, underline = false;
  int skipAfterUnicode = 1;  // \ucN
};

// A font table entry.
struct FontEntry {
  int number = 0;
  std::string name;
  RtfCodePage page = RtfCodePage::Cp1250;
};

RtfCodePage PageOfCharset(int charset, RtfCodePage fallback) {
  switch (charset) {
    case 238:
      return RtfCodePage::Cp1250;
    case 0:
      return RtfCodePage::Cp1252;
    default:
      return fallback;
  }
}

// Destinations whose text is not part of the document.
bool IsSkippedDestination(std::string_view word) {
  static constexpr std::string_view skipped[] = {"stylesheet", "info",         "pict",
                                                 "object",     "header",       "footer",
                                                 "headerl",    "headerr",      "headerf",
                                                 "footerl",    "footerr",      "footerf",
                                                 "footnote",   "listtable",    "listoverridetable",
                                                 "revtbl",     "rsidtbl",      "generator",
                                                 "xmlnstbl",   "themedata",    "colorschememapping",
                                                 "datastore",  "latentstyles", "fldinst",
                                                 "pn",         "filetbl",      "nonshppict",
                                                 "bkmkstart",  "bkmkend",      "author",
                                                 "operator",   "title",        "company",
                                                 "template"};
  for (auto s : skipped)
    if (word == s) return true;
  return false;
}

class Reader {
 public:
  explicit Reader(std::string_view rtf) : in_(rtf) {}

  std::vector<Paragraph> Run() {
    size_t start = in_.find_first_not_of(" \t\r\n");
    // Only the first five characters are compared, so whatever version digit follows \rtf is
    // accepted. An empty or blank text gives npos, which has to be tested first because compare
    // would throw on it.
    if (start == std::string_view::npos || in_.compare(start, 5, "{\\rtf") != 0)
      throw Error("Nem RTF dokumentum");
    pos_ = start;
    while (pos_ < in_.size()) {
      char c = in_[pos_++];
      if (c == '{') {
        // A copy is saved and st_ stays as it is, so a nested group starts with the enclosing
        // format and destination.
        stack_.push_back(st_);
        groupStart_ = true;
        continue;
      }
      if (c == '}') {
        // Must run before the state is restored: FlushText reads the closing group's font from
        // st_.
        EndGroup();
        if (stack_.empty()) break;  // the document's own group closed
        st_ = stack_.back();
        stack_.pop_back();
        continue;
      }
      bool first = groupStart_;
      groupStart_ = false;
      if (c == '\\') {
        ControlWord(first);
      } else if (c != '\r' && c != '\n') {
        TextByte(static_cast<unsigned char>(c));
      }
    }
    FlushText();
    if (!para_.runs.empty()) Finish(false);
    return std::move(out_);
  }

 private:
  void ControlWord(bool groupStart) {
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      ControlSymbol(c, groupStart);
      return;
    }
    size_t begin = pos_;
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    std::string_view word = in_.substr(begin, pos_ - begin);
    bool hasParam = false;
    int param = 0;
    // A number that does not fit an int leaves param at 0, as does a lone minus sign, yet hasParam
    // is still true.
    if (pos_ < in_.size() &&
        (in_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(in_[pos_])))) {
      size_t numBegin = pos_;
      ++pos_;
      while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) ++pos_;
      std::from_chars(in_.data() + numBegin, in_.data() + pos_, param);
      hasParam = true;
    }
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiting space belongs to the word
    if (pendingSkip_ > 0 && word != "u") {
      --pendingSkip_;  // a control word counts as one fallback character of \uN
      return;
    }
    Word(word, hasParam, param, groupStart);
  }

  void ControlSymbol(char c, bool groupStart) {
    switch (c) {
      case '\'': {
        unsigned value = 0;
        if (pos_ + 2 <= in_.size()) {
          std::from_chars(in_.data() + pos_, in_.data() + pos_ + 2, value, 16);
          pos_ += 2;
        }
        // The whole \'xx is one fallback character; its two digits are consumed above, or they
        // would show up as text.
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          return;
        }
        TextByte(static_cast<unsigned char>(value), true);
        return;
      }
      case '*':
        if (groupStart || st_.dest != Dest::Text) ignorableNext_ = true;
        return;
      case '~':
        Char(0xA0);
        return;
      case '_':
        Char(0x2011);
        return;
      case '-':
        return;  // optional hyphen
      case '\r':
      case '\n':
        // In a CR LF pair the CR is taken here and Run drops the LF, so one paragraph ends, not
        // two.
        Finish(true);  // "\" before a line end is \par
        return;
      case '\\':
      case '{':
      case '}':
        TextByte(static_cast<unsigned char>(c));
        return;
      default:
        return;  // symbols this reader does not show (\| \: ...)
    }
  }

  // Order matters here: destinations are recognised first, then the word is read by the rules of
  // the current destination, and only document or bullet text reaches Format.
  void Word(std::string_view w, bool hasParam, int param, bool groupStart) {
    if (ignorableNext_) {
      ignorableNext_ = false;
      // Inside {\* ...} only what we know is read; the rest is skipped whole.
      if (w != "fldrslt") {
        // Set on the current group's state, so it lasts until the closing brace, nested groups
        // included.
        st_.dest = Dest::Skip;
        return;
      }
    }
    if (groupStart && IsSkippedDestination(w)) {
      st_.dest = Dest::Skip;
      return;
    }
    if (w == "fonttbl") {
      st_.dest = Dest::FontTable;
    } else if (w == "colortbl") {
      st_.dest = Dest::ColorTable;
      colorOpen_ = false;
    } else if (w == "pntext") {
      st_.dest = Dest::BulletText;
      // The bullet's own characters are dropped by TextByte; the paragraph carries just this flag.
      para_.bullet = true;
    } else if (w == "pnlvlblt") {
      // Reached inside {\*\pn ...} too, where \pn has already set Skip, so this test must stay
      // ahead of the Skip return below.
      para_.bullet = true;
    } else if (st_.dest == Dest::Skip) {
      return;
    } else if (st_.dest == Dest::FontTable) {
      if (w == "f") {
        fonts_.push_back({param, "", defaultPage_});
        fontClosed_ = false;
      } else if (w == "fcharset" && !fonts_.empty()) {
        fonts_.back().page = PageOfCharset(param, defaultPage_);
      }
    } else if (st_.dest == Dest::ColorTable) {
      // The first word after a semicolon opens an entry and the next ones fill it. In
      // ";\red255\green0\blue0;" the lone semicolon makes entry 0 and the red one becomes entry 1,
      // which \cf1 picks.
      if (!colorOpen_) {
        colors_.push_back({});
        colorOpen_ = true;
      }
      auto v = static_cast<std::uint8_t>(param);
      if (w == "red") colors_.back().r = v;
      if (w == "green") colors_.back().g = v;
      if (w == "blue") colors_.back().b = v;
    } else {
      Format(w, hasParam, param);
    }
  }

  void Format(std::string_view w, bool hasParam, int param) {
    bool on = !hasParam || param != 0;
    if (w == "ansicpg") {
      // Font entries copy this page when they are created, so \ansicpg affects only the ones after
      // it.
      defaultPage_ = param == 1252 ? RtfCodePage::Cp1252 : RtfCodePage::Cp1250;
    } else if (w == "deff") {
      defaultFont_ = param;
    } else if (w == "par" || w == "row") {
      // \row ends a paragraph like \par and \cell gives a tab, so a row with cells A and B reads
      // as A, tab, B, tab.
      Finish(true);
    } else if (w == "line") {
      Char('\n');
    } else if (w == "tab" || w == "cell") {
      Char('\t');
    } else if (w == "pard") {
      para_.bullet = false;
      para_.align = ParaAlign::Left;
      para_.spaceAfter = 0;
    } else if (w == "ql") {
      para_.align = ParaAlign::Left;
    } else if (w == "qr") {
      para_.align = ParaAlign::Right;
    } else if (w == "qc") {
      para_.align = ParaAlign::Center;
    } else if (w == "qj") {
      para_.align = ParaAlign::Justify;
    } else if (w == "sa") {
      para_.spaceAfter = param;
    } else if (w == "plain") {
      FlushText();
      int uc = st_.skipAfterUnicode;
      Dest dest = st_.dest;
      st_ = State{};
      st_.skipAfterUnicode = uc;
      st_.dest = dest;
    } else if (w == "f") {
      SetFormat(st_.font, param);
    } else if (w == "fs") {
      SetFormat(st_.halfPoints, hasParam ? param : 24);
    } else if (w == "cf") {
      SetFormat(st_.color, param);
    } else if (w == "b") {
      SetFormat(st_.bold, on);
    } else if (w == "i") {
      SetFormat(st_.italic, on);
    } else if (w == "ul") {
      SetFormat(st_.underline, on);
    } else if (w == "ulnone") {
      SetFormat(st_.underline, false);
    } else if (w == "uc") {
      st_.skipAfterUnicode = param;
    } else if (w == "u") {
      // N is a signed 16-bit number: -8704 + 65536 = 56832, which is 0xDE00.
      int unit = param < 0 ? param + 0x10000 : param;
      UnicodeUnit(static_cast<char32_t>(unit));
      pendingSkip_ = st_.skipAfterUnicode;
    } else if (w == "emdash") {
      Char(0x2014);
    } else if (w == "endash") {
      Char(0x2013);
    } else if (w == "bullet") {
      Char(0x2022);
    } else if (w == "lquote") {
      Char(0x2018);
    } else if (w == "rquote") {
      Char(0x2019);
    } else if (w == "ldblquote") {
      Char(0x201C);
    } else if (w == "rdblquote") {
      Char(0x201D);
    }
  }

  template <typename T, typename V>
  void SetFormat(T& field, V value) {
    // An unchanged value does not cut the run; a changed one flushes first, because FlushText
    // reads the font from the very fields being set.
    if (field == static_cast<T>(value)) return;
    FlushText();
    field = static_cast<T>(value);
  }

  // Joins UTF-16 halves: 0xD83D is held back, then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. A high half followed by some other unit is dropped.
  void UnicodeUnit(char32_t unit) {
    if (unit >= 0xD800 && unit < 0xDC00) {
      highSurrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate_ != 0) {
      Char(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
    } else {
      Char(unit);
    }
    highSurrogate_ = 0;
  }

  void TextByte(unsigned char byte, bool escaped = false) {
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    if (st_.dest == Dest::FontTable) {
      if (fonts_.empty()) return;
      if (byte == ';')
        fontClosed_ = true;
      else if (!fontClosed_)
        EncodeUtf8(RtfByteToUnicode(byte, fonts_.back().page), fonts_.back().name);
      return;
    }
    if (st_.dest == Dest::ColorTable) {
      if (byte == ';') {
        if (!colorOpen_) colors_.push_back({});  // an entry without values: automatic
        colorOpen_ = false;
      }
      return;
    }
    if (st_.dest != Dest::Text) return;
    char32_t c = byte;
    if (byte >= 0x80 || escaped) c = RtfByteToUnicode(byte, PageOfFont());
    if (c != 0) Char(c);
  }

  void Char(char32_t c) {
    if (st_.dest != Dest::Text) return;
    EncodeUtf8(c, text_);
  }

  RtfCodePage PageOfFont() const {
    const FontEntry* f = FindFont(st_.font < 0 ? defaultFont_ : st_.font);
    return f ? f->page : defaultPage_;
  }

  const FontEntry* FindFont(int number) const {
    for (const auto& f : fonts_)
      if (f.number == number) return &f;
    return nullptr;
  }

  Font CurrentFont() const {
    Font f;
    if (const FontEntry* e = FindFont(st_.font < 0 ? defaultFont_ : st_.font)) {
      std::string name = e->name;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (!name.empty()) f.name = name;
    }
    // Rounds up to whole points: 21 half points give 11, 20 give 10.
    f.sizePt = (st_.halfPoints + 1) / 2;
    // Index 0 and indexes outside the table keep the default colour of Font.
    if (st_.color > 0 && static_cast<size_t>(st_.color) < colors_.size())
      f.color = colors_[st_.color];
    f.bold = st_.bold;
    f.italic = st_.italic;
    f.underline = st_.underline;
    return f;
  }

  // Ends the text of the current format as a run.
  void FlushText() {
    if (text_.empty()) return;
    Font f = CurrentFont();
    // Compares resolved fonts, so \fs23 and \fs24, both 12 pt, stay in one run.
    if (!para_.runs.empty() && para_.runs.back().font == f)
      para_.runs.back().text += text_;
    else
      para_.runs.push_back({std::move(text_), f});
    text_.clear();
  }

  // Ends the paragraph; an empty one keeps an empty run in the current font.
  void Finish(bool keepEmpty) {
    if (st_.dest != Dest::Text) return;
    FlushText();
    if (para_.runs.empty() && keepEmpty) para_.runs.push_back({"", CurrentFont()});
    Paragraph next;
    // Alignment and spacing last until \pard or a new setting; the bullet flag belongs to one
    // paragraph.
    next.align = para_.align;
    next.spaceAfter = para_.spaceAfter;
    next.bullet = false;
    out_.push_back(std::move(para_));
    para_ = std::move(next);
  }

  void EndGroup() {
    // The text of a group ends with it (its format ends there).
    if (st_.dest == Dest::Text) FlushText();
    ignorableNext_ = false;
    // A fallback does not reach past the closing brace of its group.
    pendingSkip_ = 0;
  }

  std::string_view in_;
  size_t pos_ = 0;
  State st_;
  std::vector<State> stack_;
  bool groupStart_ = false, ignorableNext_ = false;
  int pendingSkip_ = 0;
  char32_t highSurrogate_ = 0;
  RtfCodePage defaultPage_ = RtfCodePage::Cp1250;
  int defaultFont_ = 0;
  std::vector<FontEntry> fonts_;
  bool fontClosed_ = false;
  std::vector<Color> colors_;
  bool colorOpen_ = false;
  std::string text_;
  Paragraph para_;
  std::vector<Paragraph> out_;
};

}  // namespace

std::vector<Paragraph> ReadRtf(std::string_view rtf) {
  return Reader(rtf).Run();
}

}  // namespace plq
