// The option reader on its own: what getopt_long accepts and how each mistake is told.
#include "platform/command_options.h"

#include <gtest/gtest.h>

namespace plq::test {
namespace {

// The names overlap on purpose: "out" is a whole name and also the start of "output-format", and
// "verbose" and "valid-days" share only their "v". So --verb and --va each fit one form, --o fits
// two, and --out must win as an exact match. Changing a name here can change what the abbreviation
// cases prove.
constexpr OptionForm kForms[] = {
    {"out", true, 'o'}, {"output-format", true}, {"verbose", false, 'v'}, {"valid-days", true}};

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  std::string parsed;  // "name=value;..." then "|" and the operands, or the error
};

// Options appear under their long name even when given by letter, so -v k1 becomes
// "verbose=;|k1;". The ";" after each item keeps an empty value or operand visible, and the "|"
// stands even when nothing was given.
std::string Show(const ParsedArguments& p) {
  std::string text;
  for (const GivenOption& o : p.options) text += o.name + "=" + o.value + ";";
  text += "|";
  for (const std::string& a : p.operands) text += a + ";";
  return text;
}

class OptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTest, ReadsOrRefuses) {
  const OptionCase& c = GetParam();
  std::string got;
  try {
    // A refusal replaces the whole result, so options read before the mistake don't show. An
    // exception of another type isn't caught here and fails the case.
    got = Show(ParseOptions(c.args, kForms));
  } catch (const OptionError& e) {
    got = e.what();
  }
  EXPECT_EQ(got, c.parsed);
}

// getopt_long alone would take --verbose as the value of --out; the reader must refuse that, while
// a lone "-" and a joined "-x" still pass as values.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionTest,
    ::testing::Values(
        OptionCase{"Nothing", {}, "|"},
        OptionCase{"SeparateAndJoined", {"--out", "a", "--valid-days=3"}, "out=a;valid-days=3;|"},
        OptionCase{"OperandsKeepTheirPlaceInAnyOrder",
                   {"k1", "-v", "k2", "--out=x", "k3"},
                   "verbose=;out=x;|k1;k2;k3;"},
        OptionCase{
            "AfterTheDoubleDashAllAreOperands", {"-v", "--", "--out", "-v"}, "verbose=;|--out;-v;"},
        OptionCase{"ShortWithValue", {"-o", "f", "-of2"}, "out=f;out=f2;|"},
        OptionCase{"Abbreviation", {"--verb", "--va=1"}, "verbose=;valid-days=1;|"},
        OptionCase{"ExactNameBeatsLongerOne", {"--out=z"}, "out=z;|"},
        OptionCase{"EmptyJoinedValue", {"--out="}, "out=;|"},
        OptionCase{"DashValueOnlyJoined", {"--out=-x"}, "out=-x;|"},
        OptionCase{"LoneDashIsAValue", {"--out", "-"}, "out=-;|"},
        OptionCase{"Unknown", {"--bogus"}, "Hiba! Ismeretlen kapcsoló: --bogus"},
        OptionCase{"UnknownShort", {"-q"}, "Hiba! Ismeretlen kapcsoló: -q"},
        OptionCase{"UnknownWithValue", {"--bogus=1"}, "Hiba! Ismeretlen kapcsoló: --bogus=1"},
        OptionCase{"MissingValue", {"--out"}, "Hiba! A(z) --out kapcsoló után egy érték kell!"},
        OptionCase{"MissingShortValue", {"-o"}, "Hiba! A(z) -o kapcsoló után egy érték kell!"},
        OptionCase{"ForgottenValueBeforeAnOption",
                   {"--out", "--verbose"},
                   "Hiba! A(z) --out kapcsoló után egy érték kell!"},
        OptionCase{"Ambiguous",
                   {"--o=1"},
                   "Hiba! A(z) --o=1 kapcsoló nem egyértelmű (lehet: --out, --output-format)!"},
        OptionCase{
            "FlagWithValue", {"--verbose=yes"}, "Hiba! A(z) --verbose kapcsoló nem vár értéket!"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both readings stand in one test so that the refused one comes first whatever the test order or
// filter.
TEST(OptionTest, ParsesAgainAfterAnError) {
  EXPECT_THROW(ParseOptions({"--bogus"}, kForms), OptionError);
  // getopt_long's state starts over: the second reading sees its own arguments only.
  EXPECT_EQ(Show(ParseOptions({"x", "--out", "y"}, kForms)), "out=y;|x;");
}

}  // namespace
}  // namespace plq::test
