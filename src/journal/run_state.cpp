#include "journal/run_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "journal/journal_record.h"
#include "platform/error.h"
#include "platform/folder_root.h"
#include "platform/reserved_names.h"

namespace plq {

namespace {

constexpr const char* kMagic = "plq-runs\t1";
// A history is a few lines; anything much longer is not plq's.
constexpr std::size_t kLimit = 1 << 20;

struct OpenRun {
  std::string token, installation;
};

struct RunHistory {
  std::uint64_t count = 0;
  std::vector<OpenRun> open;
};

Error Damaged(const FolderRoot& updater, const std::string& why) {
  return Error("Hiba! A frissítések nyilvántartása sérült vagy idegen: " + updater.Path() +
               kRunStateName + " (" + why + ")");
}

// The history; nullopt when there is none.
std::optional<RunHistory> Read(const FolderRoot& updater) {
  UniqueFd fd = updater.Open(kRunStateName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    throw Damaged(updater, "nem olvasható");
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 022) != 0 || st.st_size > static_cast<off_t>(kLimit))
    throw Damaged(updater, "nem a frissítő saját állománya");
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Damaged(updater, "nem olvasható");
    done += static_cast<std::size_t>(n);
  }
  RunHistory history;
  std::size_t start = 0;
  int line = 0;
  for (auto nl = bytes.find('\n'); nl != std::string::npos; nl = bytes.find('\n', start), ++line) {
    const std::string text = bytes.substr(start, nl - start);
    start = nl + 1;
    if (line == 0) {
      if (text != kMagic) throw Damaged(updater, "sérült fejléc");
      continue;
    }
    const auto tab = text.find('\t');
    const std::string key = text.substr(0, tab);
    const std::string rest = tab == std::string::npos ? "" : text.substr(tab + 1);
    if (key == "count" && line == 1 && !rest.empty() && rest.size() <= 19 &&
        rest.find_first_not_of("0123456789") == std::string::npos) {
      history.count = std::strtoull(rest.c_str(), nullptr, 10);
    } else if (key == "open" && line > 1) {
      const auto sep = rest.find('\t');
      if (sep == std::string::npos || sep == 0) throw Damaged(updater, "sérült sor");
      history.open.push_back({rest.substr(0, sep), UnescapeField(rest.substr(sep + 1))});
    } else {
      throw Damaged(updater, "sérült sor");
    }
  }
  if (line < 2 || start != bytes.size()) throw Damaged(updater, "csonka");
  return history;
}

void Write(const FolderRoot& updater, const RunHistory& history) {
  std::string text = std::string(kMagic) + "\ncount\t" + std::to_string(history.count) + "\n";
  for (const auto& run : history.open)
    text += "open\t" + run.token + "\t" + EscapeField(run.installation) + "\n";
  updater.WriteAtomic(kRunStateName, text, 0600);
}

// True while a journal or commit marker stands in the folder (or it cannot be looked at).
bool HoldsJournal(const FolderRoot* root) {
  if (!root) return true;
  struct stat st;
  for (const char* name : {kJournalFolderName, kJournalCommittedName})
    if (root->Stat(name, st) || errno != ENOENT) return true;
  return false;
}

}  // namespace

std::uint64_t BeginRun(const FolderRoot& updater, const std::string& token,
                       const std::string& installation) {
  RunHistory history = Read(updater).value_or(RunHistory{});
  if (!HoldsJournal(&updater)) {
    // Nothing of theirs is left in the updater folder; where their installation holds
    // nothing either, those runs ended without saying so (a stop right after their journals
    // went).
    std::vector<OpenRun> kept;
    for (auto& run : history.open) {
      std::optional<FolderRoot> root;
      try {
        root.emplace(run.installation);
      } catch (const Error&) {
        // Not reachable now: kept, as its journal may be there.
      }
      if (HoldsJournal(root ? &*root : nullptr)) kept.push_back(std::move(run));
    }
    history.open = std::move(kept);
  }
  ++history.count;
  history.open.push_back({token, installation});
  Write(updater, history);
  return history.count;
}

void EndRun(const FolderRoot& updater, const std::string& token) {
  try {
    std::optional<RunHistory> history = Read(updater);
    if (!history) return;
    std::vector<OpenRun> kept;
    for (auto& run : history->open)
      if (run.token != token) kept.push_back(std::move(run));
    if (kept.size() == history->open.size()) return;
    history->open = std::move(kept);
    Write(updater, *history);
  } catch (const Error&) {
    // Left open: the journal is gone, so nothing can be undone under this token; the next
    // run's start drops it.
  }
}

std::optional<bool> RunIsOpen(const FolderRoot& updater, const std::string& token) {
  std::optional<RunHistory> history = Read(updater);
  if (!history) return std::nullopt;
  for (const auto& run : history->open)
    if (run.token == token) return true;
  return false;
}

std::uint64_t LastRunNumber(const FolderRoot& updater) {
  std::optional<RunHistory> history = Read(updater);
  return history ? history->count : 0;
}

}  // namespace plq
