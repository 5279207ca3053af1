/*
 * Checks the update notice twice: as body text built in memory, and as a mail sent over SMTP to a
 * server started by the test. The same sample facts and context feed both, so the received mail
 * can be compared with the body the builder returns. The send tests read the result from the log
 * document and, where a server is still running, from its mailbox. Both bodies are split at CR LF,
 * so the line ends are part of what must match.
 */
#include "report/notification.h"

#include <gtest/gtest.h>

#include "mail_reader.h"
#include "report/installation_facts.h"
#include "smtp_fixture.h"
#include "uilib/log_document.h"

namespace plq {
namespace {

// The user name carries accents and "<&>" on purpose: the body test expects them unescaped, and
// the mail test expects them back as the sender's name.
InstallationFacts SampleFacts() {
  InstallationFacts f;
  f.installedVersion = "16.1.0.1";
  f.userName = "Kovács Éva <&>";
  f.companyName = "Tűrő Kft.";
  f.installNo1 = "1234";
  f.installNo2 = "56";
  f.installNumber = "1234/56";
  f.installDate = "2020.01.15.";
  f.osName = "Debian GNU/Linux 12 (bookworm)";
  f.serverVersion = "LI-V3.0.11.33637 Firebird 3.0";
  f.computerName = "dbhost.example";
  f.partitionId = "(N/A)";
  f.diskModel = "(N/A)";
  f.diskSerial = "(N/A)";
  return f;
}

// The empty last member is the list of recalled modules, so the notice has no recall line unless a
// test fills it in a copy.
const NotificationContext kContext{"/var/lib/kalvora/ibsys.fdb", "1.0.0.1", {}};

// The text after the last CR LF is kept even when empty: "a\r\nb\r\n" gives "a", "b" and "". A
// lone LF does not split.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> LogLines(const LogDocument& log) {
  std::vector<std::string> lines;
  for (const auto& p : log.Paragraphs()) lines.push_back(p.Text());
  return lines;
}

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). The label "Telepítés
// dátuma-----------: " has 32 bytes but 29 characters, so a byte count would report aligned labels
// as uneven.
size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(NotificationBodyTest, HasTheLinesAndAlignedLabels) {
  InstallationFacts f = SampleFacts();
  // With no company name the separator stays, so the expected line ends in " | " before the
  // closing tag.
  f.companyName = "";
  std::vector<std::string> lines = Lines(NotificationBody(f, kContext));
  std::vector<std::string> expected = {
      "<html>",
      "<head>",
      "<meta http-equiv=\"content-type\" content=\"text/html;",
      " charset=ISO-8859-2\">",
      "</head>",
      "<body bgcolor=\"#FFFFFF\" text=\"#000000\">",
      "<tt>",
      "<b>Frissítési értesítés!</b><br>",
      "<br>",
      "Felhasználó | Megjegyzés --: <b>Kovács Éva <&> | </b><br>",
      "Rendszer megnevezés, verzió: <b>Kalvora v:16.1.0.1 | 1.0.0.1</b><br>",
      "Regisztrációs szám---------: <b>1234/56</b><br>",
      "Telepítés dátuma-----------: <b>2020.01.15.</b><br>",
      "Adatbázis -----------------: <b>/var/lib/kalvora/ibsys.fdb</b><br>",
      "<br>",
      "Op.rendszer | FireBird ----: <b>Debian GNU/Linux 12 (bookworm) | LI-V3.0.11.33637 "
      "Firebird 3.0</b><br>",
      "Számítógép  | Partíció ----: <b>dbhost.example | (N/A)</b><br>",
      "Meghajtónév | Szériaszám --: <b>(N/A) | (N/A)</b><br>",
      "</body>",
      "</html>",
      "",  // the last line ends with CR LF too
  };
  EXPECT_EQ(lines, expected);
  for (size_t i = 9; i <= 17; ++i) {
    // The blank line at index 14 has no "<b>"; without the skip its whole text would be measured
    // as a label of 4 characters.
    if (lines[i] == "<br>") continue;
    EXPECT_EQ(Utf8Length(lines[i].substr(0, lines[i].find("<b>"))), 29u) << lines[i];
  }
}

// A run that acted on a recall says so in one line per module, right after the database,
// aligned like the others; the rest of the notice is as always.
TEST(NotificationBodyTest, RecallAddsOneAlignedLinePerModule) {
  NotificationContext context = kContext;
  context.recalled = {"0003 | visszaállítva (000004)"};
  const std::vector<std::string> plain = Lines(NotificationBody(SampleFacts(), kContext));
  std::vector<std::string> lines = Lines(NotificationBody(SampleFacts(), context));
  // Guards the fixed index below: the database line is at 13, so the recall line belongs at 14.
  ASSERT_EQ(lines.size(), plain.size() + 1);
  EXPECT_EQ(lines[14], "Visszahívott modul --------: <b>0003 | visszaállítva (000004)</b><br>");
  EXPECT_EQ(Utf8Length(lines[14].substr(0, lines[14].find("<b>"))), 29u);
  lines.erase(lines.begin() + 14);
  EXPECT_EQ(lines, plain);
}

