/*
 * Builds a version folder of the update source out of module folders, and changes the rules of one
 * already published. PublishSource checks its options, packs modules and catalogue into a
 * TempFolder, signs the result when a key is given and then swaps it into place, so a throw before
 * the swap leaves the published folder as it was. The previous manifest supplies the rules and the
 * sequence number to go on from, so it is read before the swap. ChangeModuleRules leaves the
 * packages alone and writes a new manifest. CertifyKeys makes a signed list of verifying keys and
 * touches no folder.
 */
#include "publish/publish_source.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "archive/zip_writer.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/format_text.h"
#include "publish/texts.h"
#include "trust/key_list.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"

namespace plq {

namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only, whatever the locale; the bytes of accented UTF-8 letters stay as
// they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::time_t ModificationTime(const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) throw OsError(errno, FileAction::Read, file.string());
  return st.st_mtime;
}

// The regular files below `folder`, relative with "/" between folders, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_directory()) continue;
    const std::string relative = fs::relative(entry.path(), folder).generic_string();
    // is_regular_file follows a link to its target, so a link to a plain file is caught only by
    // the is_symlink test.
    if (!entry.is_regular_file() || entry.is_symlink())
      throw Error(Fmt(texts::kNotPlainFile, entry.path().string()));
    files.push_back(relative);
  }
  // Directory iteration has no fixed order; sorting gives archives and manifests the same order on
  // every run.
  std::sort(files.begin(), files.end());
  return files;
}

// Adds a file's content as `name`, with the file's modification time.
void AddFile(ZipWriter& zip, const std::string& name, const fs::path& file) {
  std::optional<std::string> bytes = ReadWholeFile(file.string());
  if (!bytes) throw OsError(ENOENT, FileAction::Open, file.string());
  zip.Add(name, std::move(*bytes), true, ModificationTime(file));
}

// Writes the archive's bytes to a new file (the folder is the publisher's own, temporary).
void WriteArchive(ZipWriter& zip, const fs::path& archive) {
  WriteFileAtomic(archive.string(), zip.Finish(), 0644);
}

// Packs every file below `folder` into `archive`.
void PackFolder(const fs::path& folder, const fs::path& archive) {
  ZipWriter zip;
  for (const std::string& name : FilesBelow(folder)) AddFile(zip, name, folder / name);
  WriteArchive(zip, archive);
}

// A value of a catalogue line: the reader stops at a colon, and the text must survive the
// catalogue's Windows-1250.
void CheckCatalogueText(const std::string& what, const std::string& text, bool emptyAllowed) {
  if (!emptyAllowed && text.empty()) throw Error(Fmt(texts::kValueEmpty, what));
  // As unsigned char, the bytes of accented UTF-8 letters are 0x80 or more and pass; as a signed
  // char they would be negative and fail the 0x20 test.
  for (unsigned char c : text)
    if (c == ':' || c < 0x20) throw Error(Fmt(texts::kValueColon, what, text));
  // The text has to come back unchanged from the round trip: "ő" exists in Windows-1250, "õ" does
  // not.
  if (Win1250ToUtf8(Utf8ToWin1250(text)) != text)
    throw Error(Fmt(texts::kValueNot1250, what, text));
}

// Also applied to the version and to installation package names, since all of them become file or
// folder names: a separator or ".." would lead out of the intended folder. "<" and ">" are refused
// because they enclose the module's name in the catalogue.
void CheckModuleName(const std::string& name) {
  CheckCatalogueText(texts::kModuleNameWhat, name, false);
  if (name.find_first_of("/\\<>") != std::string::npos || name == "." || name == "..")
    throw Error(Fmt(texts::kModuleNotPlainName, name));
}

