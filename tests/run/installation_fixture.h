#pragma once
// A whole installation for the end-to-end tests, built from real parts: an embedded Firebird
// database, the installation's folder and INI, a private registry store, an updater folder
// with a program file and its INI, and a folder source with ZIP packages.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run/command_line.h"
#include "run/unattended_run.h"
#include "support/temp_dir.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"

namespace plq::test {

// One module of the source's catalogue and its package.
struct TestModule {
  std::string name;
  std::string component = "*";
  std::vector<std::string> script;                         // update.cmd lines
  std::vector<std::pair<std::string, std::string>> files;  // package entries
  bool withScript = true;
  long long sizeError = 0;     // added to the size the catalogue states
  bool published = true;       // false: in the catalogue, but missing from the source
  bool windowsPacked = false;  // names in CP852 without the UTF-8 flag, no Unix modes
};

// What one unattended run printed and returned.
struct RunResult {
  int status = -1;
  std::vector<std::string> lines;  // standard output, one per log paragraph line
  std::string err;                 // standard error
};

// A result from what a mode wrote to its two streams.
RunResult ResultOf(int status, const std::ostringstream& out, const std::ostringstream& err);

class TestInstallation {
 public:
  TestInstallation();
  ~TestInstallation();

  // The installation's version (the database's AKTVER).
  static constexpr const char* kVersion = "16.1.0.1";

  std::filesystem::path root() const { return dir_.path(); }
  std::string system() const { return dir_ / "kalvora/"; }  // the installation folder
  std::string updater() const { return dir_ / "plq/"; }     // the updater's folder
  std::string program() const { return dir_ / "plq/plq"; }  // the updater's program
  std::string source() const { return dir_ / "source/"; }   // the folder source
  std::string versionFolder() const { return source() + kVersion + "/"; }
  std::string database() const { return dir_ / "kalvora/ibsys.fdb"; }

  // Publishes a catalogue with `header` lines and the modules, with their packages.
  // `catalogueEntry` is the name of the catalogue inside "update.mod".
  void Publish(const std::vector<TestModule>& modules,
               const std::vector<std::string>& header = {"PLQ frissítő v: 1.0.0.1"},
               const std::string& catalogueEntry = "update.ini");
  // The default source: three modules of which two apply here (components "*" and "PLQ3";
  // "PLQ7" does not), and the installation-specific package "RegNum/123456.mod".
  static std::vector<TestModule> DefaultModules();
  // Three modules for every installation, each of whose lines reads only its own files (no
  // ".inf" among them): their commands may run while the later packages unpack.
  static std::vector<TestModule> ModulesOfTheirOwn();
  void PublishInstallationPackage();
  // A replacement updater "PLQ.mod" carrying `plq` with version record `version`.
  void PublishUpdater(const std::string& version);
  // Signs the version folder as it stands now ("update.sig"), as made at `created` (default
  // an hour ago), for the version folder `version`, with `sequence` (0: the one after the
  // present manifest's), holding until `expires` (0: 45 days after `created`).
  // `rules`: the vendor's rules for single modules, signed with the rest.
  void Sign(const SigningKey& key, std::time_t created = 0, const std::string& version = kVersion,
            std::uint64_t sequence = 0, std::time_t expires = 0, const ModuleRules& rules = {});
  // Ships "update.keys" in the version folder: `root` certifies `keys` until `expires`, as
  // list `version` (0: the one after the present list's) holding until `listExpires` (0: 90
  // days from now).
  void Certify(const SigningKey& root, const std::vector<const SigningKey*>& keys,
               std::time_t expires, std::uint64_t version = 0, std::time_t listExpires = 0);

  // Sets a value in an INI file of the test (Windows-1250 on disk).
  static void SetIni(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value);
  static std::string GetIni(const std::string& file, const std::string& section,
                            const std::string& key);
  // Makes the notification go to this SMTP account.
  void UseMailServer(const std::string& host, int port, const std::string& caFile,
                     const std::string& user, const std::string& password);

  // Runs `plq --unattended` (in process) with the folder source, or with `internet` the
  // Internet source (the updater INI's UpdateDomain).
  RunResult Run(bool clearHistory = false, bool internet = false);
  // The same with the streams described as `streams` (a terminal, the journal).
  RunResult RunOn(const ProgressTerminal& streams);
  // The same run as the wizard makes it: a person started it.
  RunResult RunFromWizard();
  // Runs `plq --check` (in process) with the folder source; `lines` hold standard output.
  RunResult Check(bool json = false);

  // The registry store's value of the updater's key (empty when missing).
  static std::string RegistryString(const std::string& name);
  static bool RegistryHas(const std::string& name);

  // Files of a folder, relative and sorted.
  static std::vector<std::string> Files(const std::string& folder);

 private:
  CommandLine Options(CommandLine::Mode mode, bool internet) const;

  std::filesystem::path cwd_;
  TempDir dir_;
};

// A mirror of the update server for a run with the Internet source: the test HTTP server
// (tests/transfer/http_server.py) on 127.0.0.1 with `rules`, serving the version folder the
// test puts in place; the updater INI's UpdateDomain points at it.
class TestMirror {
 public:
  TestMirror(TestInstallation& t, const std::string& rules = "{}");
  ~TestMirror();
  // The version folder becomes a copy of `folder`, less the files named in `without`.
  void Serve(const std::filesystem::path& folder, const std::vector<std::string>& without = {});
  // One file of the version folder from elsewhere.
  void Put(const std::string& name, const std::filesystem::path& from);
  std::filesystem::path Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<class ServerProcess> server_;
};

// A vendor's signing key for the tests of signed rules (made once, when first needed: key
// generation is real Ed25519), and an installation that trusts it.
const SigningKey& TestVendorKey();
void TrustTestVendor(const TestInstallation& t);

// The files and folders below `folder`: relative name -> content and permission bits (a
// link: where it points). The database is left out (the engine writes its header at every
// attach, whoever runs), and so is the run lock's file.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const std::string& folder, bool withSystemIni = true);
std::string Describe(const Tree& tree);

// What a run left for monitoring, read as the tools read it (tests/run/read_result.py):
// `kind` "json" gives last-run.json's fields, "metrics" the series of a Prometheus text file
// (name{labels} -> value). Fails the test when the tool cannot read the file.
std::map<std::string, std::string> ReadResult(const std::string& kind, const std::string& file);

// The lines of `plq --check` about what waits, without the pre-flight's lines after them
// ("hely", "felhasználók").
std::vector<std::string> WithoutPreflight(const std::vector<std::string>& lines);

// "yyyy.MM.dd." of today, as the log's file name has it.
std::string Today();

}  // namespace plq::test
