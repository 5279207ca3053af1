/*
 * Turns failures into the sentences the user reads, with the technical text in brackets behind
 * them. OsError builds its message once, on construction, while MessageOf sorts a caught exception
 * by its dynamic type.
 */
#include "platform/error.h"

#include <cstring>
#include <filesystem>
#include <new>

#include "platform/format_text.h"
#include "platform/texts.h"

namespace plq {

namespace {

// There is no default case, so a compiler can warn when a new action has no sentence; Access ends
// at the general one below.
const char* Sentence(FileAction action) {
  switch (action) {
    case FileAction::Access:
      break;
    case FileAction::Open:
      return texts::kOpenFailed;
    case FileAction::Read:
      return texts::kReadFailed;
    case FileAction::Write:
      return texts::kWriteFailed;
    case FileAction::CreateFolder:
      return texts::kCreateFolderFailed;
    case FileAction::Rename:
      return texts::kRenameFailed;
    case FileAction::Delete:
      return texts::kDeleteFailed;
    case FileAction::Lock:
      return texts::kLockFailed;
  }
  return texts::kAccessFailed;
}

}  // namespace

std::string WithDetail(std::string_view sentence, std::string_view detail) {
  std::string text(sentence);
  if (!detail.empty()) text.append(" (").append(detail).append(")");
  return text;
}

// The errno value is passed in, so the message does not depend on errno staying unchanged.
OsError::OsError(int code, FileAction action, const std::string& file)
    : Error(WithDetail(Fmt(Sentence(action), file), std::strerror(code))), code_(code) {}

OsError::OsError(int code, const std::string& file) : OsError(code, FileAction::Access, file) {}

std::string MessageOf(const std::exception& e) {
  // This also covers OsError, whose text already has its detail.
  if (dynamic_cast<const Error*>(&e)) return e.what();
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    // A filesystem error may carry no path; the sentence without a file name is used then.
    const std::string file = fs->path1().empty() ? std::string() : fs->path1().string();
    return WithDetail(file.empty() ? texts::kFileSystemFailed : Fmt(texts::kAccessFailed, file),
                      fs->what());
  }
  if (dynamic_cast<const std::bad_alloc*>(&e)) return WithDetail(texts::kOutOfMemory, e.what());
  return WithDetail(texts::kProgramFault, e.what());
}

}  // namespace plq
