#pragma once
// The single-byte code pages of RTF text: bytes of \'xx escapes to Unicode and back.
#include <cstdint>

namespace plq {

// RTF code pages this program reads; every other one is read as Windows-1250.
enum class RtfCodePage { Cp1250, Cp1252 };

// The character a byte stands for in the code page (0 for a byte the page leaves undefined).
char32_t RtfByteToUnicode(unsigned char byte, RtfCodePage page);

// The Windows-1250 byte of a character; -1 when the code page cannot hold it.
int UnicodeToCp1250(char32_t c);

}  // namespace plq
