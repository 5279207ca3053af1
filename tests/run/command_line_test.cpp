// The command line of the program: the options' table, storing a secret, and the program
// itself for what only a process shows (exit statuses, nothing of a secret printed).
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "installation_fixture.h"
#include "platform/ini_file.h"
#include "run/unattended_run.h"
#include "settings/updater_program.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

using Mode = CommandLine::Mode;

// One row of the parser's table: the arguments without the program's name, then what the parse
// must give. Rows fill the fields by position and leave the rest at their defaults, so a new field
// belongs at the end; put in the middle, it would shift the values of the existing rows.
struct ParseCase {
  std::vector<std::string> args;
  Mode mode;
  // A row that sets only a later field passes nullptr here and for the source, as the row for
  // "--unattended --internet" does.
  const char* system = nullptr;  // expected --system, when given
  const char* source = nullptr;
  bool internet = false;
  bool clearHistory = false;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// A row that expects Invalid needs only its arguments and mode: the test then wants some error
// text and compares nothing else. The exact wording is checked in NamesTheSecretAndTheMistake.
TEST_P(ParseTest, ReadsTheModeAndItsOptions) {
  const ParseCase& c = GetParam();
  CommandLine cl = ParseCommandLine(c.args);
  // On a mismatch the parser's own error is printed, which tells why a row meant to be valid was
  // refused.
  EXPECT_EQ(cl.mode, c.mode) << cl.error;
  if (c.mode == Mode::Invalid) {
    EXPECT_FALSE(cl.error.empty());
    return;
  }
  // An option that was not given and an expected nullptr both become "", so rows without a folder
  // pass the same comparison. The left side is a std::string, so the text is compared and not the
  // pointers.
  EXPECT_EQ(cl.system.value_or(""), c.system ? c.system : "");
  EXPECT_EQ(cl.source.value_or(""), c.source ? c.source : "");
  EXPECT_EQ(cl.internet, c.internet);
  EXPECT_EQ(cl.clearHistory, c.clearHistory);
}

// Rows that look alike differ on purpose. "--system=-odd" is accepted because "=" ties the value
// to its option, while "--system --internet" is refused rather than taking the next option as a
// folder. "--sys" and "--inter" each fit one option, but "--s" fits several. "--unattended --help"
// gives Help, yet "--check --bogus --help" stays Invalid, so a help request does not hide an
// unknown option. "--list" turns Restore into RestoreList whether it comes before or after
// "--restore".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        ParseCase{{}, Mode::Wizard}, ParseCase{{"--unattended"}, Mode::Unattended},
        ParseCase{{"--unattended", "--system", "/hr", "--source", "/upd", "--clear-history"},
                  Mode::Unattended,
                  "/hr",
                  "/upd",
                  false,
                  true},
        ParseCase{{"--unattended", "--internet"}, Mode::Unattended, nullptr, nullptr, true},
        ParseCase{{"--unattended", "--internet", "--source", "/x"}, Mode::Invalid},
        ParseCase{{"--unattended", "--system"}, Mode::Invalid},
        ParseCase{{"--unattended", "--system", "/a", "--system", "/b"}, Mode::Invalid},
        ParseCase{{"--unattended", "--bogus"}, Mode::Invalid},
        ParseCase{{"--check", "--system", "/hr", "--internet"}, Mode::Check, "/hr", nullptr, true},
        ParseCase{{"--check", "--clear-history"}, Mode::Invalid},
        ParseCase{{"--system", "/hr"}, Mode::Invalid}, ParseCase{{"--help"}, Mode::Help},
        ParseCase{{"--version"}, Mode::Version},
        ParseCase{{"--set-secret", "SmtpPassword"}, Mode::SetSecret},
        ParseCase{{"--set-secret"}, Mode::Invalid},
        ParseCase{{"--set-secret", "a", "b"}, Mode::Invalid},
        // Any order, "--name=value", abbreviations and "--", as every Linux tool reads them.
        ParseCase{{"--system=/hr", "--check"}, Mode::Check, "/hr"},
        ParseCase{{"--source", "/upd", "--unattended", "--system", "/hr"},
                  Mode::Unattended,
                  "/hr",
                  "/upd"},
        ParseCase{{"--check", "--sys=/hr", "--inter"}, Mode::Check, "/hr", nullptr, true},
        ParseCase{{"--check", "--system=-odd"}, Mode::Check, "-odd"},
        ParseCase{{"--check", "--system", "--internet"}, Mode::Invalid},  // forgotten folder
        ParseCase{{"--check", "--system="}, Mode::Invalid},
        ParseCase{{"--check", "--s", "/hr"}, Mode::Invalid},  // --system, --source, --set-secret
        ParseCase{{"--check", "--internet=yes"}, Mode::Invalid},
        ParseCase{{"--check", "--", "--internet"}, Mode::Invalid},  // no operands here
        ParseCase{{"--check", "stray"}, Mode::Invalid},
        ParseCase{{"--unattended", "--check"}, Mode::Invalid},
        ParseCase{{"--check", "--check"}, Mode::Invalid},
        ParseCase{{"--unattended", "--json"}, Mode::Invalid},
        ParseCase{{"--check", "--bogus", "--help"}, Mode::Invalid},
        ParseCase{{"--unattended", "--help"}, Mode::Help}, ParseCase{{"-h"}, Mode::Help},
        ParseCase{{"--restore", "--system", "/hr"}, Mode::Restore, "/hr"},
        ParseCase{{"--restore", "--list"}, Mode::RestoreList},
        ParseCase{{"--restore", "--list", "--force"}, Mode::Invalid},
        ParseCase{{"--restore", "--to"}, Mode::Invalid},
        ParseCase{{"--restore", "--source", "/x"}, Mode::Invalid},
        ParseCase{{"--verify", "--force"}, Mode::Invalid},
        ParseCase{{"--restore", "--database", "--list"}, Mode::Invalid},
        ParseCase{{"--restore", "--database", "--force"}, Mode::Invalid},
        ParseCase{{"--check", "--database"}, Mode::Invalid},
        ParseCase{{"--release", "--system", "/hr", "0001", "0002"}, Mode::Release, "/hr"},
        ParseCase{{"--list", "--system=/hr", "--restore"}, Mode::RestoreList, "/hr"},
        ParseCase{{"--check", "0001"}, Mode::Invalid}));

