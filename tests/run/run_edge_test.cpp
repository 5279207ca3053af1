// Cases of the run that cross the subsystems: repeated runs, clearing the history, cached
// and damaged packages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "installation_fixture.h"
#include "run/unattended_run.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

// A line counts only when it equals a log line from end to end; a prefix or a fragment is not
// found. An expected text must therefore hold the leading blanks and the final punctuation too.
bool Has(const RunResult& r, const std::string& line) {
  return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}

// The first run stores what it installed, so the second ends with status 0 and the message that
// there is nothing to update.
TEST(RunEdgeTest, SecondRunSameDayFindsNothingNewAndLogsToANewFile) {
  TestInstallation t;
  ASSERT_EQ(t.Run().status, 0);
  RunResult second = t.Run();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(Has(second, "Nem található frissítés (v:16.1.0.1)!"));
  // The line is rebuilt from the published file's size because the match is exact. Keep it in step
  // with the log's wording: this check expects absence, which a reworded line would also give.
  EXPECT_FALSE(Has(second, " - upd.0001.mod méret:" +
                               std::to_string(fs::file_size(t.versionFolder() + "upd.0001.mod")) +
                               " byte"));  // cached: not downloaded again
  // The day's plain log name is taken by the first run, so the second adds "(1)". The vectors are
  // compared in order, and "(1)" stands before ".rtf" because "(" sorts before ".".
  EXPECT_EQ(
      TestInstallation::Files(t.updater() + "updlog"),
      (std::vector<std::string>{"catalogues.json", "last-run.json",
                                "update(" + Today() + ")(1).rtf", "update(" + Today() + ").rtf"}));
}

TEST(RunEdgeTest, ClearingTheHistoryReinstallsEveryModuleIntoFreshFolders) {
  TestInstallation t;
  ASSERT_EQ(t.Run().status, 0);
  ASSERT_EQ(t.Run().status, 0);  // a second log file
  // LastUpd at 0002 marks both applicable modules as installed; a run that still honoured it would
  // have nothing to install.
  TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "0002");
  // The old content is put back so that the final "kalvora 2" can only come from this third run,
  // not from the first.
  WriteFile(t.system() + "kalvora.exe", "kalvora 1");
  RunResult r = t.Run(true);
  EXPECT_EQ(r.status, 0) << r.err;
  // Both applicable packages downloaded again, both unpacked despite LastUpd.
  EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(),
                          [](const std::string& l) { return l.starts_with(" - upd.000"); }),
            4);
  // The count of 4 above is two packages with two lines each, one from the download and one from
  // the unpacking. This content shows that the commands ran as well.
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  // Both earlier logs are gone, so the new one gets the plain name again, without a "(1)".
  EXPECT_EQ(TestInstallation::Files(t.updater() + "updlog"),
            (std::vector<std::string>{"catalogues.json", "last-run.json",
                                      "update(" + Today() + ").rtf"}));
  EXPECT_EQ(TestInstallation::Files(t.updater() + "update"),
            (std::vector<std::string>{"upd.0001.mod", "upd.0002.mod", "update.ini"}));
}

// A cached package is taken without comparing its size with the catalogue's. A size that differs
// right after a download is treated otherwise: DownloadedPackageOfWrongSizeIsDeletedAndCounted
// covers that.
TEST(RunEdgeTest, CachedPackageOfWrongSizeIsUsedAsItIs) {
  TestInstallation t;
  // No run has made the cache folder yet, and copy_file does not create missing parents.
  fs::create_directories(t.updater() + "update");
  // A cached 0001 that differs from the catalogue's size but is a whole package.
  auto modules = TestInstallation::DefaultModules();
  modules[0].files = {{"kalvora.exe", "kalvora cached, longer than the published one"}};
  t.Publish(modules);
  // The copy has to fall between the two Publish calls: the first builds the differing package,
  // the second puts the default one and its catalogue in the source.
  fs::copy_file(t.versionFolder() + "upd.0001.mod", t.updater() + "update/upd.0001.mod");
  t.Publish(TestInstallation::DefaultModules());
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  // The two packages differ in this text, so it tells which of them was installed.
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora cached, longer than the published one");
}

