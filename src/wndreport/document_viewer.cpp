/*
 * Looks for a program able to display a finished document and launches it as a separate process.
 * ShowDocumentFile joins the two halves: ViewerFor probes the machine in order of preference and
 * yields a command or nothing, then StartViewer runs that command or, with a record file set, only
 * logs it. Nothing is cached, so every request probes again.
 */
#include "wndreport/document_viewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace plq {

namespace {

constexpr char kDocxType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// The desktop's own program for .docx files, as xdg-mime names it ("" for none).
QString DesktopHandler() {
  const QString query = QStandardPaths::findExecutable("xdg-mime");
  if (query.isEmpty()) return {};
  QProcess process;
  process.start(query, {"query", "default", kDocxType});
  // A program that never started also ends up here. Otherwise the caller is blocked for up to five
  // seconds, plus at most one more for the killed process to end before its QProcess is destroyed.
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(1000);
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// A LibreOffice that can open windows: its program folder holds a window-system plug-in
// (libvclplug_gtk3lo.so, libvclplug_genlo.so ...); the "-nogui" build has none.
QString WindowedLibreOffice() {
  for (const char* name : {"libreoffice", "soffice"}) {
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty()) continue;
    // The name found on PATH may be a symbolic link; resolving it leads to the real program
    // folder, where the plug-ins lie.
    const QDir program = QFileInfo(QFileInfo(found).canonicalFilePath()).dir();
    if (!program.entryList({"libvclplug_*"}, QDir::Files).isEmpty()) return found;
  }
  return {};
}

}  // namespace

std::optional<ViewerCommand> ViewerFor(const QString& file) {
  const QString open = QStandardPaths::findExecutable("xdg-open");
  // xdg-open alone is not enough: without a registered handler it would have nothing to pass the
  // file to.
  if (!open.isEmpty() && !DesktopHandler().isEmpty()) return ViewerCommand{open, {file}};
  const QString office = WindowedLibreOffice();
  if (!office.isEmpty()) return ViewerCommand{office, {"--nologo", "--writer", file}};
  return std::nullopt;
}

bool StartViewer(const ViewerCommand& command) {
  const QString record = qEnvironmentVariable("PLQ_LAUNCH_RECORD");
  if (!record.isEmpty()) {
    QFile out(record);
    if (!out.open(QIODevice::Append | QIODevice::Text)) return false;
    out.write((QStringList{command.program} + command.arguments).join(' ').toUtf8() + '\n');
    return out.flush();
  }
  return QProcess::startDetached(command.program, command.arguments);
}

bool ShowDocumentFile(const QString& file) {
  const std::optional<ViewerCommand> viewer = ViewerFor(file);
  return viewer && StartViewer(*viewer);
}

}  // namespace plq
