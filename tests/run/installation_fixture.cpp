/*
 * Builds a complete customer installation in a temporary folder, with registry store, INI files,
 * sample database, updater and published packages, and runs the updater's code on it inside the
 * test program. The constructor leaves it ready to run; a test then breaks or republishes parts of
 * it, starts a run and compares the exit status, log lines and error text, or the folder's
 * contents before and after. The registry folder and the updater's program path are settings of
 * the whole process, so only one installation can be in use at a time. The mirror serves a version
 * folder over HTTP for runs that use the internet.
 */
#include "installation_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "packages/package_fixtures.h"
#include "platform/codepage.h"
#include "platform/ini_file.h"
#include "platform/registry_store.h"
#include "publish/publish_source.h"
#include "run/unattended_run.h"
#include "run/update_check.h"
#include "run/update_run.h"
#include "settings/updater_program.h"
#include "support/command.h"
#include "support/server_process.h"
#include "trust/key_list.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"
#include "uilib/formats.h"
#include "uilib/quiet_run_host.h"

namespace plq::test {

namespace {

// Where the updater keeps its own values; the installation registered by the constructor has a
// separate key, MINTA, beside it.
constexpr const char* kUpdaterKey = "\\Software\\Kalvora\\HR\\PLQ";

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The sample database, made once per test program and copied for each test.
const std::string& SampleDatabase() {
  // Static, so that the folder lasts until the test program ends and every later test can still
  // copy from it.
  static TempDir dir;
  static std::string path;
  if (path.empty()) {
    std::string file = dir / "ibsys.fdb";
    std::string command = Quote((SourceDir() / "scripts/make-sample-db").string()) + " " +
                          Quote(file) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make-sample-db failed");
    // Set only after the script has succeeded. If it throws, the path stays empty and the next
    // test tries again instead of copying a file that is not there.
    path = file;
  }
  return path;
}

// The last line gets its line end too, and an empty list gives an empty text.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

// Files up to this size are kept whole, so that a difference reads as text; bigger ones (the
// program itself) by their digest.
constexpr std::uintmax_t kWholeFileSnapshot = 1 << 20;

// Maps each path below the folder to a text that changes when the entry does, so that two
// snapshots can be compared as a whole. Files also carry their permissions as a decimal number:
// mode 0644 shows as "|420".
Tree Snapshot(const std::string& folder, bool withSystemIni) {
  namespace fs = std::filesystem;
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).string();
    const std::string name = e.path().filename().string();
    // Compared by file name, so these are left out at any depth, while KALVORA.INI below is
    // compared by relative path and left out only at the top.
    if (name == ".plq.lock" || name.ends_with(".fdb")) continue;
    if (!withSystemIni && rel == "KALVORA.INI") continue;
    // Reads the link itself and not its target, so a link that points nowhere does not throw here.
    const auto perms = static_cast<int>(fs::symlink_status(e.path()).permissions());
    // Has to be asked first, because is_directory and file_size follow links and would describe
    // the target instead.
    if (e.is_symlink())
      tree[rel] = "<link> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      tree[rel] = "<folder>";
    else if (e.file_size() > kWholeFileSnapshot)
      tree[rel] = "<sha256 " + Sha256FileHex(e.path().string()) + ">|" + std::to_string(perms);
    else
      tree[rel] = ReadFile(e.path()) + "|" + std::to_string(perms);
  }
  return tree;
}

// Shows at most 40 bytes of each value to keep a failure message short; the cut goes by bytes and
// may fall inside an accented letter.
std::string Describe(const Tree& tree) {
  std::string text;
  for (const auto& [name, value] : tree) text += "\n  " + name + " = " + value.substr(0, 40);
  return text;
}

