// RTF: what the log writes, what the reader makes of it and of the page texts, and what
// LibreOffice makes of a saved log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/error.h"
#include "support/temp_dir.h"
#include "uilib/log_document.h"
#include "uilib/rtf_reader.h"

namespace plq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The mixed log of the tests: a head, bold and regular errors, accents, an empty line,
// characters RTF must escape and characters beyond Windows-1250.
LogDocument MixedLog() {
  LogDocument doc;
  doc.AddHead("Kalvora HR frissítése");
  doc.AddInf("Árvíztűrő tükörfúrógép ŐőŰű");
  doc.AddDef("");
  doc.AddErr("Hiba! Sikertelen letöltés!", true);
  // The backslash, the braces and the tab all need escaping or a control word in RTF; the writer
  // test searches for the escaped form of this text.
  doc.AddErr("C:\\kalvora\\{update}\tmodul");
  doc.AddDef("Ω € 😀 “idézet”");
  doc.AddInf("two\nlines", true);
  return doc;
}

TEST(RtfWriter, WritesCodePage1250WithEscapes) {
  std::string rtf = MixedLog().ToRtf();
  // rfind with position 0 can match at the very start only, which makes this a prefix test.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1250", 0), 0u);
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0"), std::string::npos);
  EXPECT_NE(rtf.find("\\red255\\green0\\blue0;"), std::string::npos);
  EXPECT_NE(rtf.find("\\'c1rv\\'edzt\\'fbr\\'f5"), std::string::npos);  // Árvíztűrő
  EXPECT_NE(rtf.find("\\u937?"), std::string::npos);                    // Ω
  EXPECT_NE(rtf.find("\\u-10179?\\u-8704?"), std::string::npos);        // 😀 as two units
  EXPECT_NE(rtf.find("C:\\\\kalvora\\\\\\{update\\}\\tab "), std::string::npos);
  EXPECT_NE(rtf.find("\\fs28"), std::string::npos);  // the 14 pt head
  // The loop variable is unsigned because a signed char of 0x80 or more would be negative and pass
  // the comparison unnoticed.
  for (unsigned char c : rtf) EXPECT_LT(c, 0x80) << "RTF must be 7-bit text";
}

TEST(RtfRoundTrip, TextFontsColoursAndStylesSurvive) {
  LogDocument doc = MixedLog();
  doc.textDefFont.italic = true;
  doc.textDefFont.underline = true;
  doc.AddDef("italic underlined");
  LogDocument back = LogDocument::FromRtf(doc.ToRtf());
  // Stops the test on a difference, since the loop indexes both documents with the numbers of the
  // first one.
  ASSERT_EQ(back.Paragraphs().size(), doc.Paragraphs().size());
  for (size_t i = 0; i < doc.Paragraphs().size(); ++i) {
    const Paragraph& want = doc.Paragraphs()[i];
    const Paragraph& got = back.Paragraphs()[i];
    ASSERT_EQ(got.runs.size(), want.runs.size()) << "paragraph " << i;
    for (size_t r = 0; r < want.runs.size(); ++r) {
      EXPECT_EQ(got.runs[r].text, want.runs[r].text) << "paragraph " << i;
      EXPECT_EQ(got.runs[r].font, want.runs[r].font) << "paragraph " << i;
    }
  }
}

TEST(RtfRoundTrip, AnOpenLastParagraphIsKept) {
  LogDocument doc;
  doc.AddInf("done");
  // The last argument leaves the paragraph open. Its text must come back as a second paragraph,
  // neither dropped nor joined to "done".
  doc.AddInf("no line end", false, false);
  LogDocument back = LogDocument::FromRtf(doc.ToRtf());
  ASSERT_EQ(back.Paragraphs().size(), 2u);
  EXPECT_EQ(back.Paragraphs()[1].Text(), "no line end");
}

// A piece of RTF and the paragraphs' texts the reader gives for it ("|" between them).
struct ReadCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores.
  const char* what;
  std::string rtf;
  std::string texts;
};

