#pragma once
// How a finished document reaches the user's screen: the desktop's program for .docx files,
// when the desktop names one, else a LibreOffice that can open windows. A LibreOffice built
// without windows (Debian's "-nogui") would run unseen and never end, so it does not count.
#include <QString>
#include <QStringList>
#include <optional>

namespace plq {

struct ViewerCommand {
  QString program;
  QStringList arguments;
  bool operator==(const ViewerCommand&) const = default;
};

// The command that would show `file`, from the programs on PATH; none when nothing can.
std::optional<ViewerCommand> ViewerFor(const QString& file);

// Starts the command on its own (it outlives the report); false when it cannot be started.
// With PLQ_LAUNCH_RECORD naming a file, appends the command's line to that file instead and
// starts nothing: tests see what a user would get, and no window opens.
bool StartViewer(const ViewerCommand& command);

// ViewerFor, then StartViewer; false when the document could not be shown.
bool ShowDocumentFile(const QString& file);

}  // namespace plq
