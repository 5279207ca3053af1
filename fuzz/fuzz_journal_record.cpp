// The journal reader, which a start runs on whatever it finds in a journal folder: any
// record is read or refused with JournalDamaged, and every path it reads lies below the
// folder the journal protects, with no "." or ".." on the way, and is found again by its
// path. The protected folder holds a subfolder and a link that leads out of it; "SYSTEM/"
// in the input stands for its path, which changes from run to run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "journal/journal_record.h"

namespace {

struct Folders {
  Folders() {
    const std::string& scratch = plq::fuzz::ScratchFolder();
    root = scratch + "/system/";
    journal = scratch + "/system/.plq-journal";
    mkdir(root.c_str(), 0755);
    mkdir((root + "sub").c_str(), 0755);
    mkdir((scratch + "/elsewhere").c_str(), 0755);
    symlink((scratch + "/elsewhere").c_str(), (root + "out").c_str());
    plq::MakeJournalFolder(journal);
  }
  std::string root, journal;
};

bool Contained(const std::string& path, const std::string& root) {
  if (path.compare(0, root.size(), root) != 0 || path.size() == root.size()) return false;
  const std::string rest = "/" + path.substr(root.size()) + "/";
  return rest.find("/../") == std::string::npos && rest.find("/./") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  static const Folders folders;
  const std::string text = fuzz::Substituted(data, size, "SYSTEM/", folders.root);
  fuzz::WriteBytes(folders.journal + "/record", reinterpret_cast<const std::uint8_t*>(text.data()),
                   text.size());
  try {
    const auto record = ReadJournalRecord(folders.journal, folders.root);
    if (record) {
      if (record->token.size() != 32) __builtin_trap();
      for (const JournalEntry& entry : record->entries) {
        if (!Contained(entry.path, folders.root)) __builtin_trap();
        // The compact form finds every path it took over by its text.
        if (entry.kind != JournalEntry::Kind::Removed && !record->entries.Claims(entry.path))
          __builtin_trap();
      }
    }
  } catch (const JournalDamaged&) {
  }
  return 0;
}
