/*
 * Maps each way a run can end to its exit status and its words. RowOf looks an end up in the kEnds
 * table for RunEndText and ExitStatusFor, while ExitStatusHelp walks the whole table to build the
 * help text, so the three agree as long as the table is right. The stopped end is special: its row
 * holds only a base, and the signal is added when the status is asked for.
 */
#include "run/run_end.h"

#include <csignal>
#include <map>

#include "platform/format_text.h"
#include "platform/stop_request.h"

namespace plq {

namespace {

// The texts point to string literals, so a pointer handed out by RunEndText stays valid for the
// whole program.
struct EndRow {
  RunEnd end;
  int status;           // kExitSignalBase: + the signal's number
  const char* text;     // in last-run.json
  const char* meaning;  // in --help, Hungarian
};

// Every end, its exit status and its words. Ends that share a status are told together.
constexpr EndRow kEnds[] = {
    {RunEnd::Installed, kExitOk, "installed", "telepítve"},
    {RunEnd::NothingToInstall, kExitOk, "nothing to install", "nincs mit telepíteni"},
    {RunEnd::Failed, kExitFailed, "failed", "a frissítés más okból sikertelen"},
    {RunEnd::UpdaterReplaced, kExitRestart, "updater replaced",
     "a frissítő lecserélte önmagát (indítsa újra)"},
    {RunEnd::AlreadyRunning, kExitAlreadyRunning, "already running",
     "a telepítésen vagy a frissítő mappájából már fut egy frissítés"},
    {RunEnd::NoInstallation, kExitNoInstallation, "no installation",
     "a mappában nincs telepített rendszer"},
    {RunEnd::DatabaseUnreadable, 6, "database not readable", "az adatbázis nem olvasható"},
    {RunEnd::NoCatalogue, 7, "no catalogue", "nincs katalógus, a forrás nem érhető el"},
    {RunEnd::ProxyUnusable, 7, "proxy unusable", "a proxy nem használható"},
    {RunEnd::SignatureRefused, 8, "signature refused", "a forrás aláírása elutasítva"},
    {RunEnd::DownloadsFailed, 9, "downloads failed", "sikertelen letöltés"},
    {RunEnd::UnpackingFailed, 10, "unpacking failed", "sikertelen kibontás"},
    {RunEnd::CommandFailed, 11, "a command failed", "egy parancs sikertelen (visszaállítva)"},
    {RunEnd::NotEnoughSpace, 12, "not enough space",
     "nincs elég szabad hely (semmi sem változott)"},
    {RunEnd::UsersConnected, 13, "users connected",
     "mások is használják az adatbázist (semmi sem változott)"},
    {RunEnd::DatabaseBackupFailed, 14, "database backup failed",
     "az adatbázis mentése sikertelen (semmi sem változott)"},
    {RunEnd::Restored, kExitOk, "restored", "visszaállítva (--restore)"},
    {RunEnd::NothingToRestore, kExitNothingToRestore, "nothing to restore",
     "nincs visszaállítható pont (--restore, --verify)"},
    {RunEnd::RestoreRefused, kExitRestoreRefused, "restore refused",
     "a visszaállítás elutasítva: megváltozott állományok vagy sérült pont (--restore)"},
    {RunEnd::Stopped, kExitSignalBase, "stopped",
     "jelzés állította le (visszaállítva): SIGHUP 129, SIGINT 130, SIGTERM 143"},
};

// An end without a row is treated as Failed. That fallback goes by position, so a row inserted
// before the third one, or a reordering, must adjust the index.
const EndRow& RowOf(RunEnd end) {
  for (const EndRow& row : kEnds)
    if (row.end == end) return row;
  return kEnds[2];  // Failed
}

}  // namespace

const char* RunEndText(RunEnd end) {
  return RowOf(end).text;
}

// The base in the table serves as a marker here: other statuses return unchanged. SIGINT is 2 and
// gives 130; with no signal recorded, SIGTERM's 15 gives 143.
int ExitStatusFor(RunEnd end) {
  const int status = RowOf(end).status;
  if (status != kExitSignalBase) return status;
  const int signal = StopSignal();
  return kExitSignalBase + (signal ? signal : SIGTERM);
}

std::string ExitStatusHelp() {
  std::map<int, std::string> lines;
  for (const EndRow& row : kEnds) {
    // The map creates an empty line the first time a status appears, and later ends are joined to
    // it with a comma. Status 7 thus gets the catalogue's words and then the proxy's, and the
    // map's order sorts the lines by number.
    std::string& line = lines[row.status];
    line += (line.empty() ? "" : ", ") + std::string(row.meaning);
  }
  // Bad options are no run end and have no row; adding them to the map puts them in place between
  // 1 and 3.
  lines[kExitUsage] = "hibás kapcsolók";
  std::string text = "Kilépési kód:\n";
  // Right-aligned numbers: "   0 ...", "  11 ...", "128+ ...".
  auto number = [](int status) {
    const std::string n = status == kExitSignalBase ? "128+" : std::to_string(status);
    return std::string(n.size() < 4 ? 4 - n.size() : 0, ' ') + n + " ";
  };
  for (const auto& [status, meaning] : lines) text += number(status) + meaning + "\n";
  // Added after the loop, so 100 is printed below the "128+" line.
  text += number(kExitUpdatesWait) + "--check: frissítés vár (0: nincs várakozó frissítés)\n";
  text += "--verify: 0 minden egyezik, 1 eltérés van, 15 nincs visszaállítási pont.\n";
  return text;
}

}  // namespace plq
