#include "run/unattended_run.h"

#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>

#include "platform/codepage.h"
#include "platform/data_protection.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/registry_store.h"
#include "run/progress_line.h"
#include "run/texts.h"
#include "settings/service_config.h"
#include "settings/system_ini.h"
#include "settings/updater_program.h"
#include "transfer/proxy_settings.h"
#include "uilib/dialog_text.h"
#include "uilib/file_util.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"

namespace plq {

namespace {

constexpr int kNoInstallation = 64166;  // "A megadott helyen nem található telepített rendszer!..."

// The run's host on a terminal: paragraphs to standard output, boxes to standard error, and
// the progress line when there is one. The line is wiped before anything else is written, so
// the other output stays what it would be without it.
class TerminalHost : public RunHost {
 public:
  TerminalHost(std::ostream& out, std::ostream& err, const ProgressTerminal& progress) : err_(err) {
    SetRunLogFonts(log_);  // the saved log looks as the wizard's
    if (progress.out) line_ = std::make_unique<ProgressLine>(*progress.out, progress.columns);
    log_.onAppend = [this, &out](const Paragraph& p) {
      if (line_) line_->Clear();
      out << TerminalText(p.Text()) << std::endl;
    };
  }
  LogDocument& Log() override { return log_; }
  void SetGaugeRange(std::int64_t, std::int64_t) override {}
  void SetGaugePosition(std::int64_t) override {}
  void ProcessEvents() override {}
  void SetBusy(bool) override {}
  void ShowError(const std::string& message, const std::string& details) override {
    if (line_) line_->Clear();
    // The box breaks its text at ";" (the database's path stands on a line of its own).
    err_ << TerminalText(DialogLines(message)) << std::endl;
    if (!details.empty()) err_ << TerminalText(details) << std::endl;
  }
  void StepProgress(StepKind kind, const std::string& what, std::int64_t done,
                    std::int64_t total) override {
    if (line_) line_->Update(kind, what, done, total);
  }
  void StepEnded() override {
    if (line_) line_->End();
  }

 private:
  std::ostream& err_;
  std::unique_ptr<ProgressLine> line_;
  LogDocument log_;
};

}  // namespace

std::string TerminalText(std::string text) {
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, "\n");
  return text;
}

int ExitStatusFor(RunEnd end) {
  switch (end) {
    case RunEnd::Installed:
    case RunEnd::NothingToInstall:
      return kExitOk;
    case RunEnd::UpdaterReplaced:
      return kExitRestart;
    case RunEnd::AlreadyRunning:
      return kExitAlreadyRunning;
    case RunEnd::NotEnoughSpace:
      return kExitNotEnoughSpace;
    case RunEnd::UsersConnected:
      return kExitUsersConnected;
    case RunEnd::DatabaseBackupFailed:
      return kExitBackupFailed;
    default:
      return kExitFailed;
  }
}

bool PrepareUnattended(const CommandLine& options, std::ostream& err, WizardState& wizard,
                       SharedSettings& settings) {
  // The wizard's state as the window would have it at start, then the options over it.
  const UpdaterIniValues ini = ReadUpdaterIniValues(OpenUpdaterIni(), "", "");
  wizard.selPath = options.system ? *options.system : ini.sysPath;
  if (wizard.selPath.empty()) wizard.selPath = FirstInstalledSystem();
  wizard.selPath = WholePath(wizard.selPath);
  wizard.useNet = options.source ? false : (options.internet ? true : ini.useNet);
  wizard.srcPath = options.source ? PathWithSlash(*options.source) : ini.source;
  if (wizard.srcPath.empty()) wizard.srcPath = UpdaterProgramFolder();
  wizard.srcPath = WholePath(wizard.srcPath);
  wizard.clearHistory = options.clearHistory;
  wizard.unattended = true;
  {
    auto store = OpenMachineRegistryStore();
    auto protection = MachineDataProtection();
    wizard.proxy = LoadProxySettings(*store, *protection, options.mode != CommandLine::Mode::Check);
  }

  // Before the check below: an interrupted run is put right first, the installation's INI
  // included (its journal tells where the installation is). A check changes nothing.
  if (options.mode != CommandLine::Mode::Check)
    RecoverAtStart(UpdaterProgramFolder(), wizard.selPath);

  settings.transferType = EqualsNoCase(ini.transferType, "FTP") ? "FTP" : "HTTP";
  // The check of page 1: the folder must hold the installation's INI file.
  settings.systemFolder = PathWithSlash(wizard.selPath);
  std::error_code ec;
  if (wizard.selPath.empty() || !std::filesystem::is_regular_file(SystemIniPath(settings), ec)) {
    err << TerminalText(LoadStr(kNoInstallation)) << std::endl;
    if (!wizard.selPath.empty()) err << "(" << wizard.selPath << ")" << std::endl;
    return false;
  }
  LoadSystemIni(settings, wizard);
  return true;
}

int RunUnattended(const CommandLine& options, std::ostream& out, std::ostream& err,
                  const ProgressTerminal& progress) {
  WizardState wizard;
  SharedSettings settings;
  if (!PrepareUnattended(options, err, wizard, settings)) return kExitUsage;

  TerminalHost host(out, err, progress);
  std::unique_ptr<UpdateRun> run;
  try {
    run = std::make_unique<UpdateRun>(host, wizard, settings);
    run->Run();
  } catch (const SilentAbort&) {
    // Already in the log.
  } catch (const std::exception& e) {
    host.StepEnded();
    err << TerminalText(MessageOf(e)) << std::endl;  // what the wizard's error box would show
  }
  return ExitStatusFor(run ? run->End() : RunEnd::Failed);
}

int SetSecret(const std::string& name, std::istream& in, std::ostream& err) {
  if (!IsServiceSecretName(name)) {
    err << "plq: " << Fmt(texts::kSecretNameExpected, name) << std::endl;
    return kExitUsage;
  }
  std::string value;
  if (!std::getline(in, value)) {
    err << "plq: " << texts::kNoSecretOnInput << std::endl;
    return kExitUsage;
  }
  if (!value.empty() && value.back() == '\r') value.pop_back();
  try {
    IniFile ini = OpenUpdaterIni();
    auto protection = MachineDataProtection();
    StoreServiceSecret(ini, name, value, *protection);
  } catch (const Error& e) {
    err << "plq: " << e.what() << std::endl;
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace plq
