#include "packages/command_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "journal/backups.h"
#include "package_fixtures.h"
#include "packages/move_plan.h"
#include "packages/script_bounds.h"
#include "platform/error.h"
#include "settings/shared_settings.h"
#include "settings/updater_program.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using test::PrintTo;

namespace fs = std::filesystem;

// Only Name is set: it selects the subfolder of the staging folder and becomes the prefix of each
// collected entry.
ModuleDescriptor Module(const std::string& name) {
  ModuleDescriptor m;
  m.Name = name;
  return m;
}

class ScriptTest : public testing::Test {
 protected:
  ScriptTest() {
    // The trailing slashes are needed because paths are built by plain string concatenation, for
    // example stagingFolder + "m" + "/" + rel.
    settings.updaterFolder = dir / "upd/";
    settings.systemFolder = dir / "sys/";
    settings.stagingFolder = dir / "upd/updtmp/";
    // The system folder must exist even when a test puts nothing in it, since many tests list its
    // content at the end.
    fs::create_directories(settings.systemFolder);
  }

  // Puts a file into a module's staging folder.
  void Stage(const std::string& module, const std::string& rel, const std::string& data = "x") {
    WriteFile(settings.stagingFolder + module + "/" + rel, data);
  }
  // The flags and host are those of the fixture, so several calls in one test add to the same
  // state.
  void Execute(const std::string& entry) { ExecuteCommandLine(entry, settings, host, flags); }
  std::string Sys(const std::string& rel) const { return settings.systemFolder + rel; }

  TempDir dir;
  SharedSettings settings;
  RecordingHost host;
  RunFlags flags;
};

// Collecting appends, so the entry of module 0005 stays in front. A blank line is kept as the bare
// prefix "0007:", notes are kept too, and lower-casing reaches accented letters, Ő becoming ő.
TEST_F(ScriptTest, CollectsLowerCasedLinesWithTheModuleName) {
  test::WriteAnsiLines(settings.stagingFolder + "0007/update.cmd",
                       {"COPY Prog.EXE <Q-DOX>", "", "# Őszi FRISSÍTÉS"});
  CommandList commands = {"0005:delete x"};
  CollectPackageScript(Module("0007"), settings, commands);
  EXPECT_EQ(commands, (CommandList{"0005:delete x", "0007:copy prog.exe <q-dox>",
                                   "0007:", "0007:# őszi frissítés"}));
  EXPECT_EQ(settings.lastUpd, "0007");
}

// The staged name is UPDATE.CMD, while the error for a missing script speaks of update.cmd. The
// module name keeps its capital in the entry; only the command text is lower-cased.
TEST_F(ScriptTest, FindsTheScriptWhateverItsCase) {
  test::WriteAnsiLines(settings.stagingFolder + "M1/UPDATE.CMD", {"delete a"});
  CommandList commands;
  CollectPackageScript(Module("M1"), settings, commands);
  EXPECT_EQ(commands, CommandList{"M1:delete a"});
}

// The module's folder exists but holds no script. The error has to come before the list or lastUpd
// is touched, which the two checks after the catch confirm.
TEST_F(ScriptTest, MissingScriptIsAnError) {
  Stage("0007", "prog.exe");
  CommandList commands;
  try {
    CollectPackageScript(Module("0007"), settings, commands);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Hiányzó parancsállomány: (update.cmd)!");
  }
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(settings.lastUpd, "");
}

// The entries before and after RemoveDuplicateCommands, which edits the list in place.
struct DedupCase {
  const char* name;
  CommandList in, out;
};

class RemoveDuplicatesTest : public testing::TestWithParam<DedupCase> {};

// The module prefix does not count in the comparison, and the survivors keep their relative order.
// In TwiceInOneScript, delete a, copy b, delete a becomes copy b, delete a: the earlier deletion
// goes, so the remaining one still runs after the copy.
TEST_P(RemoveDuplicatesTest, KeepsTheLastOccurrence) {
  CommandList commands = GetParam().in;
  RemoveDuplicateCommands(commands);
  EXPECT_EQ(commands, GetParam().out);
}

