#pragma once
// The program's exception types. An ordinary Error carries a message for the error box;
// SilentAbort ends the run after its failure has already been reported.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plq {

// An ordinary error: its message reaches the error box (or standard error).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the run quietly: the failure is already in the log.
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "silent abort"; }
};

// What a system call was doing on a file or folder when it failed: picks the Hungarian
// sentence of an OsError (the sentences are kept together in error.cpp).
enum class FileAction {
  Access,        // anything else: "Hiba a(z) … elérése közben!"
  Open,          // opening a file
  Read,          // reading a file or its status
  Write,         // writing, flushing or closing a file being written
  CreateFolder,  // making a folder
  Rename,        // renaming or moving
  Delete,        // removing a file or folder
  Lock,          // locking a folder
};

// An operating-system error with its errno. The message is a Hungarian sentence naming what
// failed and on which file, then the system's own text in brackets, so that support can
// still search for it: "A(z) /x mappa nem hozható létre! (Permission denied)".
class OsError : public Error {
 public:
  OsError(int code, FileAction action, const std::string& file);
  // A failure on `file` of no particular kind (FileAction::Access).
  OsError(int code, const std::string& file);
  int code() const { return code_; }

 private:
  int code_;
};

// A Hungarian sentence followed by a system's or library's own text as its detail:
// "sentence (detail)"; the sentence alone when there is no detail.
std::string WithDetail(std::string_view sentence, std::string_view detail);

// The message of any exception as the user sees it: this program's own errors as they are;
// the C++ library's (a std::filesystem error, memory exhausted ...) with a Hungarian sentence
// first and their English text kept as the detail.
std::string MessageOf(const std::exception& e);

}  // namespace plq