// A plain TEST may share the name ParseTest with the parameterized fixture, since the table's
// tests run under the suite name "Cases/ParseTest". The messages are compared whole, so a change
// of wording in the parser must be made here too.
TEST(ParseTest, NamesTheSecretAndTheMistake) {
  EXPECT_EQ(ParseCommandLine({"--set-secret=DbPassword"}).secretName, "DbPassword");
  EXPECT_EQ(ParseCommandLine({"--check", "--source"}).error,
            "Hiba! A(z) --source kapcsoló után egy érték kell!\nSegítség: plq --help");
  // The message lists the modes that accept the option: five for --system here, two for --internet
  // below. The same sentence serves a missing mode and a mode that does not take the option.
  EXPECT_EQ(ParseCommandLine({"--system", "/hr"}).error,
            "Hiba! A(z) --system kapcsoló csak a(z) --unattended, --check, --restore, --verify "
            "vagy --release kapcsolóval együtt adható meg!\nSegítség: plq --help");
  // The option comes before its mode here, so the parser can judge the pair only after it has read
  // both.
  EXPECT_EQ(ParseCommandLine({"--internet", "--restore"}).error,
            "Hiba! A(z) --internet kapcsoló csak a(z) --unattended vagy --check kapcsolóval "
            "együtt adható meg!\nSegítség: plq --help");
}

TEST(ParseRestoreTest, ReadsThePointTheForceAndTheModules) {
  // The point's number is kept as text; its leading zeros are part of it.
  CommandLine c = ParseCommandLine({"--restore", "--to", "000002", "--force"});
  EXPECT_EQ(c.mode, Mode::Restore) << c.error;
  EXPECT_EQ(c.toPoint, "000002");
  EXPECT_TRUE(c.force);
  EXPECT_FALSE(c.database);
  // --database goes together with --to in any order, though the table above refuses it with
  // --force or --list.
  c = ParseCommandLine({"--database", "--restore", "--to=000003"});
  EXPECT_EQ(c.mode, Mode::Restore) << c.error;
  EXPECT_TRUE(c.database);
  EXPECT_EQ(c.toPoint, "000003");
  // Release is the mode that takes operands: they arrive in the order given, with their zeros. The
  // table shows "--check 0001" refused.
  c = ParseCommandLine({"--release", "0001", "0002"});
  EXPECT_EQ(c.modules, (std::vector<std::string>{"0001", "0002"}));
}