// OneBlankKept: "0007:" and "0008:" both have empty text, so only the later one stays.
// DifferOnlyAfterColon: both lines are compared as "copy a.txt c", so the first is dropped
// although the folders behind the colon differ.
INSTANTIATE_TEST_SUITE_P(
    Script, RemoveDuplicatesTest,
    testing::Values(DedupCase{"AcrossModules",
                              {"0007:copy prog.exe <q-dox>", "0007:delete old.dll",
                               "0008:copy prog.exe <q-dox>"},
                              {"0007:delete old.dll", "0008:copy prog.exe <q-dox>"}},
                    DedupCase{"TwiceInOneScript",
                              {"0007:delete a", "0007:copy b <q-dox>", "0007:delete a"},
                              {"0007:copy b <q-dox>", "0007:delete a"}},
                    DedupCase{"OneBlankKept",
                              {"0007:", "0007:delete a", "0008:", "0008:# x"},
                              {"0007:delete a", "0008:", "0008:# x"}},
                    // Only the text up to the next colon counts.
                    DedupCase{"DifferOnlyAfterColon",
                              {"0007:copy a.txt c:\\tmp", "0007:copy a.txt c:\\other"},
                              {"0007:copy a.txt c:\\other"}},
                    DedupCase{"WithoutRegardToCase",
                              {"0007:COPY A <q-dox>", "0008:copy a <q-dox>"},
                              {"0008:copy a <q-dox>"}},
                    DedupCase{"NothingRepeated", {"a:x", "a:y", "b:z"}, {"a:x", "a:y", "b:z"}}),
    [](const auto& info) { return info.param.name; });

// One script entry run against a package and a system folder.
struct CommandCase {
  const char* name;
  std::map<std::string, std::string> package;  // files of module "m"
  std::vector<std::string> present;            // files in the system folder beforehand
  // In the form "module:command". The host's first line must repeat it unchanged after " - ".
  const char* entry;
  // Paths relative to the system folder in byte order, so "Y.DLL" comes before "x.dll". Folders
  // are not listed.
  std::vector<std::string> systemAfter;  // every file of the system folder afterwards
  bool rebuild;
  // With nullptr the entry must run through without an exception; otherwise the text has to match
  // exactly.
  const char* error;  // expected message, or nullptr
};

class CommandTest : public ScriptTest, public testing::WithParamInterface<CommandCase> {};

