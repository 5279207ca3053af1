#include "packages/staging.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "archive/zip_reader.h"
#include "journal/backups.h"
#include "journal/journal.h"
#include "packages/extract.h"
#include "packages/script_bounds.h"
#include "packages/texts.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/file_search.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "settings/shared_settings.h"
#include "trust/verified_copy.h"
#include "uilib/file_util.h"
#include "uilib/formats.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"

namespace plq {

namespace {

// Puts the new program file in place of the running one, with the old one's permissions.
void InstallProgram(const std::string& newFile, const std::string& programFile,
                    std::optional<mode_t> mode) {
  // The permissions are set before the rename, so the program does not appear under its final name
  // without its execute bits. `mode` is empty when the old program could not be examined.
  if (mode && chmod(newFile.c_str(), *mode) != 0) throw OsError(errno, FileAction::Write, newFile);
  if (std::rename(newFile.c_str(), programFile.c_str()) == 0) return;
  // rename cannot cross file systems and reports EXDEV, as when the staging folder is on another
  // mount than the program. Only then is the file copied; other failures are thrown.
  if (errno != EXDEV) throw OsError(errno, FileAction::Rename, programFile);
  CopyFileAtomic(newFile, programFile);
}

}  // namespace

void StagePackage(const ModuleDescriptor& module, const SharedSettings& settings, RunHost& host,
                  const SourceManifest* manifest) {
  host.Log().AddInf(Fmt(LoadStr(64149), module.PackageFile, module.Size), false);
  std::string folder = settings.stagingFolder + module.Name;
  MakeFolders(folder);
  const std::string archive = ResolvePath(settings.updateFolder + module.PackageFile);
  std::optional<VerifiedCopy> copy;
  if (manifest) copy.emplace(archive, module.PackageFile, *manifest, settings.stagingFolder);
  // The staging folder is the run's own: emptied at its start, deleted at its end.
  ExtractPackage(copy ? copy->Path() : archive, folder + "/", {"*.*"}, host,
                 settings.zipNameCodePage, true, settings.unpackRatio);
}

bool DeliverInstallationPackage(const std::string& archive, SharedSettings& settings, RunHost& host,
                                RunFlags& flags) {
  const std::string iniPath = ResolvePath(settings.systemFolder + settings.systemIniName);
  IniFile ini(iniPath);
  const std::string start = ini.ReadString("update", "LastReg", "");
  const std::string lastUpd = ini.ReadString("update", "LastUpd", "");

  std::vector<std::string> selected;
  std::string newest = start;
  ZipReader reader(archive, settings.zipNameCodePage);
  for (const auto& entry : reader.Entries()) {
    std::string stamp = FormatStamp(DateTime::FromUnix(entry.mtime));
    if (start < stamp) {
      selected.push_back(entry.name);
      if (newest < stamp) newest = stamp;
    }
  }
  if (selected.empty()) return false;

  // The package's files go where a script line could write them, and no further.
  const std::string file = FileNameOf(archive);
  const ScriptBounds bounds(settings, archive.substr(0, archive.size() - file.size()));
  for (const auto& name : selected) {
    try {
      bounds.Check(bounds.Whole(settings.systemFolder + name));
    } catch (const ScriptPathError& e) {
      throw Error(RefusedPathText(e.kind(), file, name));
    }
  }
  ExtractPackage(archive, settings.systemFolder, selected, host, settings.zipNameCodePage, false,
                 settings.unpackRatio);
  flags.UpdateApplied = true;
  ProtectPath(iniPath);
  DateTime now = DateTime::Now();
  ini.WriteString("update", "LastReg", newest);
  ini.WriteString("update", "LastUpd", lastUpd);
  ini.WriteString("update", "UpdDate", FormatDateTime(now));
  settings.lastReg = newest;
  settings.updDate = now;
  return true;
}

void ReplaceUpdater(const SharedSettings& settings, const std::string& archive, RunHost& host,
                    RunFlags& flags, const std::string& programFile) {
  LogDocument& log = host.Log();
  const std::string programName = FileNameOf(programFile);
  struct stat st;
  std::optional<mode_t> mode;
  if (stat(programFile.c_str(), &st) == 0) mode = st.st_mode & 0777;
  try {
    // Unpacked beside the staging files first, so that a package without the program, or a
    // damaged one, leaves the running program untouched.
    const std::string unpackFolder = settings.stagingFolder + "PLQ/";
    DeleteFolder(unpackFolder);
    ExtractPackage(archive, unpackFolder, {programName}, host, settings.zipNameCodePage);
    auto found = FindFiles(programName, unpackFolder);
    if (found.empty()) throw Error(Fmt(texts::kProgramNotInPackage, archive, programName));
    BackupFile(programFile, host);
    InstallProgram(found.front(), programFile, mode);
    ResolveBackup(programFile, host);
  } catch (const std::exception& e) {
    ResolveBackup(programFile, host);
    log.AddErr("", false);
    log.AddErr(LoadStr(64169), true);
    log.AddErr(archive, false);
    log.AddErr(MessageOf(e), false);
    throw SilentAbort();
  }
  flags.UpdateApplied = true;
  log.AddInf("", false);
  log.AddInf(texts::kUpdaterReplaced, true);
  log.AddInf(texts::kRestartUpdater, false);
  if (!log.logFileName.empty()) log.SaveLog(log.logFileName);
}

}  // namespace plq
