#pragma once
// Options as every Linux tool reads them (glibc's getopt_long): "--name value" and
// "--name=value", in any order, an unambiguous abbreviation of a long name, "--" before
// operands that start with a dash. A mistake becomes an OptionError with a Hungarian sentence.
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace plq {

// One option a program knows.
struct OptionForm {
  const char* name;         // the long name without "--"
  bool takesValue = false;  // "--name VALUE" or "--name=VALUE"
  char shortName = 0;       // "-x", or 0 for none
};

// An option as given: its long name from the table, and its value (empty for a flag).
struct GivenOption {
  std::string name;
  std::string value;
};

struct ParsedArguments {
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // the other arguments, in the order given
};

// A mistake on the command line: the message names the option as it was typed.
class OptionError : public Error {
 public:
  using Error::Error;
};

// Reads `args` (without the program's name) against `forms`. A value given as a separate
// argument may not start with "-" (that is taken for a forgotten value); "--name=-x" gives
// one. Throws OptionError for an unknown, ambiguous or incomplete option and for a value
// given to a flag. Uses getopt_long's process-wide state: call from one thread at a time.
ParsedArguments ParseOptions(const std::vector<std::string>& args,
                             std::span<const OptionForm> forms);

}  // namespace plq
