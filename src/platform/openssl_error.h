#pragma once
// Errors of OpenSSL calls, with OpenSSL's own message for the last failure.

namespace plq {

// Throws Error "<what>: <OpenSSL's message>" and clears OpenSSL's error queue.
[[noreturn]] void ThrowOpenSsl(const char* what);

}  // namespace plq
