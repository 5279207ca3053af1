#pragma once
// Fixtures of the package tests: a host that records what the run would show, a file source
// over a local folder, and ZIP archives written by libzip.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "settings/shared_settings.h"
#include "support/temp_dir.h"
#include "transfer/file_source.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq::test {

// Keeps the log document and every gauge call.
class RecordingHost : public RunHost {
 public:
  LogDocument& Log() override { return log; }
  void SetGaugeRange(std::int64_t min, std::int64_t max) override { ranges.push_back({min, max}); }
  void SetGaugePosition(std::int64_t position) override { positions.push_back(position); }
  void ProcessEvents() override { ++events; }
  void SetBusy(bool) override {}
  void ShowError(const std::string& message, const std::string&) override {
    errors.push_back(message);
  }

  // The text of each log paragraph.
  std::vector<std::string> Lines() const;
  // Whether the paragraph's first run is bold.
  bool Bold(std::size_t paragraph) const;

  LogDocument log;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  std::vector<std::int64_t> positions;
  std::vector<std::string> errors;
  int events = 0;
};

// A file source over a local folder: copies root + name ("\" as separator) to
// targetFolder + name. A missing file gives false, or with reportFailure logs and throws.
class FolderSource : public FileSource {
 public:
  FolderSource(std::string root, RunHost& host) : root_(std::move(root)), host_(host) {}
  bool DownloadFile(const std::string& name, const std::string& targetFolder,
                    bool reportFailure) override;

 private:
  std::string root_;
  RunHost& host_;
};

// One entry of a test archive.
struct ZipItem {
  ZipItem(std::string n, std::string d = "", std::time_t t = 1700000000)
      : name(std::move(n)), data(std::move(d)), mtime(t) {}
  static ZipItem Folder(std::string n) {
    ZipItem item(std::move(n));
    item.folder = true;
    return item;
  }
  // A Unix symbolic link to `target`.
  static ZipItem Symlink(std::string n, std::string target) {
    ZipItem item(std::move(n), std::move(target));
    item.symlink = true;
    return item;
  }
  ZipItem& WithMode(mode_t m) {
    mode = m;
    return *this;
  }
  // Stored as a Windows packer stores it: the name in the DOS code page `codePage` without
  // the UTF-8 flag, and DOS attributes instead of Unix modes.
  ZipItem& PackedOnWindows(std::string codePage = "CP852") {
    windowsCodePage = std::move(codePage);
    return *this;
  }
  // Uncompressed, so that its bytes can be damaged on purpose.
  ZipItem& Stored() {
    stored = true;
    return *this;
  }

  std::string name;
  std::string data;
  std::time_t mtime;
  bool folder = false;
  bool symlink = false;
  std::optional<mode_t> mode;
  bool stored = false;
  std::string windowsCodePage;  // empty: a UTF-8 name with the flag
};

// Prints a table row of a parameterised test by its name.
template <typename Case>
requires requires(const Case& c) {
  c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Writes a ZIP archive with libzip (creating parent folders).
void WriteZip(const std::string& fileName, const std::vector<ZipItem>& items);

// Writes text as Windows-1250 with CR LF line ends.
void WriteAnsiLines(const std::string& fileName, const std::vector<std::string>& lines);

// Unix mode bits of a file.
mode_t ModeOf(const std::string& path);

// The files below a folder, relative and sorted ("a/b.txt").
std::vector<std::string> FilesBelow(const std::string& folder);

// Points the updater's folders (upd/, upd/update/, upd/updtmp/) and the system folder (sys/)
// below `root` and makes them.
void UseFoldersBelow(const std::string& root, SharedSettings& settings);

}  // namespace plq::test

namespace plq {
// The package tests name the fixtures without qualification.
using test::FilesBelow;
using test::ReadFile;
using test::RecordingHost;
using test::TempDir;
using test::WriteFile;
using test::WriteZip;
using test::ZipItem;
}  // namespace plq