// Packages as the vendor's Windows tools make them, and caches left by earlier runs.
struct PackedCase {
  const char* name;
  // Runs before the single run of the case and may change both the source and the updater's cache.
  std::function<void(TestInstallation&)> setup;
  std::string file;  // installed by the run, relative to the installation
  std::string content;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages; without
// it the struct would be printed as raw bytes.
void PrintTo(const PackedCase& c, std::ostream* os) {
  *os << c.name;
}

class PackedOnWindowsTest : public testing::TestWithParam<PackedCase> {};

// The whole log is collected first so that each failure shows it. The existence check is an ASSERT
// because reading the content makes no sense without the file.
TEST_P(PackedOnWindowsTest, IsInstalled) {
  TestInstallation t;
  GetParam().setup(t);
  RunResult r = t.Run();
  std::string all;
  for (const auto& l : r.lines) all += "\n  | " + l;
  EXPECT_EQ(r.status, 0) << r.err << all;
  ASSERT_TRUE(fs::exists(t.system() + GetParam().file)) << all;
  EXPECT_EQ(ReadFile(t.system() + GetParam().file), GetParam().content) << all;
}

// The accented name stands both in the script line and in the package entry, so the copy succeeds
// only if the two come out as the same name. The initialiser is positional and depends on the
// order of TestModule's members.
TestModule HungarianNames() {
  return {"0001",
          "*",
          {"COPY szerződés.rtf <q-dox>sablon", "COPY kalvora.exe <q-dox>"},
          {{"szerződés.rtf", "{\\rtf1 szerződés}"}, {"kalvora.exe", "kalvora 2"}},
          true,
          0,
          true,
          true};
}

// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    RunEdge, PackedOnWindowsTest,
    testing::Values(PackedCase{"HungarianNamesInCp852",
                               [](TestInstallation& t) { t.Publish({HungarianNames()}); },
                               "sablon/szerződés.rtf", "{\\rtf1 szerződés}"},
                    PackedCase{"CatalogueEntryInCapitals",
                               [](TestInstallation& t) {
                                 t.Publish(TestInstallation::DefaultModules(),
                                           {"PLQ frissítő v: 1.0.0.1"}, "UPDATE.INI");
                               },
                               "kalvora.exe", "kalvora 2"},
                    // A copy of another spelling from an earlier run, naming no module: the new
                    // catalogue stands in for it whatever the new one's spelling.
                    PackedCase{"StaleCatalogueOfAnotherCase",
                               [](TestInstallation& t) {
                                 // This copy has a heading and no modules. If the run read it
                                 // instead of the new catalogue, nothing would be installed and
                                 // kalvora.exe would not become "kalvora 2".
                                 WriteFile(t.updater() + "update/Update.Ini",
                                           "PLQ frissítő v: 1.0.0.1\r\n");
                                 t.Publish(TestInstallation::DefaultModules(),
                                           {"PLQ frissítő v: 1.0.0.1"}, "UPDATE.INI");
                               },
                               "kalvora.exe", "kalvora 2"},
                    PackedCase{"CachedPackageInCapitals",
                               [](TestInstallation& t) {
                                 fs::create_directories(t.updater() + "update");
                                 // The cached name differs from the catalogue's in case only, so
                                 // on a case-sensitive file system the run must look past the
                                 // spelling to find it.
                                 fs::copy_file(t.versionFolder() + "upd.0001.mod",
                                               t.updater() + "update/UPD.0001.MOD");
                                 fs::remove(t.versionFolder() +
                                            "upd.0001.mod");  // only the cache has it
                               },
                               "kalvora.exe", "kalvora 2"}),
    [](const auto& info) { return info.param.name; });

