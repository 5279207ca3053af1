#pragma once
// Writes paragraphs of formatted runs as an RTF 1.x document that word processors open
// with their fonts, colours and styles.
#include <string>
#include <vector>

#include "uilib/log_document.h"

namespace plq {

// An RTF text written piece by piece: code page 1250 (\'xx), \uN? for characters beyond it,
// a font table and a colour table, an A4 page, one \par per paragraph. The tables come
// first, so the fonts the paragraphs use are given at the start, in the order of their first
// use.
class RtfWriter {
 public:
  // Writes the head of the document into `out`.
  RtfWriter(const std::vector<Font>& fonts, ByteSink out);
  // Writes one paragraph; its runs use fonts given at the start.
  void Add(const Paragraph& p);
  // The RTF of one paragraph appended to `out`, as Add would write it; for paragraphs made
  // on several threads at once. Every font of its runs must have been given at the start
  // (throws std::logic_error otherwise).
  void AppendParagraph(const Paragraph& p, std::string& out) const;
  // Writes paragraphs' RTF that AppendParagraph made.
  void AddMade(const std::string& rtf);
  // Writes the end of the document.
  void Finish();

 private:
  void Flush();

  std::vector<std::string> names_;
  std::vector<Color> colors_;
  ByteSink out_;
  std::string pending_;  // written in pieces of some kilobytes, not a call per word
};

}  // namespace plq