// Has a Python script read the file, so the result is checked by something other than the
// updater's own code. A failed script is reported but does not stop the test, and whatever it
// printed is still returned.
std::map<std::string, std::string> ReadResult(const std::string& kind, const std::string& file) {
  const CommandResult r = RunCommand(
      {"/usr/bin/python3", (SourceDir() / "tests/run/read_result.py").string(), kind, file});
  EXPECT_EQ(r.status, 0) << file << ": " << r.err;
  std::map<std::string, std::string> items;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // In json output the first "=" splits, so a value may hold more of them: "a=b=c" gives a and
    // "b=c". In other kinds the last space splits, so the name may hold spaces. Lines without the
    // separator are dropped, and a repeated name keeps its last value.
    const std::size_t split = kind == "json" ? line.find('=') : line.rfind(' ');
    if (split != std::string::npos) items[line.substr(0, split)] = line.substr(split + 1);
  }
  return items;
}

// Drops the lines whose first tab-separated field is one of the two names. rfind from position 0
// can match only at the start, so the same word later in a line does no harm.
std::vector<std::string> WithoutPreflight(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if (line.rfind("hely\t", 0) != 0 && line.rfind("felhasználók\t", 0) != 0) kept.push_back(line);
  return kept;
}

namespace {

// The order of the members matters: key is built from pem, which must be initialised before it,
// and with the same passphrase.
struct VendorKey {
  KeyPairPem pem = GenerateSigningKey("vendor passphrase");
  SigningKey key{pem.privatePem, "vendor passphrase"};
};
// Generated at first use and then kept, so all tests of one program sign with the same key and pay
// for it once.
const VendorKey& TheVendor() {
  static const VendorKey vendor;
  return vendor;
}

}  // namespace

const SigningKey& TestVendorKey() {
  return TheVendor().key;
}

// The INI holds a bare file name, and the key file is written into the updater's folder to go with
// it.
void TrustTestVendor(const TestInstallation& t) {
  WriteFile(t.updater() + "vendor.pub", TheVendor().pem.publicPem);
  TestInstallation::SetIni(t.program() + ".ini", "service", "VendorPublicKey", "vendor.pub");
}

std::string Today() {
  return FormatShortDate(DateTime::Now());
}

TestInstallation::TestInstallation() : cwd_(std::filesystem::current_path()) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "registry");
  // Must come before the store is first opened below, or the installation would be registered
  // somewhere other than in this test's folder.
  setenv("PLQ_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);

  // The installation: its folder, INI, program files and database, registered.
  fs::create_directories(system());
  // Each installation gets its own copy, so what a run changes in the database does not reach the
  // next test.
  fs::copy_file(SampleDatabase(), database());
  SetIni(system() + "KALVORA.INI", "system", "sysData", database());
  SetIni(system() + "KALVORA.INI", "system", "mapData", database());
  SetIni(system() + "KALVORA.INI", "system", "grpName", "Minta Kft. bérügyek");
  WriteFile(system() + "kalvora.exe", "kalvora 1");
  WriteFile(system() + "hrmain.exe", "hrmain 1");
  WriteFile(system() + "old.txt", "old");
  // The second argument asks for the key to be created, as the new store does not have it yet; the
  // lookups at the end of the file pass false.
  auto key = OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\MINTA", true);
  key->WriteString("sysPath", system());
  key->WriteString("sysData", database());
  key->WriteString("mapData", database());

  // The updater: a program file carrying its version record, and its INI.
  fs::create_directories(updater());
  // A shell comment carries the version between the dollar signs, so the file is a valid script
  // and has a version of 1.0.0.1. PublishUpdater writes its newer program in the same form.
  WriteFile(program(), "#!/bin/sh\n# $PLQVER:1.0.0.1$\n");
  // The updater's code runs inside the test program here, so it has to be told which file counts
  // as its own.
  SetUpdaterProgramPath(program());
  SetIni(program() + ".ini", "service", "HomePageUrl", "http://www.localhost:1/");
  SetIni(program() + ".ini", "service", "NotifySender", "kalvora@customer.test");
  SetIni(program() + ".ini", "service", "NotifyRecipient", "plq@vendor.test");

  Publish(DefaultModules());
  PublishInstallationPackage();
}