// Every case, including those that fail or do nothing, expects UpdateApplied and the echoed entry.
// Both therefore have to happen before the command itself can throw.
TEST_P(CommandTest, ActsOnTheFiles) {
  const auto& c = GetParam();
  for (const auto& [rel, data] : c.package) Stage("m", rel, data);
  // The final check compares names, not contents, so "old" only marks the file as present.
  // ReplacesFileOfOtherCase thus shows that the installed spelling PROG.EXE survives.
  for (const auto& rel : c.present) WriteFile(Sys(rel), "old");
  if (c.error) {
    try {
      Execute(c.entry);
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  } else {
    Execute(c.entry);
  }
  EXPECT_EQ(test::FilesBelow(settings.systemFolder), c.systemAfter);
  EXPECT_EQ(flags.RebuildNeeded, c.rebuild);
  EXPECT_TRUE(flags.UpdateApplied);
  // An ASSERT, because the next line reads element 0.
  ASSERT_FALSE(host.Lines().empty());
  EXPECT_EQ(host.Lines()[0], std::string(" - ") + c.entry);
}

INSTANTIATE_TEST_SUITE_P(
    Script, CommandTest,
    testing::Values(CommandCase{"BlankInSourceName",
                                {{"my file.txt", "1"}},
                                {},
                                "m:copy my file.txt <q-dox>docs",
                                {"docs/my file.txt"},
                                false,
                                nullptr},
                    CommandCase{"QuotedSource",
                                {{"a b.txt", "1"}},
                                {},
                                "m:copy \"a b.txt\" <q-dox>",
                                {"a b.txt"},
                                false,
                                nullptr},
                    CommandCase{"Wildcard",
                                {{"x.dll", "1"}, {"Y.DLL", "2"}, {"z.txt", "3"}},
                                {},
                                "m:copy *.dll <q-dox>",
                                {"Y.DLL", "x.dll"},
                                false,
                                nullptr},
                    CommandCase{"MissingSourceIsSilent",
                                {{"a.txt", "1"}},
                                {},
                                "m:copy missing.txt <q-dox>",
                                {},
                                false,
                                nullptr},
                    // The blank after an unquoted source splits only where the text names a
                    // file below the package folder; a path outside the package never does.
                    CommandCase{"UnquotedAbsoluteSourceDoesNothing",
                                {{"a.txt", "package"}},
                                {"a.txt"},
                                "m:copy <q-dox>a.txt <q-dox>sub",
                                {"a.txt"},
                                false,
                                nullptr},
                    CommandCase{"UnquotedAbsoluteSourceMissingFromPackage",
                                {{"b.txt", "package"}},
                                {"a.txt"},
                                "m:copy <q-dox>a.txt <q-dox>sub",
                                {"a.txt"},
                                false,
                                nullptr},
                    CommandCase{"SubFolderSourceWithoutRootFile",
                                {{"sub/a.txt", "1"}},
                                {},
                                "m:copy sub\\a.txt <q-dox>",
                                {},
                                false,
                                "Hiányzó állomány: (m:a.txt)!"},
                    CommandCase{"InfSetsRebuild",
                                {{"x.INF", "1"}},
                                {},
                                "m:copy x.inf <q-dox>",
                                {"x.INF"},
                                true,
                                nullptr},
                    CommandCase{"ReplacesFileOfOtherCase",
                                {{"prog.exe", "new"}},
                                {"PROG.EXE"},
                                "m:copy prog.exe <q-dox>",
                                {"PROG.EXE"},
                                false,
                                nullptr},
                    CommandCase{"UpdaterPlaceholders",
                                {{"a.txt", "1"}},
                                {},
                                "m:copy a.txt <RDV>../sys/x",
                                {"x/a.txt"},
                                false,
                                nullptr},
                    CommandCase{"EmptyTargetFails",
                                {{"a b.txt", "1"}},
                                {},
                                "m:copy \"a b.txt\"",
                                {},
                                false,
                                "A(z) a b.txt célkönyvtára nem hozható létre: a COPY célja üres"},
                    CommandCase{"DeletePattern",
                                {},
                                {"x.tmp", "Y.TMP", "z.txt"},
                                "m:delete <q-dox>*.tmp",
                                {"z.txt"},
                                false,
                                nullptr},
                    CommandCase{"RenameDoesNothing",
                                {{"a.txt", "1"}},
                                {"b.txt"},
                                "m:rename <q-dox>b.txt <q-dox>c.txt",
                                {"b.txt"},
                                false,
                                nullptr},
                    CommandCase{"NoteSetsApplied",
                                {},
                                {"a.txt"},
                                "m:# delete <q-dox>a.txt",
                                {"a.txt"},
                                false,
                                nullptr}),
    [](const auto& info) { return info.param.name; });

// Together with SubFolderSourceWithoutRootFile this fixes a two-part rule: a file of the same bare
// name must exist in the package root, or the entry fails as missing, yet the content copied is
// that of the subfolder.
TEST_F(ScriptTest, SubFolderSourceCopiesTheSubFoldersFile) {
  Stage("m", "sub/a.txt", "from sub");
  Stage("m", "a.txt", "from root");
  Execute("m:copy sub/a.txt <q-dox>");
  EXPECT_EQ(ReadFile(Sys("a.txt")), "from sub");
}

// Shows that the cut happens to a collected entry too: collecting keeps "c:\tmp" in the list, and
// running the entry drops it. A target without a placeholder is relative to the module's staging
// folder, so the installation stays empty.
TEST_F(ScriptTest, DriveLetterLineLosesEverythingAfterItsColon) {
  test::WriteAnsiLines(settings.stagingFolder + "m/update.cmd", {"COPY a.txt c:\\tmp"});
  Stage("m", "a.txt");
  CommandList commands;
  CollectPackageScript(Module("m"), settings, commands);
  Execute(commands.at(0));
  // The command text is "copy a.txt c": the target is the folder "c" of the package.
  EXPECT_TRUE(fs::exists(settings.stagingFolder + "m/c/a.txt"));
  EXPECT_TRUE(test::FilesBelow(settings.systemFolder).empty());
}

// With no argument after it, the command word itself ends up as the file name, relative to the
// package folder. The file "keep" shows that the missing argument is not taken as a wildcard.
TEST_F(ScriptTest, DeleteWithoutArgumentDeletesAFileNamedDelete) {
  Stage("m", "delete");
  Stage("m", "keep");
  Execute("m:delete");
  EXPECT_FALSE(fs::exists(settings.stagingFolder + "m/delete"));
  EXPECT_TRUE(fs::exists(settings.stagingFolder + "m/keep"));
}

// A wildcard means the product's files: plq's own (the lock, a commit marker, temporary
// files) are left where they are, while a line that names one in full is refused.
TEST_F(ScriptTest, WildcardLeavesPlqsOwnFilesAndAFullNameIsRefused) {
  // The mixed-case names show that plq's own files are recognised in any spelling, both here and
  // in the refused lines below.
  for (const char* own : {".plq.lock", ".PLQ-Journal.done", ".a.txt.plqtmp-Ab12Cd"})
    WriteFile(Sys(own), "own");
  WriteFile(Sys("a.txt"), "a");
  // Only a.txt may go. The three others match *.* as well but are passed over without an error.
  Execute("m:delete <q-dox>*.*");
  EXPECT_EQ(test::FilesBelow(settings.systemFolder),
            (std::vector<std::string>{".PLQ-Journal.done", ".a.txt.plqtmp-Ab12Cd", ".plq.lock"}));
  // Each name is spelled differently from the file on disk. The third line uses the reserved name
  // as a target folder, so the rule holds for COPY as well as DELETE.
  for (const char* line : {"m:delete <q-dox>.Plq.Lock", "m:delete <q-dox>.plq-journal.DONE",
                           "m:copy a.txt <q-dox>.plq-journal\\"}) {
    SCOPED_TRACE(line);
    Stage("m", "a.txt");
    try {
      Execute(line);
      // ADD_FAILURE rather than FAIL, so the remaining lines are still tried; SCOPED_TRACE names
      // the line concerned.
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("Tiltott útvonal: (m:"), std::string::npos) << e.what();
    }
  }
  // The count also shows that the refused COPY left no new file behind.
  EXPECT_EQ(test::FilesBelow(settings.systemFolder).size(), 3u);
}

