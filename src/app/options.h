#pragma once
// The command line, read before any window exists. Without arguments plq is the wizard.
#include <string>
#include <vector>

namespace plq {

struct Options {
  enum class Mode { Wizard, Invalid };
  Mode mode = Mode::Wizard;
  std::string error;  // for Mode::Invalid: what was wrong, for standard error
};

// The arguments after the program name.
Options ParseOptions(const std::vector<std::string>& args);

}  // namespace plq
