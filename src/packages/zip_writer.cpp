#include "packages/zip_writer.h"

#include <zip.h>

#include <vector>

#include "platform/error.h"

namespace plq {

struct ZipWriter::Handle {
  zip_t* zip = nullptr;
  std::vector<std::unique_ptr<std::string>> buffers;  // live until zip_close has read them
  ~Handle() {
    if (zip) zip_discard(zip);
  }
};

ZipWriter::ZipWriter(const std::string& fileName)
    : fileName_(fileName), handle_(std::make_unique<Handle>()) {
  int code = 0;
  handle_->zip = zip_open(fileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!handle_->zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Error("Cannot create " + fileName + ": " + message);
  }
}

ZipWriter::~ZipWriter() = default;

namespace {

void AddSource(zip_t* zip, const std::string& archive, const std::string& name,
               zip_source_t* source, std::time_t mtime) {
  if (!source) throw Error(archive + ": " + zip_strerror(zip));
  const zip_int64_t index =
      zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    throw Error(archive + ": cannot add " + name + ": " + zip_strerror(zip));
  }
  if (zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), mtime, 0) != 0)
    throw Error(archive + ": " + zip_strerror(zip));
}

}  // namespace

void ZipWriter::AddBytes(const std::string& name, std::string data, std::time_t mtime) {
  auto& buffer = handle_->buffers.emplace_back(std::make_unique<std::string>(std::move(data)));
  AddSource(handle_->zip, fileName_, name,
            zip_source_buffer(handle_->zip, buffer->data(), buffer->size(), 0), mtime);
}

void ZipWriter::AddFile(const std::string& name, const std::string& path, std::time_t mtime) {
  AddSource(handle_->zip, fileName_, name, zip_source_file(handle_->zip, path.c_str(), 0, -1),
            mtime);
}

void ZipWriter::Close() {
  if (zip_close(handle_->zip) != 0)
    throw Error("Cannot write " + fileName_ + ": " + zip_strerror(handle_->zip));
  handle_->zip = nullptr;
}

}  // namespace plq
