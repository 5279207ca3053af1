/*
 * Checks the building blocks of a mail and then the whole. Header texts, mailboxes and
 * quoted-printable bodies are compared with exact encoded strings, while a complete message is
 * written to a file and read back through ParseMail, so that an independent parser judges it.
 * Accented input is UTF-8 here and ISO-8859-2 in the message.
 */
#include "report/mime_message.h"

#include <gtest/gtest.h>

#include "mail_reader.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

struct HeaderCase {
  const char* text;
  const char* encoded;
};

class HeaderTextTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTextTest, EncodesOnlyWhatNeedsIt) {
  // Plain ASCII must come back unchanged; an encoded word appears only when the text could not
  // stand in a header as it is.
  EXPECT_EQ(EncodeHeaderText(GetParam().text), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderTextTest,
    ::testing::Values(HeaderCase{"Kalvora v:16.1 update", "Kalvora v:16.1 update"},
                      HeaderCase{"", ""},
                      // ISO-8859-2: í = ED, é = E9, ő = F5; blank as "_", ":" and "." escaped.
                      HeaderCase{"Kalvora v:16.1 frissítése",
                                 "=?ISO-8859-2?Q?Kalvora_v=3A16=2E1_friss=EDt=E9se?="},
                      HeaderCase{"Tűrő", "=?ISO-8859-2?Q?T=FBr=F5?="},
                      // Text that merely looks like an encoded word is encoded itself.
                      HeaderCase{"=?x?", "=?ISO-8859-2?Q?=3D=3Fx=3F?="},
                      // A line break in a value cannot start a new header.
                      HeaderCase{"a\r\nBcc: x", "=?ISO-8859-2?Q?a=0D=0ABcc=3A_x?="}));

TEST(HeaderTextTest, LongTextIsFoldedIntoShortWords) {
  std::string text;
  // Ten characters times twenty gives 200, far more than one encoded word may hold.
  for (int i = 0; i < 20; ++i) text += "árvíztűrő ";
  std::string encoded = EncodeHeaderText(text);
  size_t start = 0;
  while (start < encoded.size()) {
    size_t end = encoded.find("\r\n", start);
    if (end == std::string::npos) end = encoded.size();
    // 76 is the limit RFC 2047 sets for a header line that contains an encoded word.
    EXPECT_LE(end - start, 76u);
    start = end + 2;
  }
}

struct MailboxCase {
  const char* name;
  const char* address;
  const char* formatted;  // empty: refused
};

class MailboxTest : public ::testing::TestWithParam<MailboxCase> {};

TEST_P(MailboxTest, FormatsOrRefuses) {
  const auto& c = GetParam();
  if (std::string(c.formatted).empty()) {
    EXPECT_THROW(FormatMailbox({c.name, c.address}), Error);
  } else {
    EXPECT_EQ(FormatMailbox({c.name, c.address}), c.formatted);
  }
}

// A quote inside a name gets a backslash, and a name with accents becomes an encoded word without
// quotes. An address that is empty, holds a line break or closes the angle bracket early is
// refused, since it could not stand for one mailbox.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxTest,
    ::testing::Values(
        MailboxCase{"RDV/PLQ", "plq@vendor.example", "\"RDV/PLQ\" <plq@vendor.example>"},
        MailboxCase{"", "a@b.example", "<a@b.example>"},
        MailboxCase{"Say \"hi\"", "a@b.example", "\"Say \\\"hi\\\"\" <a@b.example>"},
        MailboxCase{"Kovács", "a@b.example", "=?ISO-8859-2?Q?Kov=E1cs?= <a@b.example>"},
        MailboxCase{"x", "", ""}, MailboxCase{"x", "a@b\r\nBcc: c@d", ""},
        MailboxCase{"x", "a@b> <c@d", ""}));

TEST(QuotedPrintableTest, KeepsHardBreaksAndEscapes) {
  // The blank before the hard break becomes =20 because mail transport may strip blanks at line
  // ends; E9 is a raw byte above ASCII.
  EXPECT_EQ(QuotedPrintable("a=b\r\nc \r\n\xe9"), "a=3Db\r\nc=20\r\n=E9");
  std::string longLine(100, 'x');
  std::string qp = QuotedPrintable(longLine);
  // 75 characters and the "=" of the soft break fill the 76 allowed.
  EXPECT_EQ(qp, std::string(75, 'x') + "=\r\n" + std::string(25, 'x'));
}