TEST_F(ScriptTest, ScriptNamesMayDifferInCaseAndUseBackslashes) {
  // The package spells its files in mixed case; the lower-cased script still finds them,
  // and the existing target folder is used whatever its case.
  Stage("M0008", "Data/Report.DOC", "report");
  // Different content from Data/Report.DOC, so the final check can tell which of the two was
  // copied.
  Stage("M0008", "Report.DOC", "root");
  fs::create_directories(Sys("Docs"));
  test::WriteAnsiLines(settings.stagingFolder + "M0008/update.cmd",
                       {"COPY Data\\Report.doc <Q-DOX>Docs\\Sub"});
  CommandList commands;
  CollectPackageScript(Module("M0008"), settings, commands);
  Execute(commands.at(0));
  // Three spellings meet in this path: "Docs" from the folder that already existed, "sub" from the
  // lower-cased script because that folder is new, and "Report.DOC" from the package.
  EXPECT_EQ(test::FilesBelow(settings.systemFolder),
            std::vector<std::string>{"Docs/sub/Report.DOC"});
  EXPECT_EQ(ReadFile(Sys("Docs/sub/Report.DOC")), "report");
}

// Removing duplicates leaves only the entry of 0008. Its prefix selects the staging folder, so the
// result has to be "eight", although 0007 staged a file of the same name.
TEST_F(ScriptTest, LaterModuleCopiesFromItsOwnFolder) {
  Stage("0007", "prog.exe", "seven");
  Stage("0008", "prog.exe", "eight");
  CommandList commands = {"0007:copy prog.exe <q-dox>", "0008:copy prog.exe <q-dox>"};
  RemoveDuplicateCommands(commands);
  for (const auto& entry : commands) Execute(entry);
  EXPECT_EQ(ReadFile(Sys("prog.exe")), "eight");
}

// The permission bits a COPY leaves: a replaced file keeps its own (also a program file that
// was moved to its backup name before the commands ran); a new file takes the staged file's.
struct ModeCase {
  const char* name;
  const char* file;
  mode_t staged;                 // as unpacked from the package
  std::optional<mode_t> before;  // the installed file's; none: a new file
  // Needs a value in before, since otherwise there is no installed file to move.
  bool backedUp;                 // the installed file was moved to its backup name
  mode_t after;
};