// A package made on Windows carries no Unix modes: the files it replaces keep theirs.
TEST(RunEdgeTest, CopyKeepsTheModesOfReplacedFiles) {
  TestInstallation t;
  // The file has to exist beforehand, since only a replaced file has a mode to keep.
  WriteFile(t.system() + "docs/readme.txt", "old");
  // The two modes differ from each other and from the 0644 that a new file gets under the usual
  // umask, so no single default could satisfy both checks.
  fs::permissions(t.system() + "kalvora.exe", fs::perms(0755));
  fs::permissions(t.system() + "docs/readme.txt", fs::perms(0600));
  auto modules = TestInstallation::DefaultModules();
  for (TestModule& m : modules) m.windowsPacked = true;
  t.Publish(modules);
  RunResult r = t.Run();
  ASSERT_EQ(r.status, 0) << r.err;
  // The contents are checked before the modes: a file that was never replaced would keep its mode
  // anyway.
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  EXPECT_EQ(ReadFile(t.system() + "docs/readme.txt"), "Olvass el!");
  EXPECT_EQ(fs::status(t.system() + "kalvora.exe").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(t.system() + "docs/readme.txt").permissions(), fs::perms(0600));
}

TEST(RunEdgeTest, ThreeModulesWhereTheSecondFailsStillDownloadTheThird) {
  TestInstallation t;
  auto modules = TestInstallation::DefaultModules();
  // The third module is for another system by default; "*" makes it apply here, so that a package
  // follows the failing one.
  modules[2].component = "*";
  // The catalogue still lists the module, but its package is not in the source, so the download
  // fails.
  modules[1].published = false;
  t.Publish(modules);
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 9);
  EXPECT_TRUE(Has(r, "Hiba! Sikertelen letöltés!"));
  EXPECT_TRUE(Has(r, "A letöltés hibás csomakokat tartalmaz (err:1)!"));
  // The third package lies in the cache although the second failed: one failure is counted and the
  // downloads go on, but the run ends with 9 before installing.
  EXPECT_EQ(TestInstallation::Files(t.updater() + "update"),
            (std::vector<std::string>{"upd.0001.mod", "upd.0003.mod", "update.ini"}));
}

TEST(RunEdgeTest, DownloadedPackageOfWrongSizeIsDeletedAndCounted) {
  TestInstallation t;
  auto modules = TestInstallation::DefaultModules();
  // The catalogue states one byte less than the package has, for example 499 for a package of 500
  // bytes.
  modules[0].sizeError = -1;
  t.Publish(modules);
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 9);
  // The message gives the catalogue's figure, not the size of the file received, hence the 1 taken
  // off.
  const auto size = fs::file_size(t.versionFolder() + "upd.0001.mod") - 1;
  EXPECT_TRUE(Has(r, "   Hibás csomagméret (" + std::to_string(size) + " byte)!"));
  // The file must not stay: a later run would take it from the cache as it is, whatever its size.
  EXPECT_FALSE(fs::exists(t.updater() + "update/upd.0001.mod"));
  EXPECT_TRUE(fs::exists(t.updater() + "update/upd.0002.mod"));
}

TEST(RunEdgeTest, FoldersGivenRelativeStayRelativeToTheStartingFolder) {
  TestInstallation t;  // puts the starting folder back when it goes
  // The run is called within this process, so "kalvora" and "source" below resolve against this
  // folder.
  fs::current_path(t.root());
  CommandLine c;
  c.mode = CommandLine::Mode::Unattended;
  c.system = "kalvora";
  c.source = "source";
  std::ostringstream out, err;
  EXPECT_EQ(RunUnattended(c, out, err), 0) << out.str() << err.str();
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2") << out.str();
  EXPECT_TRUE(fs::exists(t.system() + "license.key"));
  // The run must leave the process's current folder as it found it, or relative paths would change
  // meaning for the caller.
  EXPECT_EQ(fs::current_path(), t.root());
}

TEST(RunEdgeTest, RegisteredInstallationIsFoundWhateverTheCaseOfItsIni) {
  TestInstallation t;
  // On a case-sensitive file system the usual spelling no longer exists after this, so the
  // installation is found only if the search ignores case.
  fs::rename(t.system() + "KALVORA.INI", t.system() + "kalvora.ini");
  // No --system and no stored folder: the first registered installation is taken.
  CommandLine c;
  c.mode = CommandLine::Mode::Unattended;
  c.source = t.source();
  std::ostringstream out, err;
  EXPECT_EQ(RunUnattended(c, out, err), 0) << err.str();
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
}

