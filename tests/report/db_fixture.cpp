/*
 * Makes and changes sample databases by running outside programs through the shell, and checks the
 * facts read back from them. Paths and the granted user are shell-quoted, while env goes in raw,
 * because the shell must see it as assignments in front of isql-fb. A failed command fails the
 * test with that command's output in the message.
 */
#include "db_fixture.h"

#include <gtest/gtest.h>

#include "report/installation_facts.h"
#include "support/temp_dir.h"

namespace plq::test {

void MakeSampleDb(const std::string& path, bool compressed, const std::string& grantUser) {
  std::string command = ShellQuote((SourceDir() / "scripts" / "make-sample-db").string());
  if (compressed) command += " --compressed";
  if (!grantUser.empty()) command += " --grant " + ShellQuote(grantUser);
  std::string output;
  ASSERT_EQ(RunShell(command + " " + ShellQuote(path), &output), 0) << output;
}

void RunIsql(const std::string& database, const std::string& sql, const std::string& env) {
  const std::string script = database + ".sql", converted = database + ".w1250.sql";
  // The SQL travels in a file, so its quotes never meet the shell. COMMIT is added as a statement
  // of its own, so sql must end with its own semicolon.
  WriteFile(script, sql + "\nCOMMIT;\n");
  std::string output;
  const int rc =
      RunShell("iconv -f UTF-8 -t CP1250 " + ShellQuote(script) + " > " + ShellQuote(converted) +
                   " && " + env + " isql-fb -q -b -ch WIN1250 -user SYSDBA -i " +
                   ShellQuote(converted) + " " + ShellQuote(database),
               &output);
  // Both files are removed before the assertion, because a failing ASSERT_EQ returns from the
  // function at once.
  std::remove(script.c_str());
  std::remove(converted.c_str());
  ASSERT_EQ(rc, 0) << sql << "\n" << output;
}

void ExpectSampleFacts(const InstallationFacts& facts) {
  EXPECT_EQ(facts.installedVersion, "16.1.0.1");
  EXPECT_EQ(facts.userName, "Kovács Éva");
  EXPECT_EQ(facts.installNo1, "1234");
  EXPECT_EQ(facts.installNo2, "56");
  EXPECT_EQ(facts.installNumber, "1234/56");
  EXPECT_EQ(facts.installDate, "2023.04.05. 14:30:00");
  EXPECT_EQ(facts.companyName, "Árvíztűrő Tükörfúrógép Zrt.");  // NN 1, stored second
  EXPECT_EQ(facts.applicationNames, (std::vector<std::string>{"Kalvora3", "Kalvora5", "PLQ0"}));
  EXPECT_EQ(
      facts.applicationValues,
      (std::vector<std::string>{"Bérszámfejtés 16.1", "Munkaügy, Ügyintézés", "Alaprendszer"}));
}

std::vector<std::string> RecordingHost::Lines() const {
  std::vector<std::string> lines;
  for (const Paragraph& p : log.Paragraphs()) lines.push_back(p.Text());
  return lines;
}

}  // namespace plq::test
