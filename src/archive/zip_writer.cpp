#include "archive/zip_writer.h"

#include <zip.h>

#include <deque>

#include "archive/texts.h"
#include "platform/error.h"
#include "platform/format_text.h"

namespace plq {

namespace {

struct ArchiveDiscarder {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceFreer {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// One fixed deflate level (zlib's best, libzip's default, named here so that it stays): the
// same content packs to the same bytes from one archive to the next, so an updater can take
// the unchanged entries of a new package from last month's.
constexpr zip_uint32_t kDeflateLevel = 9;

std::string Message(const char* sentence, zip_error_t* error) {
  return WithDetail(sentence, zip_error_strerror(error));
}

// The failure to add `name`, with libzip's text.
Error NotAdded(const std::string& name, zip_t* z) {
  return Error(WithDetail(Fmt(texts::kZipEntryNotAdded, name), zip_strerror(z)));
}

}  // namespace

struct ZipWriter::Handle {
  std::unique_ptr<zip_source_t, SourceFreer> target;  // the archive's bytes
  std::unique_ptr<zip_t, ArchiveDiscarder> archive;
  std::deque<std::string> data;  // libzip reads the entries' bytes only when it closes
};

ZipWriter::ZipWriter() : handle_(std::make_unique<Handle>()) {
  zip_error_t error;
  zip_error_init(&error);
  handle_->target.reset(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!handle_->target) {
    std::string message = Message(texts::kZipNotCreated, &error);
    zip_error_fini(&error);
    throw Error(message);
  }
  handle_->archive.reset(zip_open_from_source(handle_->target.get(), ZIP_TRUNCATE, &error));
  if (!handle_->archive) {
    std::string message = Message(texts::kZipNotCreated, &error);
    zip_error_fini(&error);
    throw Error(message);
  }
  // The archive would free its source on close; the bytes are read from it afterwards.
  zip_source_keep(handle_->target.get());
  zip_error_fini(&error);
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::Add(const std::string& name, std::string data, bool compress,
                    std::optional<std::time_t> mtime) {
  zip_t* z = handle_->archive.get();
  if (!z) throw Error(texts::kZipFinished);
  const std::string& kept = handle_->data.emplace_back(std::move(data));
  zip_source_t* source = zip_source_buffer(z, kept.data(), kept.size(), 0);
  if (!source) throw NotAdded(name, z);
  zip_int64_t index = zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw NotAdded(name, z);
  }
  if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                               compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                               compress ? kDeflateLevel : 0) != 0)
    throw NotAdded(name, z);
  if (mtime && zip_file_set_mtime(z, static_cast<zip_uint64_t>(index), *mtime, 0) != 0)
    throw NotAdded(name, z);
}

std::string ZipWriter::Finish() {
  zip_t* z = handle_->archive.get();
  if (!z) throw Error(texts::kZipFinished);
  if (zip_close(z) != 0) throw Error(WithDetail(texts::kZipNotClosed, zip_strerror(z)));
  handle_->archive.release();  // zip_close freed it

  zip_source_t* source = handle_->target.get();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      zip_source_open(source) != 0)
    throw Error(Message(texts::kZipResultUnreadable, zip_source_error(source)));
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t got = zip_source_read(source, bytes.data(), st.size);
  zip_source_close(source);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    throw Error(Message(texts::kZipResultUnreadable, zip_source_error(source)));
  handle_->data.clear();
  return bytes;
}

}  // namespace plq