class CopyModeTest : public ScriptTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(CopyModeTest, KeepsTheReplacedFilesMode) {
  const ModeCase& c = GetParam();
  // The mask affects the bits of newly created files and belongs to the whole process. Fixing it
  // makes the results independent of the caller's environment; the old value is put back after the
  // command has run.
  const mode_t mask = umask(022);
  Stage("m", c.file, "new");
  // chmod is not subject to the mask, so the staged file has exactly the bits of the table.
  chmod((settings.stagingFolder + "m/" + c.file).c_str(), c.staged);
  if (c.before) {
    WriteFile(Sys(c.file), "old");
    chmod(Sys(c.file).c_str(), *c.before);
    // After the rename no file stands under the target name, so the mode can only be taken from
    // the backup.
    if (c.backedUp) fs::rename(Sys(c.file), Sys(BackupName(c.file)));
  }
  Execute(std::string("m:copy ") + c.file + " <q-dox>");
  umask(mask);
  EXPECT_EQ(ReadFile(Sys(c.file)), "new");
  EXPECT_EQ(test::ModeOf(Sys(c.file)), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Script, CopyModeTest,
    testing::Values(
        ModeCase{"ProgramStaysExecutable", "run.sh", 0644, 0755, false, 0755},
        ModeCase{"PrivateFileStaysPrivate", "secret.ini", 0644, 0600, false, 0600},
        ModeCase{"BackedUpProgramKeepsItsMode", "kalvora.exe", 0644, 0750, true, 0750},
        ModeCase{"NewFileTakesTheStagedMode", "new.txt", 0644, std::nullopt, false, 0644},
        ModeCase{"NewExecutableStaysExecutable", "tool.sh", 0755, std::nullopt, false, 0755},
        // Read-only as unpacked: the installed file is writable for its owner.
        ModeCase{"ReadOnlyStagedFileBecomesWritable", "ro.txt", 0444, std::nullopt, false, 0644}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScriptTest, FailedCopyIsAnErrorAndKeepsTheOldTarget) {
  Stage("m", "a.txt", "new");
  fs::create_directories(Sys("a.txt"));  // a folder stands where the file would go
  EXPECT_THROW(Execute("m:copy a.txt <q-dox>"), Error);
  EXPECT_TRUE(fs::is_directory(Sys("a.txt")));
  // FilesBelow lists hidden files as well, so a temporary file left by the failed copy would show
  // here.
  EXPECT_TRUE(test::FilesBelow(settings.systemFolder).empty());
}

// An empty entry is the exception to the rule in CommandTest: it is neither echoed to the host nor
// counted as an applied update, whereas a note is both.
TEST_F(ScriptTest, EmptyEntryDoesNothing) {
  Execute("");
  EXPECT_TRUE(host.Lines().empty());
  EXPECT_FALSE(flags.UpdateApplied);
}

// Every entry below the test folder with its content (links by their target), to show that
// a refused line changed nothing anywhere.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  // By default the iterator does not descend into linked folders, so a link appears as a single
  // entry. Folders are recorded too, which makes a newly created empty one count as a change.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    // The link test has to come first: is_regular_file follows links, so a link to a file would
    // otherwise be recorded with its target's content.
    if (e.is_symlink())
      entries[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      entries[rel] = ReadFile(e.path());
    else
      entries[rel] = "folder";
  }
  return entries;
}

// A script line that reaches where scripts may not. "{dir}" stands for the test folder.
struct HostileCase {
  const char* name;
  const char* line;
  // Must contain "{line}"; without it, find returns npos and the replace in the test throws
  // std::out_of_range.
  const char* message;  // with "{line}" for the line as the error shows it
};

// The updater with its program, INI and work folders, an installation, and canary files
// beside them: a registry store and a folder that a link in the installation points to.
class HostileLineTest : public ScriptTest, public testing::WithParamInterface<HostileCase> {
 protected:
  void SetUp() override {
    // The base fixture leaves the update and log folders unset. They lie inside the updater
    // folder, so a line can reach them through <plq>.
    settings.updateFolder = settings.updaterFolder + "update/";
    settings.logFolder = settings.updaterFolder + "updlog/";
    WriteFile(settings.updaterFolder + "plq", "program");
    WriteFile(settings.updaterFolder + "plq.ini", "[service]");
    WriteFile(settings.updateFolder + "upd.0007.mod", "package");
    WriteFile(settings.logFolder + "upd.rtf", "log");
    WriteFile(dir / "reg/machine.reg", "keys");
    WriteFile(dir / "outside.txt", "beside");
    WriteFile(dir / "out/keep.txt", "elsewhere");
    // Two links lead out: "link" from the installation to a folder, and evil.txt from the package
    // to a single file. They test targets and sources whose path looks harmless as text.
    fs::create_directory_symlink(dir / "out", Sys("link"));
    WriteFile(Sys("prog.exe"), "installed");
    Stage("m", "x.txt", "new");
    // Gives "copy plq <plq>" a source that exists, so the refusal has to come from the target.
    Stage("m", "plq", "not the updater");
    Stage("other", "y.txt", "other module");
    fs::create_symlink(dir / "outside.txt", settings.stagingFolder + "m/evil.txt");
    SetUpdaterProgramPath(settings.updaterFolder + "plq");
  }
  // The program path is set through a free function and outlives the fixture, so it is cleared to
  // keep it out of later tests.
  void TearDown() override { SetUpdaterProgramPath(""); }