class RtfReaderText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RtfReaderText, GivesTheDocumentsText) {
  std::string texts;
  bool first = true;
  for (const Paragraph& p : ReadRtf(GetParam().rtf)) {
    // A flag is needed because an empty first paragraph leaves texts empty: three paragraphs "",
    // "" and "x" must give "||x", while a test for empty texts would give "x".
    if (!first) texts += "|";
    texts += p.Text();
    first = false;
  }
  EXPECT_EQ(texts, GetParam().texts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RtfReaderText,
    ::testing::Values(
        ReadCase{"par_and_line", R"({\rtf1 a\par b\line c\par})", "a|b\nc"},
        ReadCase{"hex_in_1250", R"({\rtf1\ansi\ansicpg1250 \'f5\'fb\'c1\par})", "őűÁ"},
        ReadCase{"hex_in_1252", R"({\rtf1\ansi\ansicpg1252 \'f5\'e9\par})", "õé"},
        ReadCase{"font_charset_wins",
                 R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset238 Arial;}}\f0 \'f5\par})", "ő"},
        ReadCase{"unicode_skips_fallback", R"({\rtf1\uc1 x\u337?y\u8364\'80z\par})", "xőy€z"},
        ReadCase{"uc0_skips_nothing", R"({\rtf1\uc0 \u337 ?\par})", "ő?"},
        ReadCase{"uc2", R"({\rtf1\uc2 \u337??x\par})", "őx"},
        ReadCase{"negative_unicode", R"({\rtf1 \u-1?\par})", "\xEF\xBF\xBF"},
        ReadCase{"surrogates", R"({\rtf1 \u-10179?\u-8704?\par})", "😀"},
        ReadCase{"escapes", R"({\rtf1 \\ \{ \}\tab x\~y\par})", "\\ { }\tx\xC2\xA0y"},
        ReadCase{"ignorable_destination", R"({\rtf1 a{\*\generator Foo 1.0;}b\par})", "ab"},
        ReadCase{"skipped_groups",
                 R"({\rtf1{\info{\title T}}{\stylesheet{\s0 Normal;}}{\header H\par}x\par})", "x"},
        ReadCase{"field_result_kept",
                 R"({\rtf1{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}}\par})", "link"},
        ReadCase{"raw_line_ends_ignored", "{\\rtf1 a\r\nb\\par}", "ab"},
        ReadCase{"text_after_last_par", R"({\rtf1 a\par b})", "a|b"},
        ReadCase{"unbalanced_end", R"({\rtf1 a\par b)", "a|b"},
        ReadCase{"empty_paragraphs", R"({\rtf1 \par\par x\par})", "||x"},
        ReadCase{"bullet_text_hidden", R"({\rtf1{\pntext\'95\tab}item\par})", "item"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RtfReader, RejectsWhatIsNotRtf) {
  EXPECT_THROW(ReadRtf("plain text"), Error);
  EXPECT_THROW(ReadRtf(""), Error);
}

TEST(RtfReader, FormatsFollowGroupsAndPlain) {
  // One paragraph whose format changes three times, giving the runs "Head", "it", "u" and "p". The
  // blank after a control word belongs to the word, so it appears in no run.
  auto paras =
      ReadRtf(R"({\rtf1{\fonttbl{\f0 Arial;}{\f1\fswiss Tahoma;}}{\colortbl;\red0\green0\blue128;})"
              R"(\f1\fs38\cf1\b Head\b0{\i it}\ul u\ulnone\plain p\par})");
  ASSERT_EQ(paras.size(), 1u);
  const auto& runs = paras[0].runs;
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, "Head");
  EXPECT_EQ(runs[0].font.name, "Tahoma");
  // \fs counts half points: 38 / 2 = 19.
  EXPECT_EQ(runs[0].font.sizePt, 19);
  // The colour table opens with a bare ";", which is entry 0, the automatic colour; \cf1 therefore
  // means the blue entry.
  EXPECT_EQ(runs[0].font.color, (Color{0, 0, 128}));
  EXPECT_TRUE(runs[0].font.bold);
  EXPECT_TRUE(runs[1].font.italic);
  // \b0 stands before the group, and a group starts with the format in force around it.
  EXPECT_FALSE(runs[1].font.bold);
  EXPECT_TRUE(runs[2].font.underline);
  EXPECT_FALSE(runs[2].font.italic);  // the group of \i ended
  EXPECT_EQ(runs[3].text, "p");
  EXPECT_FALSE(runs[3].font.underline);
  EXPECT_EQ(runs[3].font.name, "Arial");  // \plain: the default font again
  // RTF's default size is \fs24, 12 points.
  EXPECT_EQ(runs[3].font.sizePt, 12);
  EXPECT_EQ(runs[3].font.color, (Color{0, 0, 0}));
}

TEST(RtfReader, ReadsTheInformationPageText) {
  std::string rtf = test::ReadFile(test::SourceDir() / "resources/rtf/info_211.rtf");
  auto paras = ReadRtf(rtf);
  ASSERT_GE(paras.size(), 3u);
  EXPECT_EQ(paras[0].Text(), "FIGYELEM !");
  EXPECT_EQ(paras[0].align, ParaAlign::Center);
  EXPECT_TRUE(paras[0].runs.at(0).font.bold);
  EXPECT_NE(paras[1].Text().find("győződjön meg róla"), std::string::npos);
  EXPECT_NE(paras[2].Text().find("Frissítő program újbóli futtatása"), std::string::npos);
}

// Runs a shell command; its exit status.
int Shell(const std::string& command) {
  // On Linux std::system returns a wait status, in which exit code 1 reads as 256. Compare the
  // result with 0 only.
  return std::system(command.c_str());
}

// The lines of a text without their line-end forms and trailing blanks; no trailing empties.
std::vector<std::string> Lines(const std::string& text) {
  // Starts with one empty line so that back() is valid for the first character.
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\n')
      out.emplace_back();
    else if (c != '\r')
      out.back() += c;
  }
  // Trimming comes before the removal of trailing empties, so a last line of blanks alone is
  // dropped too. Empty lines in the middle stay, as they are part of the log.
  for (auto& l : out)
    while (!l.empty() && l.back() == ' ') l.pop_back();
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// A log saved as RTF and converted by LibreOffice into other formats beside it.
class RtfLibreOffice : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing LibreOffice fails the test instead of skipping it, and a fatal failure in SetUp
    // keeps the test body from running.
    ASSERT_EQ(Shell("command -v soffice >/dev/null"), 0)
        << "LibreOffice is missing: run scripts/install-deps (libreoffice-writer-nogui)";
    // Convert takes the input path from doc.logFileName, so the log must be saved first.
    ASSERT_TRUE(doc.SaveLog(dir / "update(2024.03.05.).rtf"));
  }
  // The converted file's text. HOME gives LibreOffice a profile of its own, so parallel
  // runs do not collide.
  std::string Convert(const std::string& filter, const std::string& ext) {
    const std::string folder = dir.path().string();
    // The single quotes keep the shell from interpreting the parentheses in the file name and the
    // blanks in the filter. EXPECT is used because ASSERT cannot stand in a function that returns
    // a value.
    EXPECT_EQ(Shell("HOME='" + folder + "' soffice --headless --convert-to '" + filter +
                    "' --outdir '" + folder + "' '" + doc.logFileName + "' >/dev/null 2>&1"),
              0);
    // LibreOffice replaces just the last extension, so the dots of the date stay in the name.
    return test::ReadFile(dir / ("update(2024.03.05.)." + ext));
  }
  TempDir dir;
  LogDocument doc = MixedLog();
};