TestInstallation::~TestInstallation() {
  // Clears the process-wide path, which would otherwise go on naming a file of this installation.
  SetUpdaterProgramPath("");
  // A test may have moved into the installation's folders, which go with it.
  std::error_code ec;
  // The form with an error code does not throw, as an exception leaving a destructor would end the
  // program. It runs before the members are destroyed, so the process has left the temporary
  // folder by then.
  std::filesystem::current_path(cwd_, ec);
}

// The modules differ in their component: one for "*", one for PLQ3 and one for PLQ7, whose file
// says that it is not for this installation. The old.txt that the second deletes is the one the
// constructor writes. Tests and ModulesOfTheirOwn pick modules by position, so the order matters.
std::vector<TestModule> TestInstallation::DefaultModules() {
  return {
      {"0001",
       "*",
       {"COPY kalvora.exe <q-dox>", "COPY readme.txt <q-dox>docs"},
       {{"kalvora.exe", "kalvora 2"}, {"readme.txt", "Olvass el!"}}},
      {"0002",
       "PLQ3",
       {"DELETE <q-dox>old.txt", "COPY report.inf <q-dox>"},
       {{"report.inf", "[rebuild]"}}},
      {"0003", "PLQ7", {"COPY other.exe <q-dox>"}, {{"other.exe", "not for this one"}}},
  };
}

// All of these are for "*". The second copies by wildcard and also packs a file in a subfolder,
// sub/c.dll.
std::vector<TestModule> TestInstallation::ModulesOfTheirOwn() {
  return {
      DefaultModules().front(),
      {"0002",
       "*",
       {"DELETE <q-dox>old.txt", "COPY *.dll <q-dox>bin"},
       {{"a.dll", "a 2"}, {"b.dll", "b 2"}, {"sub/c.dll", "c 2"}}},
      // Its later lines read the file an earlier one copied, and a staged file twice.
      {"0003",
       "*",
       {"COPY d.dll <q-dox>bin", "COPY d.dll <q-dox>lib", "COPY notes.txt <q-dox>docs",
        "COPY notes.txt <q-dox>help"},
       {{"d.dll", "d 3"}, {"notes.txt", "jegyzet"}}},
  };
}

// Writes each module's package first, because its catalogue entry needs the finished size, and the
// packed catalogue last. It may be called again on the same folder, as the tests do after the
// constructor's own call.
void TestInstallation::Publish(const std::vector<TestModule>& modules,
                               const std::vector<std::string>& header,
                               const std::string& catalogueEntry) {
  namespace fs = std::filesystem;
  fs::create_directories(versionFolder());
  std::vector<std::string> catalogue = header;
  for (const TestModule& m : modules) {
    std::vector<ZipItem> items;
    // Scripts are written in the ANSI code page, as the vendor's Windows tools write them.
    if (m.withScript) items.emplace_back("update.cmd", Utf8ToWin1250(Join(m.script)));
    for (const auto& [name, data] : m.files) items.emplace_back(name, data);
    if (m.windowsPacked)
      for (ZipItem& item : items) item.PackedOnWindows();
    const std::string package = versionFolder() + "upd." + m.name + ".mod";
    WriteZip(package, items);
    // With sizeError 0 the catalogue tells the truth; a package of 300 bytes with sizeError 5 is
    // listed as "size:305".
    const long long size = static_cast<long long>(fs::file_size(package)) + m.sizeError;
    // Removed only after it was measured, so the catalogue lists a package with its true size that
    // the source does not have.
    if (!m.published) fs::remove(package);
    catalogue.push_back("");
    catalogue.push_back("<" + m.name + ">");
    catalogue.push_back("modul:" + m.component);
    catalogue.push_back("info:Csomag " + m.name);
    catalogue.push_back("date:2024.03.01");
    catalogue.push_back("size:" + std::to_string(size));
  }
  // Kept outside the version folder, so the source holds the catalogue only in its packed form.
  const std::string ini = (dir_ / "update.ini");
  WriteAnsiLines(ini, catalogue);
  WriteZip(versionFolder() + "update.mod", {ZipItem(catalogueEntry, ReadFile(ini))});
}