void CheckDate(const std::string& date) {
  // yyyy.mm.dd, optionally " h" or " hh": what the catalogue's reader converts.
  const auto digits = [&](std::size_t at, std::size_t n) {
    // The size test makes a date that is too short fail instead of being read past its end.
    for (std::size_t i = at; i < at + n; ++i)
      if (i >= date.size() || date[i] < '0' || date[i] > '9') return false;
    return true;
  };
  const bool day = date.size() >= 10 && digits(0, 4) && date[4] == '.' && digits(5, 2) &&
                   date[7] == '.' && digits(8, 2);
  // With an hour the length is 12 or 13: "2024.03.05 9" has 12 characters, so digits(11, 1) checks
  // the single digit of the hour.
  const bool rest = date.size() == 10 || ((date.size() == 12 || date.size() == 13) &&
                                          date[10] == ' ' && digits(11, date.size() - 11));
  if (!day || !rest) throw Error(Fmt(texts::kBadDate, date));
}

// The date in the process's local time zone, in the ten-character form that CheckDate accepts.
std::string Today(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y.%m.%d", &local);
  return text;
}

// An entry that is present but empty wins over the fallback, so a module's info can be emptied on
// purpose.
std::string ValueOr(const std::map<std::string, std::string>& values, const std::string& key,
                    const std::string& fallback) {
  const auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

// Every option names a module that exists.
void CheckNamedModules(const PublishOptions& o, const std::vector<std::string>& modules) {
  // Later lookups go by the modules found, so without this check a mistyped name in an option
  // would go unnoticed.
  for (const auto* values : {&o.components, &o.infos, &o.dates})
    for (const auto& [name, value] : *values)
      if (std::find(modules.begin(), modules.end(), name) == modules.end())
        throw Error(Fmt(texts::kNoModuleFolder, name));
}

// A temporary folder beside `target`, removed unless released.
class TempFolder {
 public:
  // Made in the target's parent folder so that Replace can work by rename, which cannot cross file
  // systems. For "/src/8.1" the pattern is "/src/.8.1.XXXXXX", and mkdtemp fills in the last six
  // characters.
  explicit TempFolder(const fs::path& target) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
    if (!mkdtemp(pattern.data())) throw OsError(errno, FileAction::CreateFolder, pattern);
    path_ = pattern;
    // mkdtemp gives mode 0700; the published folder has to be readable by others too.
    fs::permissions(path_, fs::perms(0755));
  }
  // Takes an error_code because a destructor must not throw. After Replace the path is empty and
  // nothing is removed.
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Puts the folder in place of `target` (an existing one is swapped out, then removed).
  void Replace(const fs::path& target) {
    // Two renames are needed because rename cannot put a folder over one that has content. If the
    // first fails, the target has not moved; if the second fails, the old folder is renamed back
    // and the error goes on to the caller. Failing to delete the old folder is ignored, as the new
    // one is already in place.
    std::error_code ec;
    if (fs::exists(target)) {
      const fs::path old = path_.string() + ".old";
      fs::rename(target, old);
      try {
        fs::rename(path_, target);
      } catch (const fs::filesystem_error&) {
        fs::rename(old, target, ec);  // the published folder goes back in place
        throw;
      }
      fs::remove_all(old, ec);
    } else {
      fs::rename(path_, target);
    }
    path_.clear();
  }

 private:
  fs::path path_;
};

// The present manifest of a version folder, read without its signature (the vendor's own
// folder); nullopt without one.
std::optional<SourceManifest> PresentManifest(const fs::path& versionFolder) {
  const std::optional<std::string> text =
      ReadWholeFile((versionFolder / kManifestName).string(), kSignedFileLimit);
  if (!text) return std::nullopt;
  return UncheckedManifest(*text);
}

// For module "Core" this gives "upd.core.mod". PublishSource builds the same name when it packs,
// and the two must stay alike: new modules and surviving rules are both found by looking for this
// file.
std::string PackageName(const std::string& module) {
  return Lower("upd." + module + ".mod");
}

// The present rules for the modules that are published in `folder`.
ModuleRules RulesStillPublished(const ModuleRules& present, const fs::path& folder) {
  const auto published = [&](const std::string& module) {
    return fs::is_regular_file(folder / PackageName(module));
  };
  ModuleRules kept;
  for (const ManifestRollout& r : present.rollouts)
    if (published(r.module)) kept.rollouts.push_back(r);
  for (const std::string& m : present.halted)
    if (published(m)) kept.halted.push_back(m);
  for (const std::string& m : present.recalled)
    if (published(m)) kept.recalled.push_back(m);
  return kept;
}

