#pragma once
// The program's exception types. An ordinary Error carries a message for the error box;
// SilentAbort ends the run after its failure has already been reported.
#include <stdexcept>
#include <string>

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

// An operating-system error with its errno; the message is the system's own text.
class OsError : public Error {
 public:
  OsError(int code, const std::string& context);
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace plq
