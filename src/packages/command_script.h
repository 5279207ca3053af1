#pragma once
// The command scripts ("update.cmd") of the module packages: collected into one list,
// repeated commands dropped, then executed entry by entry.
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packages/module_descriptor.h"
#include "packages/run_flags.h"

namespace plq {

class FolderListings;
class RunHost;
class ScriptBounds;
struct SharedSettings;

// Entries "module:line" (the line lower-cased), in collection order.
using CommandList = std::vector<std::string>;

// Adds every line of the module's script (staging folder + Name + "/update.cmd") to
// `commands` and makes the module the last installed one (settings.lastUpd). Throws Error
// "Hiányzó parancsállomány: (update.cmd)!" when the script is missing.
void CollectPackageScript(const ModuleDescriptor& module, SharedSettings& settings,
                          CommandList& commands);

// Adds the script `lines` of module `name` to `commands` as CollectPackageScript does.
void AddScriptLines(const std::string& name, const std::vector<std::string>& lines,
                    CommandList& commands);

// Keeps each command text (the part after the module, up to the next colon) once, at its
// last occurrence, whatever module it came from. Linear in the number of entries.
void RemoveDuplicateCommands(CommandList& commands);

// An entry of the list taken apart: its module, its line, the module's staging folder, and
// the command with its argument text (placeholders replaced).
struct ScriptEntry {
  enum class Kind { Other, Copy, Delete };
  std::string module, line, moduleFolder, arguments;
  Kind kind = Kind::Other;
};
ScriptEntry ParseScriptEntry(const std::string& entry, const SharedSettings& settings);

// Asked, for each whole source path of a COPY and its status (lstat), whether the file may
// be moved into place instead of copied (no later entry reads it). The files of a line may
// be asked about from several threads at once.
using MoveCheck = std::function<bool(const std::string& source, const struct stat& status)>;

// Carries out one entry: logs it, replaces the folder placeholders, and performs COPY or
// DELETE relative to the module's staging folder. Throws Error when a COPY cannot be done,
// and "Tiltott útvonal: (module:line)!" or "Túl hosszú útvonal: (module:line)!" when a path
// of the line reaches outside what scripts may touch or is longer than the system allows.
void ExecuteCommandLine(const std::string& entry, const SharedSettings& settings, RunHost& host,
                        RunFlags& flags, const MoveCheck& mayMove = {});

// Asked, with the index of the entry, what MoveCheck asks.
using EntryMoveCheck =
    std::function<bool(std::size_t entry, const std::string& source, const struct stat& status)>;

// Carries out the entries of `commands` from `first` on as ExecuteCommandLine would, one
// after another, and returns how many it carried out (at least one). Consecutive COPY lines
// that cannot meet each other's files (each reads only staged files no other one reads, and
// writes into a folder of its own) go together: each line is logged and checked in its
// turn, then their files go on the usable cores at once. `listings`, kept for the run,
// serves the lines' letter-case matching. The installation ends as a serial
// run leaves it; a failure throws the error a serial run would have met first.
std::size_t ExecuteCommandLines(const CommandList& commands, std::size_t first,
                                const SharedSettings& settings, RunHost& host, RunFlags& flags,
                                const EntryMoveCheck& mayMove = {},
                                FolderListings* listings = nullptr);

// True when carrying out `commands` would copy an ".inf" file, and so ask for the
// database's rebuild: a COPY whose source matches such a file among its module's staged
// files. A line that could not be carried out anyway counts as copying none.
bool CopiesInfFile(const CommandList& commands, const SharedSettings& settings);

// Every "<q-dox>", "<update>", "<rdv>" and "<plq>" (without regard to case) replaced by its
// folder, in one pass: a folder value that happens to hold a placeholder's text stays.
std::string ReplacePlaceholders(std::string_view text, const SharedSettings& settings);

// Source and target of a COPY.
struct CopyArguments {
  std::string Source;
  std::string Target;
};

// Splits COPY's argument text after a closing quote, or at the first blank before which the
// text names a file of the module folder. nullopt when no split is found.
std::optional<CopyArguments> SplitCopyArguments(std::string_view arguments,
                                                const std::string& moduleFolder);

// The text trimmed, without one pair of matching surrounding quotes (" or ').
std::string Unquote(std::string_view text);

// COPY: every file matching the source goes into the target folder (created when missing).
// Throws Error "Hiányzó állomány: (module:name)!" when the module folder itself holds no
// file of that name, and when a copy fails; ScriptPathError, before any file changes, when
// a source, the target folder or a target file lies outside `bounds`.
void CopyCommand(std::string_view arguments, const std::string& module, const ScriptBounds& bounds,
                 RunFlags& flags, const MoveCheck& mayMove = {});

// DELETE: deletes every file matching the pattern (relative to the module folder); failures
// are silent. Throws ScriptPathError, before deleting anything, when the pattern's folder or
// a matched file lies outside `bounds`.
void DeleteCommand(std::string_view pattern, const ScriptBounds& bounds);

}  // namespace plq
