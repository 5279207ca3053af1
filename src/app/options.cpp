/*
 * Any argument at all makes the result Invalid, and only the first is named.
 */
#include "app/options.h"

namespace plq {

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  if (!args.empty()) {
    options.mode = Options::Mode::Invalid;
    options.error = "unknown option: " + args.front();
  }
  return options;
}

}  // namespace plq
