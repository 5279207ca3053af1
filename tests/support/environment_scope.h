#pragma once
// Environment variables set for one test and put back as they were when the scope ends.
#include <map>
#include <optional>
#include <string>

namespace plq::test {

class EnvironmentScope {
 public:
  EnvironmentScope() = default;
  ~EnvironmentScope();
  EnvironmentScope(const EnvironmentScope&) = delete;
  EnvironmentScope& operator=(const EnvironmentScope&) = delete;

  void Set(const std::string& name, const std::string& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;  // nullopt: was not set
};

}  // namespace plq::test
