#pragma once
// Where the commands of a package's script may act: the installation's folder and the
// updater's folder, less the updater's own program, its INI file, its work folders and
// plq's own files (reserved_names.h). The module's own unpacked files stay within reach,
// since relative names refer to them.
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "platform/paths.h"

namespace plq {

struct SharedSettings;

// A path of a script that reaches where scripts may not, or that is longer than the system
// allows. The command that met it reports it with its module and line.
class ScriptPathError : public Error {
 public:
  enum class Kind { Outside, TooLong };
  ScriptPathError(Kind kind, const std::string& path);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The log's text for a refused path: "Tiltott útvonal: (<where>:<what>)!" or, for one too
// long, "Túl hosszú útvonal: (<where>:<what>)!". `where` is the module (or package), `what`
// the line (or entry).
std::string RefusedPathText(ScriptPathError::Kind kind, const std::string& where,
                            const std::string& what);

// The files a script's whole pattern matches (FindFiles); a wildcard leaves plq's own
// files out.
std::vector<std::string> FindScriptFiles(const std::string& wholePattern);

// The folders' names for the letter-case matching, kept across the lines of a run: a run
// of many lines into one large folder reads it once, not once per line. A listing is kept
// while the folder's change time is the one it was read at, or the one the run's own lines
// left (they tell what they made); any other change makes it read again. Lines may be
// checked on several threads at once.
class FolderListings {
 public:
  std::shared_ptr<const FolderNames> Names(const std::string& folder);
  // After the run made the files `names` in `folder`, and nothing else there (no line is
  // being checked meanwhile).
  void Added(const std::string& folder, const std::vector<std::string_view>& names);
  // After a change the run cannot describe (a DELETE).
  void Forget();

  // While a Steady lives, nothing changes the folders: a listing whose time was looked at
  // once since the first of them began is used without another look (many names of one
  // folder checked). They may nest and live on several threads.
  class Steady {
   public:
    explicit Steady(FolderListings* listings);
    ~Steady();
    Steady(const Steady&) = delete;
    Steady& operator=(const Steady&) = delete;

   private:
    FolderListings* listings_;
  };

 private:
  struct Kept {
    std::shared_ptr<FolderNames> names;
    struct timespec changed;
    unsigned looked = 0;  // the Steady stretch in which its time was last looked at
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;
  unsigned steady_ = 0;  // the current Steady stretch, 0 when none
  unsigned stretches_ = 0;
  unsigned depth_ = 0;  // Steadies alive
};

// What making a path whole saw of its last name.
struct NameLook {
  const struct stat* status = nullptr;  // its status, when it was read and it is no link
  bool absent = false;                  // no such name in any letter case, nor a folder above it
};

class ScriptBounds {
 public:
  // The updater's program and INI file are taken from the settings module's program path.
  // `listings`, when given, serves the letter-case matching of the run's earlier lines.
  ScriptBounds(const SharedSettings& settings, std::string moduleFolder,
               FolderListings* listings = nullptr);

  const std::string& ModuleFolder() const { return moduleFolder_; }
  // The staging folder, whole, without a trailing "/" ("" when the settings name none).
  const std::string& StagingFolder() const { return stagingFolder_; }

  // `path` ("\" as a separator, relative to the module folder) made whole: "." and ".."
  // folded, symbolic links of its existing part followed, names of existing entries matched
  // without regard to case. Throws ScriptPathError (TooLong) for a path or name longer than
  // the system allows. Never recurses on the path's depth. A folder is listed for the letter
  // case, and made whole, once per object: make one per command, and ask before the command changes
  // anything.
  std::string Whole(std::string_view path) const;
  // Whole for each of `paths`, handed to `each` in their order (an error of a path is thrown
  // at its turn, after `each` heard the paths before it). The names' own looks go on the
  // usable cores; the rest is done as Whole does it. `each` may change `paths` (they were
  // read before the first call; it must change nothing on disk). `look` tells what was seen of the
  // path's last name, so that a caller need not look again while nothing could have changed it.
  void WholeEach(const std::vector<std::string>& paths,
                 const std::function<void(std::size_t index, std::string whole,
                                          const NameLook& look)>& each) const;

  // Throws ScriptPathError (Outside) unless a script may read, write or delete at the whole
  // path: the module folder, or the system or updater folder less the updater's program, INI,
  // work folders and plq's own files, in any letter case.
  void Check(const std::string& wholePath) const;

 private:
  // A path made whole so far ("" is the root) and whether all of it exists.
  struct Walked {
    std::string whole;
    bool existing = true;
    bool absent = false;  // a name on the way was not found
  };
  // Makes the components of `rest` whole after `from`; `native` is the whole path asked for.
  // `looked`, when given, is what lstat told of the first name Walk would look at.
  struct Look {
    bool found = false;
    struct stat status;
  };
  // `seen`, when given, gets the status of the whole path when its last name was read and
  // is no link (found false otherwise).
  Walked Walk(Walked from, std::string_view rest, const std::string& native,
              const Look* looked = nullptr, Look* seen = nullptr) const;
  // The folder part of `native` made whole (once per folder); `rest` is set to the name after it.
  Walked FolderPart(const std::string& native, std::string_view& rest) const;
  bool Reachable(const std::string& wholePath) const;
  // The entry of `folder` whose name equals `name` without regard to case (the byte-wise
  // smallest of several); "" when there is none.
  std::string MatchName(const std::string& folder, const std::string& name) const;

  std::string moduleFolder_;             // whole, without a trailing "/"
  std::vector<std::string> roots_;       // system and updater folder
  std::vector<std::string> offFolders_;  // work folders of the updater
  std::string stagingFolder_;
  std::vector<std::string> offFiles_;  // the updater's program and INI file
  // Folder -> upper-cased name -> the smallest name on disk: a COPY of many new files into a
  // large folder reads the folder once, not once per file.
  mutable std::unordered_map<std::string, FolderNames> names_;
  FolderListings* listings_ = nullptr;
  // Native folder -> the folder made whole, for the same reason.
  mutable std::unordered_map<std::string, Walked> folders_;
};

}  // namespace plq