TEST_F(RtfLibreOffice, OpensTheSavedLogWithItsText) {
  std::string text = Convert("txt:Text (encoded):UTF8", "txt");
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // byte-order mark
  std::string expected;
  // A paragraph with a line break inside adds two lines here, just as it does in the exported
  // text.
  for (const Paragraph& p : doc.Paragraphs()) expected += p.Text() + "\n";
  EXPECT_EQ(Lines(text), Lines(expected));
}

TEST_F(RtfLibreOffice, KeepsColoursBoldSizesAndFonts) {
  // fodt is a single uncompressed XML file, so its attributes can be found by a plain text search.
  const std::string xml = Convert("fodt", "fodt");
  // The search covers the whole file: it shows that a format survived somewhere, not on which
  // paragraph.
  for (const char* attribute :
       {"fo:color=\"#000080\"", "fo:color=\"#008000\"", "fo:color=\"#ff0000\"",
        "fo:font-weight=\"bold\"", "fo:font-size=\"14pt\"", "style:font-name=\"Arial\""})
    EXPECT_NE(xml.find(attribute), std::string::npos) << attribute;
}

// A length of the converted document ("21.001cm", "8.2681in") in millimetres; -1 without it.
double Millimetres(const std::string& xml, const std::string& attribute) {
  const std::string key = attribute + "=\"";
  const std::size_t at = xml.find(key);
  if (at == std::string::npos) return -1;
  std::size_t used = 0;
  // stod reports how many characters it used, and the unit starts right behind them: for
  // "8.2681in" it uses 6, the unit is "in" and the result 8.2681 * 25.4 = 210.01.
  const double value = std::stod(xml.substr(at + key.size()), &used);
  const std::string unit = xml.substr(at + key.size() + used, 2);
  return unit == "in" ? value * 25.4 : unit == "cm" ? value * 10 : unit == "mm" ? value : -1;
}

// The logs are printed on A4.
TEST_F(RtfLibreOffice, OpensOnAnA4Page) {
  const std::string xml = Convert("fodt", "fodt");
  // Half a millimetre of tolerance absorbs the rounding of the unit conversions; the -1 of a
  // missing attribute still fails.
  EXPECT_NEAR(Millimetres(xml, "fo:page-width"), 210, 0.5);
  EXPECT_NEAR(Millimetres(xml, "fo:page-height"), 297, 0.5);
}

}  // namespace
}  // namespace plq