// The published source on the HTTP test server (`behaviours`: its special paths), with the
// updater pointed at it. The server holds its names in lower case, as the updater asks.
std::unique_ptr<ServerProcess> ServeOverHttp(TestInstallation& t,
                                             const std::string& behaviours = "{}") {
  // The server gets a copy of the version folder, so publish before calling this; later changes to
  // the source do not reach it.
  const fs::path mirror = t.root() / "http";
  fs::create_directories(mirror);
  fs::copy(t.versionFolder(), mirror / TestInstallation::kVersion, fs::copy_options::recursive);
  fs::rename(mirror / TestInstallation::kVersion / "RegNum",
             mirror / TestInstallation::kVersion / "regnum");
  // Written before the server starts, since its path is one of the server's arguments.
  WriteFile(t.root() / "behaviours.json", behaviours);
  auto server = std::make_unique<ServerProcess>(std::vector<std::string>{
      kSystemPython, (SourceDir() / "tests/transfer/http_server.py").string(), mirror.string(),
      "{portfile}", (t.root() / "http.log").string(), (t.root() / "behaviours.json").string()});
  // The port is known only once the server runs, so the updater's INI is set last.
  TestInstallation::SetIni(t.program() + ".ini", "service", "UpdateDomain",
                           "localhost:" + std::to_string(server->port()));
  // The caller owns the server and must hold it until the run is over. Declared after the
  // installation, it is destroyed first, while the installation's folder with its log still
  // exists.
  return server;
}

TEST(RunEdgeTest, InstallsFromTheHttpServer) {
  TestInstallation t;
  auto server = ServeOverHttp(t);
  // The second argument makes the run use the network instead of the folder source; the UseNet
  // value of 1 checked at the end confirms it.
  RunResult r = t.Run(false, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  EXPECT_TRUE(fs::exists(t.system() + "license.key"));
  const std::string requests = ReadFile(t.root() / "http.log");
  for (const char* path : {"/16.1.0.1/update.mod", "/16.1.0.1/regnum/123456.mod",
                           "/16.1.0.1/upd.0001.mod", "/16.1.0.1/upd.0002.mod"})
    EXPECT_NE(requests.find(std::string("GET\t") + path), std::string::npos) << path;
  // Packages for other systems are filtered by the catalogue before the download, so the server is
  // not even asked for this one.
  EXPECT_EQ(requests.find("upd.0003.mod"), std::string::npos);  // not for this installation
  EXPECT_EQ(TestInstallation::GetIni(t.program() + ".ini", "system", "UseNet"), "1");
}

TEST(RunEdgeTest, PackageCutByTheLinkIsRetriedAndResumed) {
  TestInstallation t;
  // The list is used up request by request: the first answer breaks off after 40 bytes, the second
  // is an ordinary one.
  auto server = ServeOverHttp(t, R"({"/16.1.0.1/upd.0001.mod": [{"truncate": 40}, {}]})");
  // No pause before the retry, which keeps the test quick.
  TestInstallation::SetIni(t.program() + ".ini", "service", "RetryPauses", "0");
  RunResult r = t.Run(false, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  int retries = 0;
  for (const auto& line : r.lines)
    if (line.rfind("   Hiba! Megszakadt letöltés (", 0) == 0) ++retries;
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(Has(r, "A letöltés hibás csomakokat tartalmaz (err:1)!"));
  // The second request asked for the rest only.
  const std::string requests = ReadFile(t.root() / "http.log");
  // The empty field after the path belongs to the first request, which asks for no range.
  EXPECT_NE(requests.find("/16.1.0.1/upd.0001.mod\t\t"), std::string::npos);
  // Bytes 0 to 39 arrived before the cut, so the retry goes on from offset 40.
  EXPECT_NE(requests.find("bytes=40-"), std::string::npos) << requests;
}

// The folder is checked before the log begins: the message goes to standard error only, and there
// are no log lines.
TEST(RunEdgeTest, BadFolderGivesItsStatusAndTheCheckMessage) {
  TestInstallation t;
  fs::remove(t.system() + "KALVORA.INI");
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find("A megadott helyen nem található telepített rendszer!"), std::string::npos);
  EXPECT_TRUE(r.lines.empty());
}

}  // namespace
}  // namespace plq::test

