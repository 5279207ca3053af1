#pragma once
// Writes paragraphs of formatted runs as an RTF 1.x document that word processors open
// with their fonts, colours and styles.
#include <string>
#include <vector>

#include "uilib/log_document.h"

namespace plq {

// The RTF text of the paragraphs: code page 1250 (\'xx), \uN? for characters beyond it,
// a font table and a colour table of the fonts used, an A4 page, one \par per paragraph.
std::string WriteRtf(const std::vector<Paragraph>& paragraphs);

}  // namespace plq