TEST(SetSecretTest, StoresOnlyTheProtectedForm) {
  TempDir dir;
  setenv("PLQ_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  // The program's path decides which settings file is written: for "plq" in this folder it is the
  // "plq.ini" beside it, which is read back below.
  SetUpdaterProgramPath(dir / "plq");
  std::istringstream in("Xy7secretPassw\n");
  std::ostringstream err;
  EXPECT_EQ(SetSecret("DbPassword", in, err), 0) << err.str();
  const std::string stored = IniFile(dir / "plq.ini").ReadString("service", "DbPassword", "");
  // The prefix marks a value stored in protected form.
  EXPECT_TRUE(stored.starts_with("plqdp1:")) << stored;
  // The whole file is searched, not just the one key, so a readable copy under another key or in a
  // comment would fail too.
  EXPECT_EQ(ReadFile(dir / "plq.ini").find("Xy7secretPassw"), std::string::npos);

  std::istringstream other("x\n");
  // Only known secrets can be stored this way; an ordinary setting such as ProxyServer ends with
  // the usage status.
  EXPECT_EQ(SetSecret("ProxyServer", other, err), kExitUsage);
  // The path is shared by the whole process and would outlive the temporary folder, so it is
  // cleared for the tests that follow.
  SetUpdaterProgramPath("");
}

// Runs a shell command line; its exit status, and both output streams in *output.
int Shell(const std::string& command, std::string* output) {
  // The redirection lands at the end of the command line, so in a pipeline it covers the last
  // command only.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  // Closing comes after reading to the end: pclose waits for the command, and one with output left
  // to write could otherwise fail on the closed pipe.
  int status = pclose(pipe);
  *output = text;
  // pclose returns a wait status, not the exit status: a command that exits with 5 gives 1280 (5 *
  // 256), from which the macro takes 5. The result is -1 when the shell itself was ended by a
  // signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable is checked first because a std::string must not be built from a null pointer.
    // Without it the path becomes "/src/app/plq", which normally does not exist, so the tests are
    // skipped.
    program_ = std::string(std::getenv("PLQ_BINARY_DIR") ? std::getenv("PLQ_BINARY_DIR") : "") +
               "/src/app/plq";
    // A skip in SetUp also keeps the test's body from running.
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "plq is not built here";
  }
  std::string program_;
};

TEST_F(ProgramTest, NoInstallationAtTheFolderGivesItsOwnStatus) {
  TestInstallation t;
  // Written before the command, the assignment holds for that one process and leaves the test's
  // own environment alone.
  const std::string env = "PLQ_REGISTRY_DIR=" + (t.root() / "registry").string();
  std::string out;
  for (const char* mode : {" --unattended", " --check"})
    EXPECT_EQ(
        Shell(env + " " + program_ + mode + " --system " + t.root().string() + "/nowhere", &out),
        kExitNoInstallation)
        << mode << out;
}

TEST_F(ProgramTest, SetSecretPrintsNothingOfTheValue) {
  TempDir dir;
  // The program runs from a copy because it writes its settings file beside itself; run in place,
  // it would leave a plq.ini in the build tree.
  std::filesystem::copy_file(program_, dir / "plq");
  std::string out;
  // The secret goes in through standard input. The doubled backslash reaches the shell as \n,
  // which printf turns into the line's end. The status is that of plq, the last command of the
  // pipeline.
  EXPECT_EQ(Shell("printf 'Qw3rtyPassw0rd\\n' | PLQ_REGISTRY_DIR=" + (dir / "reg") + " " +
                      (dir / "plq") + " --set-secret FtpPassword",
                  &out),
            0);
  // Both streams are in this text, so a prompt or message on standard error would fail here as
  // well.
  EXPECT_EQ(out, "");
  EXPECT_EQ(ReadFile(dir / "plq.ini").find("Qw3rtyPassw0rd"), std::string::npos);
  EXPECT_EQ(Shell(program_ + " --version", &out), 0);
  EXPECT_EQ(out, std::string("plq ") + PLQ_VERSION_TEXT + "\n");
}