void TestInstallation::PublishInstallationPackage() {
  // USRNUM 1234 and USRNUM2 56 of the sample database name it.
  WriteZip(versionFolder() + "RegNum/123456.mod",
           {ZipItem("license.key", "licence of 1234/56", 1700000000)});
}

void TestInstallation::PublishUpdater(const std::string& version) {
  WriteZip(versionFolder() + "PLQ.mod",
           {ZipItem("plq", "#!/bin/sh\n# $PLQVER:" + version + "$ new updater\n")});
}

// A zero time means "not given": created becomes an hour ago, and expires 45 days after created.
// The order counts, since both the expiry and the sequence use the final created. A manifest dated
// 60 days back without an expiry of its own is thus already 15 days past it.
void TestInstallation::Sign(const SigningKey& key, std::time_t created, const std::string& version,
                            std::uint64_t sequence, std::time_t expires, const ModuleRules& rules) {
  if (created == 0) created = std::time(nullptr) - 3600;
  if (expires == 0) expires = created + 45 * 86400;
  WriteSignedManifest(versionFolder(), version, key, created,
                      NextSequence(versionFolder(), sequence, created), expires, rules);
}

// Publishes a key list signed by the root. One expiry applies to every key in it, while the list
// has its own, 90 days from now if none is given. Only the public half of each key is written.
void TestInstallation::Certify(const SigningKey& root, const std::vector<const SigningKey*>& keys,
                               std::time_t expires, std::uint64_t version,
                               std::time_t listExpires) {
  KeyList list;
  list.created = ManifestStamp(std::time(nullptr));
  list.expires = ManifestStamp(listExpires ? listExpires : std::time(nullptr) + 90 * 86400);
  // Is given the path of the list already in the folder, so it has to run before WriteFile
  // replaces that file.
  list.version = NextKeyListVersion(versionFolder() + kKeyListName, version, std::time(nullptr));
  for (const SigningKey* key : keys)
    list.keys.push_back({key->PublicKeyRaw(), ManifestStamp(expires)});
  WriteFile(versionFolder() + kKeyListName, SignKeyList(list, root));
}

void TestInstallation::SetIni(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& value) {
  IniFile(file).WriteString(section, key, value);
}

// A missing entry and an empty one both come back as an empty text.
std::string TestInstallation::GetIni(const std::string& file, const std::string& section,
                                     const std::string& key) {
  return IniFile(file).ReadString(section, key, "");
}

void TestInstallation::UseMailServer(const std::string& host, int port, const std::string& caFile,
                                     const std::string& user, const std::string& password) {
  const std::string ini = program() + ".ini";
  SetIni(ini, "service", "SmtpHost", host);
  SetIni(ini, "service", "SmtpPort", std::to_string(port));
  SetIni(ini, "service", "SmtpCaFile", caFile);
  SetIni(ini, "service", "SmtpUserName", user);
  // Stored the way an administrator does it: protected.
  std::istringstream in(password + "\n");
  std::ostringstream err;
  // ASSERT works here because the method returns void; it leaves only this method, and the calling
  // test goes on.
  ASSERT_EQ(SetSecret("SmtpPassword", in, err), 0) << err.str();
}

// Sets either the internet flag or the source folder, not both.
CommandLine TestInstallation::Options(CommandLine::Mode mode, bool internet) const {
  CommandLine c;
  c.mode = mode;
  c.system = system();
  if (internet)
    c.internet = true;
  else
    c.source = source();
  return c;
}

// The newline that ends the last line adds no empty entry, but blank lines within the log are
// kept. The error text stays in one piece.
RunResult ResultOf(int status, const std::ostringstream& out, const std::ostringstream& err) {
  RunResult result;
  result.status = status;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  result.err = err.str();
  return result;
}

RunResult TestInstallation::Run(bool clearHistory, bool internet) {
  CommandLine c = Options(CommandLine::Mode::Unattended, internet);
  c.clearHistory = clearHistory;
  std::ostringstream out, err;
  const int status = RunUnattended(c, out, err);
  return ResultOf(status, out, err);
}

