#pragma once
// Reads the paragraphs of an RTF document: what WriteRtf writes and hand-written page texts
// (fonts, colours, bold / italic / underline, sizes, alignment, \par, \line, \'xx, \uN).
#include <string_view>
#include <vector>

#include "uilib/log_document.h"

namespace plq {

// The paragraphs of the document. Tables, pictures and other destinations are skipped.
// Throws Error when the text does not start as an RTF document.
std::vector<Paragraph> ReadRtf(std::string_view rtf);

}  // namespace plq