  std::string Expand(std::string text) const {
    // The search restarts from the beginning after each replacement, which ends only because the
    // folder's own path does not contain "{dir}". The 5 is the length of that marker.
    for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
      text.replace(at, 5, dir.path().string());
    return text;
  }
};

TEST_P(HostileLineTest, IsRefusedAndChangesNothing) {
  const auto& c = GetParam();
  const auto before = Snapshot(dir.path());
  const std::string line = Expand(c.line);
  // The error shows the line as the run holds it: lower-cased.
  std::string message = c.message;
  // The temporary folder's path may contain capitals, so the line is lower-cased after expansion.
  // Only the line is changed, not the message around it, which starts with a capital.
  std::string lowered = line;
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  message.replace(message.find("{line}"), 6, lowered);
  try {
    Execute("m:" + line);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), message);
  }
  EXPECT_EQ(Snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Script, HostileLineTest,
    testing::Values(
        HostileCase{"DeleteTheRegistryStore", "delete ../../../reg/*",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"DeleteTheUpdater", "delete ../../*", "Tiltott útvonal: (m:{line})!"},
        HostileCase{"CopyBesideTheInstallation", "copy x.txt <q-dox>../outside",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"BackslashesOut", "delete <q-dox>..\\reg\\machine.reg",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"AbsoluteTarget", "copy x.txt {dir}/reg", "Tiltott útvonal: (m:{line})!"},
        HostileCase{"AbsoluteDelete", "delete {dir}/outside.txt", "Tiltott útvonal: (m:{line})!"},
        HostileCase{"LinkOutOfTheInstallation", "copy x.txt <q-dox>link",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"DeleteThroughALink", "delete <q-dox>link/*", "Tiltott útvonal: (m:{line})!"},
        HostileCase{"SourceOutsideThePackage", "copy ../../../outside.txt <q-dox>",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"SourceLinkOutOfThePackage", "copy evil.txt <q-dox>",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"UpdaterProgramAndIni", "delete <plq>*", "Tiltott útvonal: (m:{line})!"},
        HostileCase{"UpdaterIni", "delete <update>plq.ini", "Tiltott útvonal: (m:{line})!"},
        HostileCase{"ReadTheUpdaterIni", "copy \"<rdv>plq.ini\" <q-dox>",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"OverwriteTheUpdater", "copy plq <plq>", "Tiltott útvonal: (m:{line})!"},
        HostileCase{"SourceInAnotherModule", "copy \"../other/y.txt\" <q-dox>",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"IntoThePackageCache", "copy x.txt <plq>update",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"IntoTheLogs", "copy x.txt <plq>updlog", "Tiltott útvonal: (m:{line})!"},
        HostileCase{"TheRunsJournal", "copy x.txt <q-dox>.plq-journal",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"TheUpdatersJournal", "delete <plq>.plq-journal/*",
                    "Tiltott útvonal: (m:{line})!"},
        HostileCase{"AnotherModulesFiles", "delete <plq>updtmp/other/*",
                    "Tiltott útvonal: (m:{line})!"}),
    [](const auto& info) { return info.param.name; });

// The counterpart to the refusals: the updater folder is not closed as a whole, since <plq>tools
// works while <plq>update and <plq>updlog do not.
TEST_F(HostileLineTest, ReachableFoldersStillWork) {
  Execute("m:copy x.txt <plq>tools");
  // A ".." is allowed as long as the path stays inside: sub\..\docs comes out as docs, although
  // "sub" was never created.
  Execute("m:copy x.txt <q-dox>sub\\..\\docs");
  Execute("m:delete <q-dox>prog.exe");
  EXPECT_EQ(ReadFile(settings.updaterFolder + "tools/x.txt"), "new");
  EXPECT_EQ(ReadFile(Sys("docs/x.txt")), "new");
  EXPECT_FALSE(fs::exists(Sys("prog.exe")));
  EXPECT_EQ(ReadFile(dir / "outside.txt"), "beside");
}

// Targets with very many levels: a clear error, no crash, and nothing created.
struct DeepCase {
  const char* name;
  // A std::string rather than a const char*, because the lines are put together at run time.
  std::string line;
};

class DeepLineTest : public ScriptTest, public testing::WithParamInterface<DeepCase> {};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_P(DeepLineTest, IsTooLongAndChangesNothing) {
  Stage("m", "x.txt", "new");
  const auto before = Snapshot(dir.path());
  const std::string& line = GetParam().line;
  try {
    Execute("m:" + line);
    FAIL() << "no error";
  } catch (const Error& e) {
    // The error shows the first 200 bytes of the command, not counting the "m:" prefix, so each
    // line in the table must be longer than that. The lines are already in lower case and need no
    // conversion before comparing.
    EXPECT_EQ(e.what(), "Túl hosszú útvonal: (m:" + line.substr(0, 200) + "...)!");
  }
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// The repeated paths reach up to 60000 characters. RepeatedPlaceholder is 28000 characters as
// written and grows further when each <q-dox> is replaced by a path. The last case has few levels
// but a 300-byte name, over the 255 bytes that Linux allows for one.
INSTANTIATE_TEST_SUITE_P(
    Script, DeepLineTest,
    testing::Values(DeepCase{"ThirtyThousandLevels", "copy x.txt " + Repeat("a/", 30000)},
                    DeepCase{"TwentyThousandBackslashLevels",
                             "copy x.txt <q-dox>" + Repeat("b\\", 20000)},
                    DeepCase{"RepeatedPlaceholder", "copy x.txt " + Repeat("<q-dox>", 4000)},
                    DeepCase{"DeleteDeep", "delete " + Repeat("a/", 30000) + "*"},
                    DeepCase{"NameLongerThanTheSystemAllows",
                             "copy x.txt <q-dox>" + std::string(300, 'n') + "/sub"}),
    [](const auto& info) { return info.param.name; });

// No time limit is checked, so a return to one lookup per blank would show as a test that hardly
// ends, not as a failed expectation.
TEST_F(ScriptTest, LinesOfVeryManyBlanksAreReadInOnePass) {
  // Each blank asks whether the text before it names a package file; with a fresh question
  // per blank these lines would keep a run busy for hours.
  Stage("m", "a.txt");
  const std::string folder = settings.stagingFolder + "m/";
  std::string words;
  for (int i = 0; i < 200000; ++i) words += "b ";
  // Here there are 200000 blanks, and none of the texts before them names a file. The existing
  // a.txt at the very end does not help, because no blank and no target follow it.
  EXPECT_FALSE(SplitCopyArguments(words + "a.txt", folder));
  EXPECT_FALSE(SplitCopyArguments("missing" + std::string(400000, ' ') + "x", folder));
  // The first blank already settles the source; the remaining ones must not end up in the target.
  auto split = SplitCopyArguments("a.txt" + std::string(400000, ' ') + "<q-dox>", folder);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->Source, "a.txt");
  EXPECT_EQ(split->Target, "<q-dox>");
}

