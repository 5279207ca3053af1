#pragma once
// Whether a descriptor is the journal stream systemd connected a service to ($JOURNAL_STREAM
// names its device and inode). There a line that starts with "<N>" gets priority N.
namespace plq {

bool IsJournalStream(int fd);

// The syslog priorities the program's lines carry there.
inline constexpr const char* kJournalError = "<3>";
inline constexpr const char* kJournalWarning = "<4>";
inline constexpr const char* kJournalInfo = "<6>";

}  // namespace plq
