#pragma once
// The client-side filter pair for database values of blob sub-type -15, which the installed
// system may store compressed: a five-byte marker (00 "ZIP" 00) followed by a zlib stream.
#include <string>

namespace plq {

// The blob sub-type whose values may be stored compressed.
inline constexpr int kCompressedBlobSubType = -15;

// Read filter: replaces a marked value with its inflated bytes; any other value (shorter than
// six bytes, or without the marker) stays as it is. Throws Error with zlib's message when a
// marked value's remainder is not a valid zlib stream.
void DecodeBlob(std::string& value);

// Write filter: the system writes values uncompressed, so the value stays exactly as given.
void EncodeBlob(std::string& value);

}  // namespace plq