// Keeps each name once, so halting a module twice leaves a single entry.
void AddName(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

void RemoveName(std::vector<std::string>& names, const std::string& name) {
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

}  // namespace

// Checks the options that need no packing, reads what the present folder has to pass on, fills the
// temporary folder, signs it and swaps it in. Some checks come only during the work, such as a
// module without "update.cmd", but they too throw before the swap. The result is the new folder's
// path with a "/" at its end.
std::string PublishSource(const PublishOptions& o) {
  if (!fs::is_directory(o.modulesFolder))
    throw Error(Fmt(texts::kNoModulesFolder, o.modulesFolder));
  if (!fs::is_directory(o.sourceFolder)) throw Error(Fmt(texts::kNoSourceFolder, o.sourceFolder));
  // The version names a folder below the source folder, so it has to meet the same rules as a
  // module name.
  CheckModuleName(o.version);
  CheckCatalogueText(texts::kRequiredVersionWhat, o.requiredVersion, true);

  std::vector<std::string> modules;
  for (const auto& entry : fs::directory_iterator(o.modulesFolder))
    if (entry.is_directory()) modules.push_back(entry.path().filename().string());
  // Names sort byte-wise in release order: the catalogue keeps that order.
  std::sort(modules.begin(), modules.end());
  if (modules.empty()) throw Error(Fmt(texts::kNoModules, o.modulesFolder));
  CheckNamedModules(o, modules);

  const fs::path target = fs::path(o.sourceFolder) / Lower(o.version);
  if (o.rolloutSeconds < 0)
    throw Error(Fmt(texts::kNeedsPositive, "--rollout-hours", std::to_string(o.rolloutSeconds)));
  // Rollouts are stored in the signed manifest, so without a key there is nowhere to put them.
  if (o.rolloutSeconds > 0 && !o.key) throw Error(texts::kRulesNeedKey);
  ModuleRules rules;
  if (o.key) {
    // The assignment takes only the ModuleRules part of the manifest; its files, dates and
    // sequence are made anew.
    if (const std::optional<SourceManifest> present = PresentManifest(target)) rules = *present;
  }
  // Modules that have no package in the present version folder; only these get a rollout below.
  // When the version is published for the first time, that is every module.
  std::vector<std::string> added;
  for (const std::string& name : modules)
    if (!fs::is_regular_file(target / PackageName(name))) added.push_back(name);
  TempFolder temp(target);
  std::vector<std::string> catalogue;
  if (!o.requiredVersion.empty()) catalogue.push_back("PLQ frissítő v: " + o.requiredVersion);
  for (const std::string& name : modules) {
    CheckModuleName(name);
    const fs::path folder = fs::path(o.modulesFolder) / name;
    if (!fs::is_regular_file(folder / "update.cmd"))
      throw Error(Fmt(texts::kNoScript, name, folder.string()));
    const std::string component = ValueOr(o.components, name, "*");
    const std::string info = ValueOr(o.infos, name, name);
    const std::string date = ValueOr(o.dates, name, Today(o.now));
    CheckCatalogueText(Fmt(texts::kComponentWhat, name), component, false);
    CheckCatalogueText(Fmt(texts::kInfoWhat, name), info, true);
    CheckDate(date);
    const fs::path package = temp.path() / Lower("upd." + name + ".mod");
    PackFolder(folder, package);
    // The size is that of the finished package, not of the module's files, so this has to follow
    // PackFolder. The empty string puts a blank line before each module's block.
    catalogue.insert(catalogue.end(),
                     {"", "<" + name + ">", "modul:" + component, "info:" + info, "date:" + date,
                      "size:" + std::to_string(fs::file_size(package))});
  }
  std::string text;
  for (const std::string& line : catalogue) text += line + "\r\n";
  ZipWriter catalogueZip;
  // The conversion loses nothing from the names and values, as each was checked against
  // Windows-1250 above.
  catalogueZip.Add("update.ini", Utf8ToWin1250(text), true, o.now);
  WriteArchive(catalogueZip, temp.path() / "update.mod");

  if (!o.updaterProgram.empty()) {
    const fs::path program(o.updaterProgram);
    if (!fs::is_regular_file(program)) throw Error(Fmt(texts::kNoUpdaterProgram, o.updaterProgram));
    ZipWriter zip;
    AddFile(zip, program.filename().string(), program);
    WriteArchive(zip, temp.path() / "plq.mod");
  }
  // These packages go into a subfolder and get no catalogue entry, but a signed manifest lists
  // them like any other file.
  for (const auto& [name, folder] : o.installationPackages) {
    CheckModuleName(name);
    if (!fs::is_directory(folder)) throw Error(Fmt(texts::kNoRegNumFolder, name, folder));
    fs::create_directories(temp.path() / "regnum");
    PackFolder(folder, temp.path() / "regnum" / Lower(name + ".mod"));
  }
  if (!o.keyList.empty()) {
    if (!fs::is_regular_file(o.keyList)) throw Error(Fmt(texts::kNoKeyList, o.keyList));
    fs::copy_file(o.keyList, temp.path() / kKeyListName);
  }
  // Signing comes after the last file is written, because the manifest records the size and digest
  // of what lies in the folder at this moment. A file added or changed later would not match it.
  if (o.key) {
    if (o.validDays < 1)
      throw Error(Fmt(texts::kNeedsPositive, "--valid-days", std::to_string(o.validDays)));
    // Looks in the temporary folder, so a module left out of this publication loses its rules.
    rules = RulesStillPublished(rules, temp.path());
    if (o.rolloutSeconds > 0)
      for (const std::string& name : added)
        rules.rollouts.push_back(
            {ManifestStamp(o.rolloutStart ? o.rolloutStart : o.now), o.rolloutSeconds, name});
    // The sequence is taken from the target, since the temporary folder has no manifest yet. The
    // expiry is counted in days of 86400 seconds: 30 days add 2592000.
    WriteSignedManifest(temp.path().string(), o.version, *o.key, o.now,
                        NextSequence(target.string(), o.sequence, o.now),
                        o.now + static_cast<std::time_t>(o.validDays) * 86400, rules);
  }
  temp.Replace(target);
  return target.string() + "/";
}

// Keeps the sequence rising from one manifest to the next; a request of 0 leaves the choice to
// this function. With 41 present, 0 gives 42, 50 gives 50, and 41 throws. When no earlier number
// is found, the current time in seconds is the start.
std::uint64_t NextSequence(const std::string& versionFolder, std::uint64_t requested,
                           std::time_t now) {
  const std::string present =
      ReadWholeFile(versionFolder + "/" + kManifestName, kSignedFileLimit).value_or("");
  const std::uint64_t previous = UncheckedSequence(present);
  if (requested != 0) {
    if (requested <= previous) throw Error(Fmt(texts::kSequenceNotGreater, previous));
    return requested;
  }
  return previous != 0 ? previous + 1 : static_cast<std::uint64_t>(now);
}

// Describes the folder as it stands, so its files must be final before the call. The version is
// stored with the letter case given, while the folder's name is in lower case.
void WriteSignedManifest(const std::string& versionFolder, const std::string& version,
                         const SigningKey& key, std::time_t created, std::uint64_t sequence,
                         std::time_t expires, const ModuleRules& rules) {
  SourceManifest manifest;
  static_cast<ModuleRules&>(manifest) = rules;
  manifest.created = ManifestStamp(created);
  manifest.expires = ManifestStamp(expires);
  manifest.sequence = sequence;
  manifest.version = version;
  for (const std::string& name : FilesBelow(versionFolder)) {
    // The manifest cannot hold its own digest, and an earlier one may still be in the folder when
    // only the rules change.
    if (name == kManifestName) continue;
    const std::string path = versionFolder + "/" + name;
    manifest.files.push_back(
        {name, static_cast<std::int64_t>(fs::file_size(path)), Sha256FileHex(path)});
  }
  WriteFileAtomic(versionFolder + "/" + kManifestName, SignManifest(manifest, key), 0644);
}

// The same rule as in NextSequence, applied to the version number of the key list in `file`.
std::uint64_t NextKeyListVersion(const std::string& file, std::uint64_t requested,
                                 std::time_t now) {
  const std::uint64_t previous =
      UncheckedKeyListVersion(ReadWholeFile(file, kSignedFileLimit).value_or(""));
  if (requested != 0) {
    if (requested <= previous) throw Error(Fmt(texts::kKeysVersionNotGreater, previous));
    return requested;
  }
  return previous != 0 ? previous + 1 : static_cast<std::uint64_t>(now);
}

// Signs an already published folder again with changed rules. Its files must first match the
// present manifest in both directions: each file on disk has an entry with the same size and
// digest, and each entry has its file. Only then is the manifest rewritten, with a new sequence
// and expiry; no package is touched.
ModuleRules ChangeModuleRules(const std::string& sourceFolder, const std::string& version,
                              RuleChange change, const std::vector<std::string>& modules,
                              const SigningKey& key, std::time_t now, int validDays,
                              std::uint64_t sequence) {
  const fs::path folder = fs::path(sourceFolder) / Lower(version);
  if (!fs::is_directory(folder)) throw Error(Fmt(texts::kNoVersionFolder, folder.string()));
  if (validDays < 1)
    throw Error(Fmt(texts::kNeedsPositive, "--valid-days", std::to_string(validDays)));
  const std::optional<SourceManifest> present = PresentManifest(folder);
  if (!present) throw Error(Fmt(texts::kFolderNotSigned, folder.string()));
  // Signing again must not bless a file changed since the folder was published.
  const std::vector<std::string> files = FilesBelow(folder);
  for (const std::string& name : files) {
    if (name == kManifestName) continue;
    const ManifestFile* entry = present->Find(name);
    const std::string path = (folder / name).string();
    // The size is compared first, so a file of another length is refused without being read for
    // its digest.
    if (!entry || entry->size != static_cast<std::int64_t>(fs::file_size(path)) ||
        entry->sha256 != Sha256FileHex(path))
      throw Error(Fmt(texts::kFileChangedSincePublished, path));
  }
  for (const ManifestFile& f : present->files)
    if (std::find(files.begin(), files.end(), f.name) == files.end())
      throw Error(Fmt(texts::kFileChangedSincePublished, (folder / f.name).string()));
  for (const std::string& m : modules)
    if (!fs::is_regular_file(folder / PackageName(m)))
      throw Error(Fmt(texts::kModuleNotPublished, m, folder.string()));
  // An empty list is allowed only for Resume, where it stands for every module.
  if (change != RuleChange::Resume && modules.empty()) throw Error(texts::kRuleNeedsModules);

  // Starts from all present rules, so rollouts and the rules of modules not named here are carried
  // over.
  ModuleRules rules = *present;
  for (const std::string& m : modules) {
    // Halted and recalled are separate lists: a module halted and later recalled stands in both,
    // and Resume takes it out of both.
    switch (change) {
      case RuleChange::Halt:
        AddName(rules.halted, m);
        break;
      case RuleChange::Recall:
        AddName(rules.recalled, m);
        break;
      case RuleChange::Resume:
        RemoveName(rules.halted, m);
        RemoveName(rules.recalled, m);
        break;
    }
  }
  if (change == RuleChange::Resume && modules.empty()) {
    rules.halted.clear();
    rules.recalled.clear();
  }
  // The version comes from the present manifest, because the argument may differ from it in letter
  // case and still find the folder.
  WriteSignedManifest(folder.string(), present->version, key, now,
                      NextSequence(folder.string(), sequence, now),
                      now + static_cast<std::time_t>(validDays) * 86400, rules);
  return rules;
}

// Each PEM goes through VerifyingKey, so a text that is not an Ed25519 public key throws before
// anything is signed. Every key gets the same expiry as the list. The version is stored as given;
// keeping it above the previous one is the work of NextKeyListVersion.
std::string CertifyKeys(const std::vector<std::string>& signingKeyPems, const SigningKey& root,
                        std::time_t created, std::time_t expires, std::uint64_t version) {
  KeyList list;
  list.created = ManifestStamp(created);
  list.expires = ManifestStamp(expires);
  list.version = version;
  for (const std::string& pem : signingKeyPems)
    list.keys.push_back({VerifyingKey(pem).Raw(), ManifestStamp(expires)});
  return SignKeyList(list, root);
}

}  // namespace plq
