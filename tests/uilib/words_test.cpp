#include <gtest/gtest.h>

#include "uilib/dialog_text.h"
#include "uilib/words.h"

namespace plq {
namespace {

struct WordCase {
  int n;
  const char* text;
  CharSet delims;
  int pos;
  const char* word;
};

class WordTest : public testing::TestWithParam<WordCase> {};

TEST_P(WordTest, PositionAndWord) {
  const WordCase& c = GetParam();
  EXPECT_EQ(WordPos(c.n, c.text, c.delims), c.pos);
  EXPECT_EQ(ExtractNthWord(c.n, c.text, c.delims), c.word);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WordTest,
    testing::Values(
        // Blanks around key and value are trimmed; there is no third word; N below 1 is nothing.
        WordCase{2, "  Kalvora1 =  /opt/kalvora/hr/  ", {'='}, 13, "/opt/kalvora/hr/"},
        WordCase{1, "  Kalvora1 =  /opt/kalvora/hr/  ", {'='}, 1, "Kalvora1"},
        WordCase{3, "  Kalvora1 =  /opt/kalvora/hr/  ", {'='}, 0, ""},
        WordCase{0, "a=b", {'='}, 0, ""}, WordCase{-1, "a=b", {'='}, 0, ""},
        // Neighbouring delimiters make no empty word; leading ones are skipped.
        WordCase{2, "a::b", {':'}, 4, "b"}, WordCase{1, "::b", {':'}, 3, "b"},
        WordCase{2, "a::", {':'}, 0, ""}, WordCase{1, "", {':'}, 0, ""},
        WordCase{1, ":::", {':'}, 0, ""},
        // Several delimiters; trimming removes tabs and control codes, not inner blanks.
        WordCase{4, "16.1.0.12", {'.'}, 8, "12"},
        WordCase{2, "Debian GNU/Linux 12 |x", {'|'}, 22, "x"},
        WordCase{1, "\t name with  blanks \r|", {'|'}, 1, "name with  blanks"},
        WordCase{3, "a, b;c", {',', ';', ' '}, 6, "c"},
        // Without any delimiter the whole text is one word; 8-bit characters are plain letters.
        WordCase{1, "\xC1rv\xEDzt\xFBr\xF5", {}, 1, "\xC1rv\xEDzt\xFBr\xF5"},
        WordCase{2, "x\xA0y", {'\xA0'}, 3, "y"}));

TEST(CharStringTest, CountsBelowOneGiveNothing) {
  EXPECT_EQ(CharString('-', 72), std::string(72, '-'));
  EXPECT_EQ(CharString('x', 1), "x");
  EXPECT_EQ(CharString('-', 0), "");
  EXPECT_EQ(CharString('-', -1), "");
}

TEST(TrimControlTest, TrimsCodesUpTo32Only) {
  EXPECT_EQ(TrimControl(std::string("\0\x01 a b \x1F\x20", 8)), "a b");
  EXPECT_EQ(TrimControl(" \t\r\n "), "");
  EXPECT_EQ(TrimControl("\x7F"
                        "a\xA0"),
            "\x7F"
            "a\xA0");  // DEL and 8-bit bytes stay
}

}  // namespace
}  // namespace plq

// The message box's lines, as the box and the terminal both break them.
TEST(DialogLinesTest, SemicolonsAndLineBreaksBecomeNewLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hiba az adatbázis megnyitása közben !;(/srv/hr/ibsys.fdb)",
       "Hiba az adatbázis megnyitása közben !\n(/srv/hr/ibsys.fdb)"},
      {"A megadott helyen nem található telepített rendszer!\r\nKérem ellenőrizze!",
       "A megadott helyen nem található telepített rendszer!\nKérem ellenőrizze!"},
      {"egy\rkettő;", "egy\nkettő\n"},
      {";\r\n\r", "\n\n\n"},
      {"", ""},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(plq::DialogLines(text), lines) << text;
}