// The log and errors are collected as in Run; only the terminal streams for the progress display
// come from the caller.
RunResult TestInstallation::RunOn(const ProgressTerminal& streams) {
  std::ostringstream out, err;
  const int status =
      RunUnattended(Options(CommandLine::Mode::Unattended, false), out, err, streams);
  return ResultOf(status, out, err);
}

// Prepares the settings as for an unattended run, then clears the flag before the run starts, so
// that UpdateRun behaves as it does under the wizard. If the preparation fails, its error text is
// returned with the usage status and nothing is run.
RunResult TestInstallation::RunFromWizard() {
  std::ostringstream out, err;
  WizardState wizard;
  SharedSettings settings;
  if (!PrepareUnattended(Options(CommandLine::Mode::Unattended, false), err, wizard, settings))
    return ResultOf(kExitUsage, out, err);
  wizard.unattended = false;
  QuietRunHost host;
  // Attached before the run starts, so that the first lines of the log are caught too.
  host.Log().onAppend = [&](const Paragraph& p) { out << p.Text() << "\n"; };
  UpdateRun run(host, wizard, settings);
  try {
    run.Run();
  } catch (const SilentAbort&) {
  } catch (const std::exception& e) {
    err << MessageOf(e) << "\n";
  }
  // Reached after a normal end and after either exception, so the status comes from the state the
  // run recorded and not from how it returned.
  return ResultOf(ExitStatusFor(run.End()), out, err);
}

RunResult TestInstallation::Check(bool json) {
  std::ostringstream out, err;
  CommandLine options = Options(CommandLine::Mode::Check, false);
  options.json = json;
  const int status = CheckForUpdates(options, out, err).status;
  return ResultOf(status, out, err);
}

// The folder and the rules must exist before the server starts with them, and the updater's INI
// can be written only afterwards, because the port is known only then. The server's root is the
// http folder above folder_, so the version is part of each address.
TestMirror::TestMirror(TestInstallation& t, const std::string& rules)
    : folder_(t.root() / "http" / TestInstallation::kVersion) {
  std::filesystem::create_directories(folder_);
  WriteFile(t.root() / "rules.json", rules);
  server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
      kSystemPython, (SourceDir() / "tests/transfer/http_server.py").string(),
      (t.root() / "http").string(), "{portfile}", (t.root() / "http.log").string(),
      (t.root() / "rules.json").string()});
  TestInstallation::SetIni(t.program() + ".ini", "service", "UpdateDomain",
                           "localhost:" + std::to_string(server_->port()));
}

// Defined here, where ServerProcess is a complete type, which the unique_ptr needs in order to
// delete it.
TestMirror::~TestMirror() = default;

// Empties the served folder first, so nothing stays from an earlier call; the source must
// therefore lie outside it. A name in without that does not exist is passed over silently.
void TestMirror::Serve(const std::filesystem::path& folder,
                       const std::vector<std::string>& without) {
  namespace fs = std::filesystem;
  fs::remove_all(folder_);
  fs::copy(folder, folder_, fs::copy_options::recursive);
  for (const std::string& name : without) fs::remove(folder_ / name);
}

// Replaces a single served file or adds one. copy_file makes no folders, so a name with a
// subfolder needs that folder to be there already.
void TestMirror::Put(const std::string& name, const std::filesystem::path& from) {
  std::filesystem::copy_file(from, folder_ / name,
                             std::filesystem::copy_options::overwrite_existing);
}

// Gives an empty text for a missing key, a missing value and an empty value alike; RegistryHas
// tells the last from the others. Neither creates the key, so looking does not change the store.
std::string TestInstallation::RegistryString(const std::string& name) {
  auto key = OpenMachineRegistryStore()->OpenKey(kUpdaterKey, false);
  return key ? key->ReadString(name).value_or("") : "";
}

bool TestInstallation::RegistryHas(const std::string& name) {
  auto key = OpenMachineRegistryStore()->OpenKey(kUpdaterKey, false);
  return key && key->ValueExists(name);
}

std::vector<std::string> TestInstallation::Files(const std::string& folder) {
  return FilesBelow(folder);
}

}  // namespace plq::test