// Lines carried out together end as the same lines carried out one after another: the same
// files with the same bytes, the same log and the same error.
struct BatchCase {
  const char* name;
  // Staged files ("module/name" -> bytes); "<70 x>" stages 70 files "x00.dll" ... of `m`.
  std::map<std::string, std::string> staged;
  // Files of the installation beforehand; a name ending in "/" is a folder, where a COPY
  // cannot put its file.
  std::vector<std::string> present;
  std::vector<std::string> entries;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
  *os << c.name;
}

class BatchTest : public testing::TestWithParam<BatchCase> {
 protected:
  struct Outcome {
    std::map<std::string, std::string> files;
    std::vector<std::string> log;
    std::string error;
  };

  // The case in a folder of its own, its entries carried out one at a time (`together`
  // false) or as the run carries them out.
  Outcome Run(const std::string& folder, bool together) {
    SharedSettings settings;
    settings.updaterFolder = folder + "/upd/";
    settings.systemFolder = folder + "/sys/";
    settings.stagingFolder = folder + "/upd/updtmp/";
    fs::create_directories(settings.systemFolder);
    for (const auto& [rel, data] : GetParam().staged) {
      if (data.starts_with("<")) {
        const std::string module = rel.substr(0, rel.find('/'));
        for (int f = 0; f < 70; ++f)
          WriteFile(settings.stagingFolder + module + "/" + rel.substr(rel.find('/') + 1) +
                        std::to_string(f) + ".dll",
                    rel + std::to_string(f));
      } else {
        WriteFile(settings.stagingFolder + rel, data);
      }
    }
    for (const auto& rel : GetParam().present) {
      if (rel.ends_with("/"))
        fs::create_directories(settings.systemFolder + rel);
      else
        WriteFile(settings.systemFolder + rel, "old");
    }
    const CommandList& entries = GetParam().entries;
    const MovePlan moves(entries, settings);
    RecordingHost host;
    RunFlags flags;
    Outcome outcome;
    try {
      if (together) {
        FolderListings listings;
        for (std::size_t i = 0; i < entries.size();)
          i += ExecuteCommandLines(
              entries, i, settings, host, flags,
              [&](std::size_t entry, const std::string& source, const struct stat& status) {
                return moves.MayMove(entry, source, status);
              },
              &listings);
      } else {
        for (std::size_t i = 0; i < entries.size(); ++i)
          ExecuteCommandLine(entries[i], settings, host, flags,
                             [&](const std::string& source, const struct stat& status) {
                               return moves.MayMove(i, source, status);
                             });
      }
    } catch (const Error& e) {
      outcome.error = e.what();
    }
    for (const auto& rel : FilesBelow(settings.systemFolder))
      outcome.files[rel] = ReadFile(settings.systemFolder + rel);
    outcome.log = host.Lines();
    // Without the folder's own part, the messages of the two folders compare.
    for (std::string* text : {&outcome.error})
      for (auto at = text->find(folder); at != std::string::npos; at = text->find(folder))
        text->erase(at, folder.size());
    return outcome;
  }

  TempDir dir;
};