// How a sending can end, and what the log and the mailbox show afterwards.
struct SendCase {
  const char* name;
  bool starttls;     // the server offers STARTTLS
  bool trustCa;      // SmtpCaFile names the test CA
  const char* host;  // how the server is reached
  bool rightPassword;
  bool delivered;
};

// Only the TEST_P below uses this fixture; the plain TESTs that share its name do not take a
// SendCase.
class SendTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendTest, LogsTheOutcomeAndNeverThePassword) {
  const SendCase& c = GetParam();
  test::SmtpServer server(c.starttls);
  ServiceConfig service = server.Service();
  if (!c.trustCa) service.smtpCaFile.clear();
  service.smtpHost = c.host;
  if (!c.rightPassword) service.smtpPassword = "WrongPassw0rd12";
  LogDocument log;

  SendUpdateNotification(SampleFacts(), kContext, service, log);

  std::vector<std::string> lines = LogLines(log);
  // A failure adds one line, the reason, between the outcome and the closing empty line.
  ASSERT_EQ(lines.size(), c.delivered ? 3u : 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], c.delivered ? "Értesítő továbbítva." : "Értesítő továbbítása sikertelen!");
  EXPECT_EQ(lines.back(), "");
  if (!c.delivered) {
    EXPECT_FALSE(lines[2].empty());  // the transport's reason
  }
  for (const auto& line : lines) {
    // In the wrong password case the password tried differs from the account's, so both are
    // searched for, in the reason line too.
    EXPECT_EQ(line.find(service.smtpPassword), std::string::npos);
    EXPECT_EQ(line.find(test::SmtpServer::kPassword), std::string::npos);
  }
  EXPECT_EQ(server.ReceivedCount(), c.delivered ? 1 : 0);
}

// Each failing case differs from Delivered in one condition only, so a failure points to that
// condition.
INSTANTIATE_TEST_SUITE_P(
    Ends, SendTest,
    ::testing::Values(SendCase{"Delivered", true, true, "localhost", true, true},
                      SendCase{"UntrustedCertificate", true, false, "localhost", true, false},
                      SendCase{"WrongHostName", true, true, "127.0.0.1", true, false},
                      SendCase{"NoStarttls", false, true, "localhost", true, false},
                      SendCase{"WrongPassword", true, true, "localhost", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SendTest, NoServerListeningFailsCleanly) {
  LogDocument log;
  // Declared outside the block so that the settings, port included, outlive the server.
  ServiceConfig service;
  {
    test::SmtpServer server;
    service = server.Service();
  }  // stopped: the port is closed now
  SendUpdateNotification(SampleFacts(), kContext, service, log);
  EXPECT_EQ(LogLines(log)[1], "Értesítő továbbítása sikertelen!");
}

TEST(SendTest, ReceivedMessageIsTheNotice) {
  test::SmtpServer server;
  ServiceConfig service = server.Service();
  InstallationFacts facts = SampleFacts();
  LogDocument log;
  SendUpdateNotification(facts, kContext, service, log);
  // Stops here if nothing came, since the parser needs the first message's file; messages are
  // numbered from 1.
  ASSERT_EQ(server.ReceivedCount(), 1);

  test::ReadMail mail = test::ParseMail(server.Received(1));
  EXPECT_EQ(mail.subject, "Kalvora v:16.1.0.1 frissítése");
  EXPECT_EQ(mail.fromName, facts.userName);
  EXPECT_EQ(mail.fromAddr, service.notifySender);
  EXPECT_EQ(mail.toName, "RDV/PLQ");
  EXPECT_EQ(mail.toAddr, service.notifyRecipient);
  EXPECT_EQ(mail.toCount, 1);
  EXPECT_TRUE(mail.dateOk);
  EXPECT_EQ(mail.parts, (std::vector<std::string>{"multipart/mixed", "  multipart/alternative",
                                                  "    text/html"}));
  EXPECT_EQ(mail.charset, "iso-8859-2");
  // The body is compared after decoding, so letters such as "ő" must survive the trip through
  // ISO-8859-2.
  EXPECT_EQ(mail.bodyLines, Lines(NotificationBody(facts, kContext)));
}

}  // namespace
}  // namespace plq