// What a user reads from the two programs' help and from a mistyped option: the Hungarian
// lines themselves, on the stream and with the status a script relies on.
struct HelpCase {
  // Also the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  const char* program;  // in the build tree
  std::vector<std::string> args;
  int status;
  // Names the stream that carries the expected lines; the other one must stay empty.
  bool onStandardError;
  std::vector<std::string> lines;  // each a whole line of the output
};

// GoogleTest finds this function through the type's namespace, so it must stay beside HelpCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << c.name;
}

class HelpTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpTest, ReadsInHungarian) {
  const HelpCase& c = GetParam();
  const std::string program = BuiltProgram(c.program);
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built here";
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  // Unlike Shell, this keeps the two streams apart, which the checks below depend on.
  const CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  const std::string& text = c.onStandardError ? r.err : r.out;
  EXPECT_EQ((c.onStandardError ? r.out : r.err), "");
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The output is cut into lines so that an expected text must match a whole line, indentation
  // included. Neither the order of the lines nor further ones between them matter.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const std::string& expected : c.lines)
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << "missing: " << expected << "\n"
        << text;
}

// The function at the end names the tests after their cases, as in
// "Programs/HelpTest.ReadsInHungarian/PlqHelp". Error lines begin with the program's name, which
// the parser's own messages tested above do not have.
INSTANTIATE_TEST_SUITE_P(
    Programs, HelpTest,
    ::testing::Values(
        HelpCase{"PlqHelp",
                 "src/app/plq",
                 {"--help"},
                 0,
                 false,
                 {"Használat:", "  plq                       a frissítő varázsló",
                  "  --system MAPPA       a telepítés mappája (amelyben a KALVORA.INI található)",
                  "  --internet           a frissítő csomagok a gyártó kiszolgálójáról érkeznek"}},
        HelpCase{"PlqUnknownOption",
                 "src/app/plq",
                 {"--unattended", "--sytem", "/hr"},
                 kExitUsage,
                 true,
                 {"plq: Hiba! Ismeretlen kapcsoló: --sytem", "Segítség: plq --help"}},
        HelpCase{
            "PlqOptionWithoutItsFolder",
            "src/app/plq",
            {"--unattended", "--source"},
            kExitUsage,
            true,
            {"plq: Hiba! A(z) --source kapcsoló után egy érték kell!", "Segítség: plq --help"}},
        HelpCase{"PlqExitStatuses",
                 "src/app/plq",
                 {"-h"},
                 0,
                 false,
                 {"   5 a mappában nincs telepített rendszer",
                  "  11 egy parancs sikertelen (visszaállítva)",
                  " 100 --check: frissítés vár (0: nincs várakozó frissítés)"}},
        HelpCase{"PublishVersion",
                 "src/publish/plq-publish",
                 {"--version"},
                 0,
                 false,
                 {std::string("plq-publish ") + PLQ_VERSION_TEXT}},
        HelpCase{"PublishOptionNotOfThisMode",
                 "src/publish/plq-publish",
                 {"--certify", "root.pem", "--out=k", "--modules", "m", "a.pub"},
                 2,
                 true,
                 {"plq-publish: Hiba! A(z) --modules kapcsoló itt nem adható meg!"}},
        HelpCase{"PublishUnknownOptionIsNoKeyFile",
                 "src/publish/plq-publish",
                 {"--certify", "root.pem", "--out", "k", "--bogus"},
                 2,
                 true,
                 {"plq-publish: Hiba! Ismeretlen kapcsoló: --bogus"}},
        HelpCase{
            "PublishHelp",
            "src/publish/plq-publish",
            {"--help"},
            0,
            false,
            {"Használat:",
             "      --key PRIVÁT.pem        aláírja a verziómappát (update.sig); a jelmondat a",
             "Kilépési kód: 0 sikeres, 1 a verziómappa nem készült el, 2 hibás kapcsolók."}},
        HelpCase{
            "PublishUnknownOption",
            "src/publish/plq-publish",
            {"--modules", "m", "--verzion", "1"},
            2,
            true,
            {"plq-publish: Hiba! Ismeretlen kapcsoló: --verzion", "Segítség: plq-publish --help"}},
        HelpCase{"PublishOptionWithoutValue",
                 "src/publish/plq-publish",
                 {"--modules"},
                 2,
                 true,
                 {"plq-publish: Hiba! A(z) --modules kapcsoló után egy érték kell!",
                  "Segítség: plq-publish --help"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq::test
