#pragma once
// The run's host on a terminal: paragraphs to standard output, boxes to standard error, and
// the progress line when there is one. The line is wiped before anything else is written, so
// the other output stays what it would be without it. Without a progress line nobody watches
// the output line by line: the paragraphs go in batches (LineBuffer), a block's end (an empty
// paragraph) at once.
#include <memory>
#include <ostream>
#include <string>

#include "platform/journal_stream.h"
#include "run/line_buffer.h"
#include "run/progress_line.h"
#include "run/unattended_run.h"
#include "uilib/dialog_text.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {

class TerminalHost : public RunHost {
 public:
  TerminalHost(std::ostream& out, std::ostream& err, const ProgressTerminal& progress)
      : err_(err), journalErr_(progress.journalErr) {
    SetRunLogFonts(log_);  // the saved log looks as the wizard's
    if (progress.out)
      line_ = std::make_unique<ProgressLine>(*progress.out, progress.columns);
    else
      buffer_ = std::make_unique<LineBuffer>(out);
    log_.onAppend = [this, &out, journal = progress.journalOut](const Paragraph& p) {
      const std::string plain = TerminalLine(p.Text());
      const std::string text = journal ? Prefixed(plain, Priority(p, p.Text())) : plain;
      if (buffer_) return buffer_->Add(text, plain.empty());
      if (line_) line_->Clear();
      out << text << std::endl;
    };
  }
  // Writes the paragraphs kept so far.
  void Flush() {
    if (buffer_) buffer_->Flush();
  }
  LogDocument& Log() override { return log_; }
  void SetGaugeRange(std::int64_t, std::int64_t) override {}
  void SetGaugePosition(std::int64_t) override {}
  void ProcessEvents() override {}
  void SetBusy(bool) override {}
  void ShowError(const std::string& message, const std::string& details) override {
    Flush();
    if (line_) line_->Clear();
    // The box breaks its text at ";" (the database's path stands on a line of its own).
    err_ << AsErrors(DialogLines(TerminalText(message))) << std::endl;
    if (!details.empty()) err_ << AsErrors(TerminalText(details)) << std::endl;
  }
  void StepProgress(StepKind kind, const std::string& what, std::int64_t done,
                    std::int64_t total) override {
    if (line_) line_->Update(kind, what, done, total);
  }
  void StepEnded() override {
    if (line_) line_->End();
  }

 private:
  // A log line's priority in the journal: the error kind is an error, a warning when it says
  // so ("Figyelmeztetés!"), everything else information.
  const char* Priority(const Paragraph& p, const std::string& text) const {
    if (p.runs.empty() || p.runs.front().font.color != log_.textErrFont.color) return kJournalInfo;
    return text.starts_with("Figyelmeztetés") ? kJournalWarning : kJournalError;
  }

  // Every line of `text` with `prefix` before it.
  static std::string Prefixed(const std::string& text, const char* prefix) {
    std::string lines;
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find('\n', start);
      lines += prefix + text.substr(start, end - start);
      if (end == std::string::npos) return lines;
      lines += '\n';
      start = end + 1;
    }
  }
  // Every line of `text` as an error when standard error is the journal's.
  std::string AsErrors(const std::string& text) const {
    return journalErr_ ? Prefixed(text, kJournalError) : text;
  }

  std::ostream& err_;
  bool journalErr_;
  std::unique_ptr<ProgressLine> line_;
  LogDocument log_;
  std::unique_ptr<LineBuffer> buffer_;  // last: it goes first and writes what it kept
};

}  // namespace plq