TEST_P(BatchTest, EndsAsLinesOneAfterAnother) {
  const Outcome serial = Run(dir / "serial", false);
  const Outcome together = Run(dir / "together", true);
  // After a failure the run is undone: which files of the failing lines changed is not
  // what it shows, only where the failure was met.
  if (serial.error.empty()) {
    EXPECT_EQ(together.files, serial.files);
  }
  EXPECT_EQ(together.log, serial.log);
  EXPECT_EQ(together.error, serial.error);
  EXPECT_FALSE(serial.files.empty() && serial.error.empty()) << "the case does nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Script, BatchTest,
    testing::Values(
        BatchCase{"FoldersOfTheirOwn",
                  {{"m/a", "<"}, {"m/b", "<"}, {"n/c", "<"}, {"n/d", "<"}},
                  {},
                  {"m:copy a*.dll <q-dox>bin", "m:copy b*.dll <q-dox>lib", "m:rem a note",
                   "n:copy c*.dll <q-dox>help", "n:copy d*.dll <q-dox>bin"}},
        // The last line's name differs from the first one's file only in letter case: it
        // replaces that file, in a folder named in another case.
        BatchCase{
            "AnEarlierLinesFileInAnotherCase",
            {{"m/X.DLL", "first"}, {"n/x.dll", "second"}, {"n/b", "<"}},
            {},
            {"m:copy X.DLL <q-dox>Bin", "n:copy b*.dll <q-dox>lib", "n:copy x.dll <q-dox>BIN"}},
        BatchCase{"ALaterLineReadsAnEarlierTarget",
                  {{"m/a", "<"}, {"m/b", "<"}},
                  {},
                  {"m:copy a*.dll <q-dox>bin", "m:copy b*.dll <q-dox>lib",
                   "m:copy <q-dox>bin\\a1.dll <q-dox>help"}},
        BatchCase{"ADeleteBetween",
                  {{"m/a", "<"}, {"m/y.dll", "y"}, {"n/Y.DLL", "Y"}},
                  {"bin/y.dll"},
                  {"m:copy a*.dll <q-dox>lib", "m:copy y.dll <q-dox>bin",
                   "m:delete <q-dox>bin\\y.dll", "n:copy Y.DLL <q-dox>bin"}},
        // A staged file read by two lines: the first copies it, the last may move it.
        BatchCase{"OneStagedFileForTwoLines",
                  {{"m/a", "<"}},
                  {},
                  {"m:copy a*.dll <q-dox>bin", "m:copy a1*.dll <q-dox>lib"}},
        BatchCase{"NestedFolders",
                  {{"m/a", "<"}, {"m/b", "<"}},
                  {},
                  {"m:copy a*.dll <q-dox>bin", "m:copy b*.dll <q-dox>bin\\sub",
                   "m:copy a2*.dll <q-dox>"}},
        // Files of two lines fail: the error is the first line's, as one line at a time meets it.
        BatchCase{"BothLinesFail",
                  {{"m/a", "<"}, {"m/b", "<"}},
                  {"bin/a50.dll/", "lib/b3.dll/"},
                  {"m:copy a*.dll <q-dox>bin", "m:copy b*.dll <q-dox>lib"}},
        BatchCase{"TheSecondLinesCheckFails",
                  {{"m/a", "<"}},
                  {},
                  {"m:copy a*.dll <q-dox>bin", "m:copy missing.dll <q-dox>lib",
                   "m:copy a1.dll <q-dox>help"}},
        // Lines of two modules into one folder that was there: names of their own go
        // together, a name of the other's in another letter case replaces the other's file.
        BatchCase{
            "OneFolderNamesOfTheirOwn",
            {{"m/a", "<"}, {"n/b", "<"}, {"o/c", "<"}},
            {"bin/"},
            {"m:copy a*.dll <q-dox>bin", "n:copy b*.dll <q-dox>bin", "o:copy c*.dll <q-dox>BIN"}},
        BatchCase{
            "OneFolderANameInAnotherCase",
            {{"m/X.DLL", "first"}, {"m/a", "<"}, {"n/x.dll", "second"}},
            {"bin/"},
            {"m:copy X.DLL <q-dox>bin", "m:copy a*.dll <q-dox>bin", "n:copy x.dll <q-dox>bin"}},
        // A folder a line names in another letter case is made by a line before it.
        BatchCase{"ANewFolderInAnotherCase",
                  {{"m/a", "<"}, {"n/b", "<"}, {"o/c", "<"}},
                  {},
                  {"m:copy a*.dll <q-dox>new\\a", "n:copy b*.dll <q-dox>NEW\\b",
                   "o:copy c*.dll <q-dox>New"}},
        BatchCase{"ARefusedLine",
                  {{"m/a", "<"}},
                  {},
                  {"m:copy a*.dll <q-dox>bin", "m:copy a1.dll <q-dox>..\\outside"}}),
    [](const testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// Blanks are trimmed outside the quotes and again inside them. The pair must be the same character
// at both ends and consist of two separate characters, so a lone quote stays. Only one layer goes:
// ""a"" becomes "a" with its inner quotes.
TEST(Unquote, RemovesOneMatchingPair) {
  EXPECT_EQ(Unquote("  \" a b \"  "), "a b");
  EXPECT_EQ(Unquote("'x'"), "x");
  EXPECT_EQ(Unquote("\"x'"), "\"x'");
  EXPECT_EQ(Unquote("\""), "\"");
  EXPECT_EQ(Unquote("\"\"a\"\""), "\"a\"");
}

}  // namespace
}  // namespace plq