namespace plq::test {
namespace {

// What the terminal (and journald) is given for a log line and for a message.
struct TerminalCase {
  const char* name;
  // The input, then what TerminalLine and TerminalText are expected to make of it, in that order.
  std::string text, line, message;
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalTextTest : public ::testing::TestWithParam<TerminalCase> {};

// The two functions differ only on a lone line feed: TerminalLine shows it as "\n" in two
// characters, because a log entry must stay on one line, while TerminalText lets it break the
// line. Both turn CR LF into a plain line break.
TEST_P(TerminalTextTest, ControlCharactersAreShownNotActedOn) {
  const TerminalCase& c = GetParam();
  EXPECT_EQ(TerminalLine(c.text), c.line);
  EXPECT_EQ(TerminalText(c.text), c.message);
}

// Control characters are shown byte by byte in hex: U+009B, in UTF-8 the bytes c2 9b, becomes
// "\xc2\x9b". A lone c2 is no complete character and passes unchanged. The "31m" is a literal of
// its own because a hex escape would swallow the digits 3 and 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, TerminalTextTest,
    ::testing::Values(TerminalCase{"Plain", "Árvíztűrő tükörfúrógép", "Árvíztűrő tükörfúrógép",
                                   "Árvíztűrő tükörfúrógép"},
                      TerminalCase{"ProgramsLineBreak", "a:\r\nb", "a:\nb", "a:\nb"},
                      TerminalCase{"LineBreakInAName", "x\nHiba! A frissítés megszakadt!",
                                   "x\\nHiba! A frissítés megszakadt!",
                                   "x\nHiba! A frissítés megszakadt!"},
                      TerminalCase{"CarriageReturn", "x\rHiba!", "x\\rHiba!", "x\\rHiba!"},
                      TerminalCase{"EscapeAndBell", "\x1b[2J\a", "\\x1b[2J\\x07", "\\x1b[2J\\x07"},
                      TerminalCase{"DeleteAndC1",
                                   "\x7f\xc2\x9b"
                                   "31m",
                                   "\\x7f\\xc2\\x9b31m", "\\x7f\\xc2\\x9b31m"},
                      TerminalCase{"TabStaysAColumn", "a\tb", "a\tb", "a\tb"},
                      TerminalCase{"CutShortSequence", "\xc2", "\xc2", "\xc2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A script line and a package entry name with control characters in them: standard output
// holds one line per log line, none of those bytes raw, and no forged line of the run's own.
TEST(RunEdgeTest, ControlCharactersInNamesStayOnTheirLine) {
  TestInstallation t;
  auto modules = TestInstallation::DefaultModules();
  // The log writes script lines in lower case, so the expected text below has "[2j" and "hiba!"
  // where this has capitals.
  modules[0].script.push_back("REM \x1b[2J\a x\x1b[1AHiba! A friss\x07ítés megszakadt!");
  // Printed raw, the line feed in this name would start a new line with the words of the run's own
  // failure message.
  modules[0].files.push_back({"docs/a\nHiba! A frissítés megszakadt!.txt", "x"});
  t.Publish(modules);
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out;
  for (const auto& line : r.lines) out += line + "\n";
  // The line feed is left out of the set because the loop above adds one after each log line.
  for (char c : std::string("\x1b\a\r")) EXPECT_EQ(out.find(c), std::string::npos) << int(c);
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), "Hiba! A frissítés megszakadt!"), 0);
  // Each control byte has become four visible characters, as ESC became "\x1b", and the rest of
  // the script line follows on the same line.
  EXPECT_NE(out.find(" - 0001:rem \\x1b[2j\\x07 x\\x1b[1ahiba! a friss\\x07ítés megszakadt!"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace plq::test
