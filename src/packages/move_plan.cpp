#include "packages/move_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "packages/script_bounds.h"
#include "packages/texts.h"
#include "platform/file_ops.h"
#include "platform/file_search.h"
#include "platform/free_memory.h"
#include "platform/parallel_for.h"
#include "settings/shared_settings.h"
#include "uilib/words.h"

namespace plq {

namespace {

// Beyond this many ways to split one COPY line the walk gives up: no real script has them.
constexpr std::size_t kMaxSplits = 32;

bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// Every text a COPY line's source could be, whichever split the files present then choose:
// the text before each blank or quote, trimmed, with and without its quotes. Throws
// length_error for a line of very many blanks.
std::vector<std::string> SourceCandidates(std::string_view arguments) {
  std::vector<std::string> candidates;
  std::size_t splits = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const char c = arguments[i];
    if (c != ' ' && c != '"' && c != '\'') continue;
    if (++splits > kMaxSplits) throw std::length_error(texts::kTooManySplits);
    for (std::string_view prefix : {arguments.substr(0, i), arguments.substr(0, i + 1)}) {
      std::string text = TrimControl(prefix);
      if (text.empty()) continue;
      candidates.push_back(Unquote(text));
      candidates.push_back(std::move(text));
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

}  // namespace

MovePlan::MovePlan(const CommandList& commands, const SharedSettings& settings) {
  if (settings.stagingFolder.empty() || commands.size() >= UINT32_MAX) return;
  // A staged file an entry might read, with that entry.
  struct Read {
    dev_t device;
    ino_t inode;
    std::uint32_t entry;
    bool operator<(const Read& o) const {  // by file, then by entry
      if (device != o.device) return device < o.device;
      return inode != o.inode ? inode < o.inode : entry < o.entry;
    }
  };
  // Each entry's reads are found on their own (they list folders and look at every staged
  // file): on the usable cores, gathered in the list's order.
  std::vector<Read> lastRead;
  {
    std::vector<std::vector<Read>> reads(commands.size());
    try {
      staging_ = ScriptBounds(settings, settings.stagingFolder).StagingFolder();
      ParallelFor(commands.size(), UsableCores(), [&](std::size_t i) {
        if (commands[i].empty()) return;
        const ScriptEntry parsed = ParseScriptEntry(commands[i], settings);
        if (parsed.kind == ScriptEntry::Kind::Other) return;
        auto note = [&](const std::vector<std::string>& files) {
          for (const auto& file : files) {
            struct stat st;
            if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
              reads[i].push_back({st.st_dev, st.st_ino, static_cast<std::uint32_t>(i)});
          }
        };
        const ScriptBounds bounds(settings, parsed.moduleFolder);
        if (parsed.kind == ScriptEntry::Kind::Delete) {
          note(FindFiles(bounds.Whole(parsed.arguments)));
          return;
        }
        std::set<std::string> patterns;
        for (const auto& text : SourceCandidates(parsed.arguments)) {
          // The split looks the text up below the module folder even when it looks absolute.
          patterns.insert(parsed.moduleFolder + text);
          try {
            const std::string source = bounds.Whole(text);
            patterns.insert(source);
            patterns.insert(parsed.moduleFolder + FileNameOf(source));
          } catch (const ScriptPathError&) {
            // Such a split stops the run at this entry, moved or not.
          }
        }
        for (const auto& pattern : patterns) note(FindFiles(pattern));
      });
      std::size_t total = 0;
      for (const auto& entryReads : reads) total += entryReads.size();
      lastRead.reserve(total);
      for (auto& entryReads : reads) {
        lastRead.insert(lastRead.end(), entryReads.begin(), entryReads.end());
        entryReads = {};
      }
    } catch (const std::exception&) {
      lastRead.clear();
    }
  }
  // Per file the latest entry counts: sorted by file and entry, the last of each file.
  std::sort(lastRead.begin(), lastRead.end());
  const auto sameFile = [](const Read& a, const Read& b) {
    return a.device == b.device && a.inode == b.inode;
  };
  const auto last = std::unique(lastRead.rbegin(), lastRead.rend(), sameFile);
  lastRead.erase(lastRead.begin(), last.base());
  inodes_.reserve(lastRead.size());
  lastEntry_.reserve(lastRead.size());
  for (const Read& read : lastRead) {
    if (devices_.empty() || devices_.back().device != read.device)
      devices_.push_back({read.device, 0});
    inodes_.push_back(read.inode);
    lastEntry_.push_back(read.entry);
    devices_.back().end = inodes_.size();
  }
  // The walk's lists were many and small, on every core's heap: given back before the
  // commands run.
  lastRead = {};
  ReleaseFreeMemory();
}

bool MovePlan::MayMove(std::size_t entry, const std::string& source,
                       const struct stat& status) const {
  if (staging_.empty() || !Below(source, staging_) || !S_ISREG(status.st_mode)) return false;
  std::size_t begin = 0;
  for (const Device& device : devices_) {
    if (device.device == status.st_dev) {
      const auto first = inodes_.begin() + static_cast<std::ptrdiff_t>(begin);
      const auto end = inodes_.begin() + static_cast<std::ptrdiff_t>(device.end);
      const auto it = std::lower_bound(first, end, status.st_ino);
      return it != end && *it == status.st_ino &&
             lastEntry_[static_cast<std::size_t>(it - inodes_.begin())] == entry;
    }
    begin = device.end;
  }
  return false;
}

}  // namespace plq
