/*
 * Counts the passings of each named point in one map for the whole process and compares the count
 * with three environment variables, in the order kill, stop, fail.
 */
#include "platform/halt_point.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/error.h"

namespace plq {

namespace {

// True when `setting` ("name" or "name#n", several separated by commas) names this passing
// of the point.
bool Names(const char* setting, const std::string& name, int passing) {
  if (!setting) return false;
  const std::string all = setting;
  for (std::size_t start = 0; start <= all.size();) {
    // After the last entry this is all.size(), so the next start lies past the end and the loop
    // finishes.
    const std::size_t comma = std::min(all.find(',', start), all.size());
    const std::string text = all.substr(start, comma - start);
    start = comma + 1;
    const auto hash = text.find('#');
    if (text.substr(0, hash) != name) continue;
    if (passing == (hash == std::string::npos ? 1 : std::atoi(text.c_str() + hash + 1)))
      return true;
  }
  return false;
}

}  // namespace

void HaltPoint(const char* name) {
  static std::map<std::string, int> passings;
  const int passing = ++passings[name];
  if (Names(std::getenv("PLQ_HALT_AT"), name, passing)) std::raise(SIGKILL);
  // A process continued from here still goes on to the PLQ_FAIL_AT check.
  if (Names(std::getenv("PLQ_PAUSE_AT"), name, passing)) std::raise(SIGSTOP);
  if (Names(std::getenv("PLQ_FAIL_AT"), name, passing)) throw OsError(EIO, name);
}

}  // namespace plq