// Every encoded line stays within 76 characters, and a blank is encoded only where it would
// end a line: before a hard break or at the end, not before a soft break.
TEST(QuotedPrintableTest, BlanksAtLineEndsKeepLinesShort) {
  // x.substr(n) is 76 - n characters long. In the first case 73 + 3 for "=20" is exactly 76; in
  // the second 74 + 3 would be 77, so the code moves to the next line. In the last, 74, the blank
  // and "=" make 76, and the blank may stay bare because the "=" follows it.
  const std::string x(76, 'x');
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {x.substr(3) + " \r\nz", x.substr(3) + "=20\r\nz"},       // the code just fits
      {x.substr(2) + " \r\nz", x.substr(2) + "=\r\n=20\r\nz"},  // it moves behind a soft break
      {x.substr(1) + " ", x.substr(1) + "=\r\n=20"},            // the same at the end
      {x.substr(2) + " y" + x.substr(1), x.substr(2) + " =\r\ny" + x.substr(2) + "=\r\nx"},
  };
  for (const auto& c : cases) {
    const std::string qp = QuotedPrintable(c.text);
    EXPECT_EQ(qp, c.encoded);
    // The bound includes qp.size() so that an empty last line is visited too; the step past the
    // end then finishes the loop.
    for (std::size_t start = 0, end; start <= qp.size(); start = end + 2) {
      end = qp.find("\r\n", start);
      if (end == std::string::npos) end = qp.size();
      EXPECT_LE(end - start, 76u) << qp;
    }
  }
}

TEST(MimeMessageTest, MailReaderSeesTheNestedHtmlPart) {
  MailMessage m;
  m.from = {"Kovács Éva <&>", "sender@example.test"};
  m.to = {"RDV/PLQ", "rcpt@example.test"};
  m.subject = "Kalvora v:16.1.0.1 frissítése";
  m.date = {2024, 3, 5, 9, 7, 3, 0};
  // Longer than 76 characters, so it must be folded on the way out and joined again by the reader.
  std::string longLine = "Számítógép  | Partíció ----: <b>" + std::string(90, 'x') + "</b><br>";
  m.html = "<html>\r\n<tt>\r\n" + longLine + "\r\n= trailing \r\n</html>\r\n";
  test::TempDir dir;
  test::WriteFile(dir.path() / "m.eml", BuildMimeMessage(m, "t1"));

  test::ReadMail mail = test::ParseMail(dir.path() / "m.eml");
  EXPECT_EQ(mail.subject, m.subject);
  EXPECT_EQ(mail.fromName, m.from.displayName);
  EXPECT_EQ(mail.fromAddr, m.from.address);
  EXPECT_EQ(mail.toName, "RDV/PLQ");
  EXPECT_EQ(mail.toCount, 1);
  EXPECT_TRUE(mail.dateOk);
  EXPECT_EQ(mail.parts, (std::vector<std::string>{"multipart/mixed", "  multipart/alternative",
                                                  "    text/html"}));
  EXPECT_EQ(mail.charset, "iso-8859-2");
  // The empty last entry stands for what follows the final CR LF.
  EXPECT_EQ(mail.bodyLines,
            (std::vector<std::string>{"<html>", "<tt>", longLine, "= trailing ", "</html>", ""}));
}

TEST(MimeMessageTest, DateHeaderUsesEnglishNamesAndTheZoneOffset) {
  std::string d = FormatMailDate({2024, 3, 5, 9, 7, 3, 0});
  EXPECT_EQ(d.substr(0, 25), "Tue, 05 Mar 2024 09:07:03");
  // Character 25 is the blank after the time. Only the sign is checked, as the offset depends on
  // the zone of the machine running the test.
  EXPECT_TRUE(d[26] == '+' || d[26] == '-') << d;
}

}  // namespace
}  // namespace plq
