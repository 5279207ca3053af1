#pragma once
// The process's local time zone.

namespace plq {

// Keeps the system's local time zone but has the C library read it once. Without TZ it
// looks at /etc/localtime again for every local-time conversion, and unpacking converts
// the time of every entry of every package. A TZ already set stays as it is.
void ReadLocalTimeZoneOnce();

}  // namespace plq
