/*
 * Changes environment variables at once and undoes the changes in the destructor from saved_.
 */
#include "support/environment_scope.h"

#include <cstdlib>

namespace plq::test {

void EnvironmentScope::Set(const std::string& name, const std::string& value) {
  // Only a name's first Set saves; a later one would record the test's own value.
  if (!saved_.count(name)) {
    const char* before = std::getenv(name.c_str());
    saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
  }
  setenv(name.c_str(), value.c_str(), 1);
}

EnvironmentScope::~EnvironmentScope() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

}  // namespace plq::test
