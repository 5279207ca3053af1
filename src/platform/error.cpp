#include "platform/error.h"

#include <cstring>

namespace plq {

OsError::OsError(int code, const std::string& context)
    : Error(context.empty() ? std::string(std::strerror(code))
                            : context + ": " + std::strerror(code)),
      code_(code) {}

}  // namespace plq
