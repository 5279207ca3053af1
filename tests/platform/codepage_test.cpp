/*
 * Conversions between UTF-8, Windows-1250 and ISO-8859-2 are compared with literal bytes, and
 * converted back where nothing is lost. A parameterised table covers characters the target lacks
 * and malformed input. The last test covers changing case and comparing without regard to it, both
 * on UTF-8 text.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace plq {
namespace {

// "Árvíztűrő tükörfúrógép" in Windows-1250 and in ISO-8859-2.
const std::string kUtf8 = "Árvíztűrő tükörfúrógép";
// One byte per letter, 22 in all, against 31 in UTF-8. A hex escape swallows every hex digit after
// it, so each one here relies on the next letter lying outside a-f.
const std::string kCp1250 = "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p";

TEST(CodePageTest, HungarianRoundTrips) {
  EXPECT_EQ(Utf8ToWin1250(kUtf8), kCp1250);
  EXPECT_EQ(Win1250ToUtf8(kCp1250), kUtf8);
  // ISO-8859-2 puts these letters at the same places, except for none of them here.
  EXPECT_EQ(Utf8ToLatin2(kUtf8), kCp1250);
  EXPECT_EQ(ConvertText(Utf8ToLatin2(kUtf8), CodePage::Iso88592, CodePage::Utf8), kUtf8);
}

TEST(CodePageTest, CodePagesDifferWhereTheyShould) {
  // Š is 0x8A in Windows-1250 and 0xA9 in ISO-8859-2; € exists only in Windows-1250.
  EXPECT_EQ(Utf8ToWin1250("Š€"), "\x8A\x80");
  EXPECT_EQ(Utf8ToLatin2("Š€"), "\xA9?");
}

struct LossCase {
  std::string in;
  CodePage from, to;
  std::string out;
};

class CodePageLossTest : public testing::TestWithParam<LossCase> {};

// Marks count characters, not bytes: the three bytes of → give one, and so does a sequence cut off
// after two. A stray 0xFF costs only itself, so the z after it survives.
TEST_P(CodePageLossTest, UnrepresentableBecomesOneQuestionMark) {
  EXPECT_EQ(ConvertText(GetParam().in, GetParam().from, GetParam().to), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageLossTest,
    testing::Values(LossCase{"a→b", CodePage::Utf8, CodePage::Windows1250, "a?b"},
                    LossCase{"x😀y", CodePage::Utf8, CodePage::Windows1250, "x?y"},
                    LossCase{"ab\xE2\x86", CodePage::Utf8, CodePage::Windows1250, "ab?"},
                    LossCase{"a\xFFz", CodePage::Utf8, CodePage::Windows1250, "a?z"},
                    LossCase{"", CodePage::Utf8, CodePage::Windows1250, ""},
                    LossCase{"plain", CodePage::Windows1250, CodePage::Utf8, "plain"},
                    LossCase{std::string("a\0b", 3), CodePage::Windows1250, CodePage::Utf8,
                             std::string("a\0b", 3)}));

TEST(CodePageTest, LongTextConvertsWhole) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += kUtf8;
  std::string once = Utf8ToWin1250(big);
  // 22 bytes times 20000 is 440000, from 620000 bytes of UTF-8.
  EXPECT_EQ(once.size(), kCp1250.size() * 20000);
  EXPECT_EQ(Win1250ToUtf8(once), big);
}

TEST(CaseTest, AccentedLettersFoldBothWays) {
  EXPECT_EQ(Utf8Upper(kUtf8), "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
  EXPECT_EQ(Utf8Lower("ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"), "árvíztűrő tükörfúrógép");
  EXPECT_EQ(Utf8Upper("ščžťľ ß ÿ"), "ŠČŽŤĽ ß Ÿ");
  EXPECT_TRUE(EqualsNoCase("ProxyEnabled", "PROXYENABLED"));
  EXPECT_TRUE(EqualsNoCase("Frissítő", "FRISSÍTŐ"));
  // Folding removes case only: i and í stay different letters.
  EXPECT_FALSE(EqualsNoCase("Frissito", "Frissítő"));
  EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
  EXPECT_TRUE(EqualsNoCase("", ""));
}

}  // namespace
}  // namespace plq
