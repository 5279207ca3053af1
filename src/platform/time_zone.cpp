#include "platform/time_zone.h"

#include <stdlib.h>
#include <time.h>

namespace plq {

void ReadLocalTimeZoneOnce() {
  // ":" names a zone file; an unchanged TZ is not looked at again.
  if (getenv("TZ") == nullptr && setenv("TZ", ":/etc/localtime", 0) == 0) tzset();
}

}  // namespace plq
