/*
 * Builds the inputs the package tests run on and reads back what a run left behind. Archives go
 * through libzip and text files through the Windows-1250 conversion, while a local folder stands
 * in for the download source and reports a missing file through the host's log. The recorded log,
 * file modes and folder listings come back as plain values that a test can compare directly.
 * Problems in building an archive throw, so a test does not go on with a half-made one.
 */
#include "package_fixtures.h"

#include <iconv.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace plq::test {

std::vector<std::string> RecordingHost::Lines() const {
  std::vector<std::string> lines;
  for (const auto& p : log.Paragraphs()) lines.push_back(p.Text());
  return lines;
}

bool RecordingHost::Bold(std::size_t paragraph) const {
  const auto runs = log.Paragraphs().at(paragraph).runs;
  // A paragraph without runs counts as not bold.
  return !runs.empty() && runs.front().font.bold;
}

bool FolderSource::DownloadFile(const std::string& name, const std::string& targetFolder,
                                bool reportFailure) {
  std::filesystem::path from = root_ + "/" + ToNativeSeparators(name);
  std::filesystem::path to = targetFolder + "/" + ToNativeSeparators(name);
  // A folder of that name counts as missing too.
  if (!std::filesystem::is_regular_file(from)) {
    if (!reportFailure) return false;
    // The failure block as the download client writes it: headline, file, reason.
    const std::string reason = "Missing file: " + from.string();
    host_.Log().AddErr("");
    host_.Log().AddErr("Hiba! Sikertelen letöltés!", true);
    host_.Log().AddErr(from.string());
    host_.Log().AddErr(reason);
    throw Error(reason);
  }
  // The name may carry subfolders, which are made below the target. From here on a file system
  // error throws even when reportFailure is false.
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return true;
}

namespace {

// UTF-8 text in a DOS code page, as a Windows packer writes names.
std::string ToDosCodePage(const std::string& text, const std::string& codePage) {
  iconv_t cd = iconv_open(codePage.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open " + codePage);
  // Twice the UTF-8 length leaves room to spare, and the unused tail is cut off below. A two-byte
  // "é" gets 4 bytes, CP852 fills one, outLeft is 3 and the result has length 1.
  std::string out(text.size() * 2, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* to = out.data();
  size_t outLeft = out.size();
  const size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("not in " + codePage + ": " + text);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

void WriteZip(const std::string& fileName, const std::vector<ZipItem>& items) {
  std::filesystem::create_directories(std::filesystem::path(fileName).parent_path());
  int err = 0;
  zip_t* z = zip_open(fileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed for " + fileName);
  for (const auto& item : items) {
    const bool windows = !item.windowsCodePage.empty();
    // libzip writes a name it is told is CP437 as it stands, without the UTF-8 flag.
    const std::string name = windows ? ToDosCodePage(item.name, item.windowsCodePage) : item.name;
    const zip_flags_t encoding = windows ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
    zip_int64_t index;
    if (item.folder) {
      index = zip_dir_add(z, name.c_str(), encoding);
    } else {
      // The 0 leaves the bytes with the item: libzip reads them only in zip_close, so `items` must
      // stay unchanged until then.
      zip_source_t* src = zip_source_buffer(z, item.data.data(), item.data.size(), 0);
      index = zip_file_add(z, name.c_str(), src, encoding | ZIP_FL_OVERWRITE);
      // The archive owns the source only after a successful add.
      if (index < 0) zip_source_free(src);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(z));
    auto i = static_cast<zip_uint64_t>(index);
    zip_file_set_mtime(z, i, item.mtime, 0);
    if (item.stored) zip_set_file_compression(z, i, ZIP_CM_STORE, 0);
    // The Windows case comes first, so it wins over a symlink or mode set on the same item. Unix
    // modes sit in the upper 16 bits: a regular file with 0755 is 0x81ED, stored as 0x81ED0000.
    if (windows)
      zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_DOS, 0x20);  // "archive"
    else if (item.symlink)
      zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    else if (item.mode)
      zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFREG | *item.mode) << 16);
  }
  // The archive is written here. After a failure the handle is still open, and its message must be
  // copied before zip_discard frees it.
  if (zip_close(z) != 0) {
    std::string message = zip_strerror(z);
    zip_discard(z);
    throw std::runtime_error("zip_close failed: " + message);
  }
}

void WriteAnsiLines(const std::string& fileName, const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its CR LF as well: "a" and "b" give "a\r\nb\r\n".
  for (const auto& line : lines) text += line + "\r\n";
  WriteFile(fileName, Utf8ToWin1250(text));
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // A path that can't be read gives 0, the same as a file without any mode bits. Links are
  // followed.
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  // With the error code a missing folder gives an empty list instead of an exception.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_directory())
      files.push_back(std::filesystem::relative(it->path(), folder).string());
  // Directory order is unspecified, and tests compare the whole list.
  std::sort(files.begin(), files.end());
  return files;
}

void UseFoldersBelow(const std::string& root, SharedSettings& settings) {
  settings.updaterFolder = root + "/upd/";
  settings.updateFolder = root + "/upd/update/";
  settings.stagingFolder = root + "/upd/updtmp/";
  settings.systemFolder = root + "/sys/";
  // The updater folder needs no entry, as it is made as the parent of the first two.
  for (const std::string* folder :
       {&settings.updateFolder, &settings.stagingFolder, &settings.systemFolder})
    std::filesystem::create_directories(*folder);
}

}  // namespace plq::test
