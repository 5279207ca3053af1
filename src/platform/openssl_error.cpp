/*
 * Turns OpenSSL's earliest queued error into an Error, or "unknown error" when the queue is empty.
 */
#include "platform/openssl_error.h"

#include <openssl/err.h>

#include <string>

#include "platform/error.h"
#include "platform/texts.h"

namespace plq {

void ThrowOpenSsl(const char* what) {
  char text[256] = "unknown error";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  // Entries left behind would be reported for a later, unrelated failure.
  ERR_clear_error();
  throw Error(WithDetail(texts::kCryptoFailed, std::string(what) + ": " + text));
}

}  // namespace plq
