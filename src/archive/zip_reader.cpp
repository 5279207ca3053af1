/*
 * Opens a ZIP archive with libzip, lists its entries and streams their data to a caller's sink.
 * The constructor first checks the entry count stated in the file's tail, then lets libzip open
 * the archive, and copies each entry's name, size, time and Unix type into entries_. ReadEntry
 * later uses an entry's index to reach its data and its listed size to check the length. The
 * libzip handle and the read buffer belong to the reader and are shared by its calls.
 */
#include "archive/zip_reader.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

#include "archive/texts.h"
#include "archive/zip_directory.h"
#include "platform/error.h"
#include "platform/format_text.h"

namespace plq {

namespace {

// zip_discard frees the archive without writing anything back, which suits one opened only for
// reading.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The entry's name in UTF-8. libzip reads a name without the UTF-8 flag as CP437; where
// that reading differs from the stored bytes, the name holds bytes beyond ASCII without the
// flag, and they are taken in the packer's code page instead.
std::string EntryName(zip_t* z, zip_uint64_t index, const std::string& nameCodePage) {
  const char* raw = zip_get_name(z, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return "";
  std::string stored = raw;
  const char* strict = zip_get_name(z, index, ZIP_FL_ENC_STRICT);
  // The strict reading turns CP437 into UTF-8, so plain ASCII and flagged UTF-8 names come out
  // equal and are kept. A stored byte 0x82 comes back as the two bytes of "é", differs, and is
  // decoded from nameCodePage.
  if (strict == nullptr || stored == strict) return stored;
  return NamedCodePageToUtf8(stored, nameCodePage);
}

}  // namespace

struct ZipReader::Handle {
  std::unique_ptr<zip_t, ArchiveCloser> archive;
};

namespace {

// The number of entries the archive's end record states, read from its tail alone; nullopt
// when the tail is no ZIP's (libzip then tells why).
std::optional<std::uint64_t> StatedEntries(const std::string& fileName) {
  // Opened at the end, so that tellg gives the file's size.
  std::ifstream in(fileName, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(in.tellg());
  const std::uint64_t tailSize = std::min(size, kZipTailLimit);
  std::string tail(tailSize, '\0');
  in.seekg(static_cast<std::streamoff>(size - tailSize));
  if (!in.read(tail.data(), static_cast<std::streamsize>(tailSize))) return std::nullopt;
  try {
    return FindZipDirectory(tail, size).entries;
  } catch (const ZipDirectoryError&) {
    return std::nullopt;
  }
}

}  // namespace

ZipReader::ZipReader(const std::string& fileName, const std::string& nameCodePage)
    : fileName_(fileName), handle_(std::make_unique<Handle>()) {
  // Counted before libzip builds its own list of them: that list is what would grow.
  if (const auto stated = StatedEntries(fileName); stated && *stated > kMaxZipEntries)
    throw Error(Fmt(texts::kTooManyEntries, fileName, std::to_string(*stated),
                    std::to_string(kMaxZipEntries)));
  int code = 0;
  handle_->archive.reset(zip_open(fileName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!handle_->archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The message is built before zip_error_fini, which frees what the error holds, its text
    // included.
    std::string message =
        WithDetail(Fmt(texts::kPackageUnreadable, fileName), zip_error_strerror(&error));
    zip_error_fini(&error);
    throw Error(message);
  }
  zip_t* z = handle_->archive.get();
  zip_int64_t count = zip_get_num_entries(z, 0);
  // Checked again on libzip's own count, because StatedEntries may have returned nothing.
  if (count > static_cast<zip_int64_t>(kMaxZipEntries))
    throw Error(Fmt(texts::kTooManyEntries, fileName, std::to_string(count),
                    std::to_string(kMaxZipEntries)));
  entries_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0)
      throw Error(WithDetail(Fmt(texts::kPackageUnreadable, fileName), zip_strerror(z)));
    ZipEntry entry;
    entry.index = static_cast<std::uint64_t>(i);
    entry.name = (st.valid & ZIP_STAT_NAME) ? EntryName(z, entry.index, nameCodePage) : "";
    // An entry without a known size counts as 0 bytes, so ReadEntry accepts it only when it has no
    // data.
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
    entry.isFolder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, entry.index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      // Unix archivers keep the file mode in the upper 16 bits: 0x81A40000 gives octal 100644, a
      // regular file with permissions 0644.
      mode_t mode = static_cast<mode_t>(attributes >> 16);
      mode_t type = mode & S_IFMT;
      entry.isSymlink = type == S_IFLNK;
      // Type 0 means that no file type was stored, so such an entry is not special.
      entry.isSpecial = type != 0 && type != S_IFREG && type != S_IFDIR && type != S_IFLNK;
      if (type == S_IFDIR) entry.isFolder = true;
      // The mask drops the setuid, setgid and sticky bits. For anything but a regular file, mode
      // stays empty.
      if (type == S_IFREG) entry.mode = mode & 0777;
    }
    entries_.push_back(std::move(entry));
  }
}

// Defined here because unique_ptr needs the complete Handle to delete it.
ZipReader::~ZipReader() = default;

// The sink receives chunks before the entry is fully checked, so after a throw the caller must
// discard what it was given. The buffer is shared, so the sink must not call ReadEntry on the same
// reader.
void ZipReader::ReadEntry(const ZipEntry& entry,
                          const std::function<void(const char*, std::size_t)>& sink) {
  zip_t* z = handle_->archive.get();
  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(z, entry.index, 0));
  if (!file)
    throw Error(WithDetail(Fmt(texts::kEntryUnreadable, fileName_, entry.name), zip_strerror(z)));
  constexpr std::size_t kBuffer = 1 << 18;
  if (!buffer_) buffer_.reset(new char[kBuffer]);
  std::uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buffer_.get(), kBuffer);
    if (n < 0)
      throw Error(WithDetail(Fmt(texts::kEntryUnreadable, fileName_, entry.name),
                             zip_file_strerror(file.get())));
    // Reading goes on past the last byte until libzip reports the end, because that is where it
    // compares the CRC; a mismatch arrives above as n < 0.
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Stops before surplus data reaches the sink. With a listed size of 10 and a chunk of 12,
    // total is 12, nothing is passed on, and the test after the loop throws.
    if (total > entry.size) break;
    sink(buffer_.get(), static_cast<std::size_t>(n));
  }
  if (total != entry.size) throw Error(Fmt(texts::kEntrySizeDiffers, fileName_, entry.name));
}

}  // namespace plq
