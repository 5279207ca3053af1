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
#include "platform/stop_request.h"
#include "run/progress_line.h"
#include "run/terminal_host.h"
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

}  // namespace

namespace {

std::string Escaped(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  const auto hex = [&out](unsigned char c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\n';
      ++i;
    } else if (c == '\n') {
      out += keepLineBreaks ? "\n" : "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += '\t';  // a column break, no line
    } else if (c < 0x20 || c == 0x7f) {
      hex(c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080..U+009F: the C1 controls (CSI among them), which terminals may act on.
      hex(c);
      hex(static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string TerminalLine(std::string_view text) {
  return Escaped(text, false);
}

std::string TerminalText(std::string_view text) {
  return Escaped(text, true);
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
  using Mode = CommandLine::Mode;
  if (options.mode == Mode::Unattended || options.mode == Mode::Restore ||
      options.mode == Mode::Release)
    RecoverAtStart(UpdaterProgramFolder(), wizard.selPath);

  settings.transferType = EqualsNoCase(ini.transferType, "FTP") ? "FTP" : "HTTP";
  // The check of page 1: the folder must hold the installation's INI file.
  settings.systemFolder = PathWithSlash(wizard.selPath);
  std::error_code ec;
  if (wizard.selPath.empty() || !std::filesystem::is_regular_file(SystemIniPath(settings), ec)) {
    err << TerminalText(LoadStr(kNoInstallation)) << std::endl;
    if (!wizard.selPath.empty()) err << "(" << TerminalLine(wizard.selPath) << ")" << std::endl;
    return false;
  }
  LoadSystemIni(settings, wizard);
  return true;
}

int RunUnattended(const CommandLine& options, std::ostream& out, std::ostream& err,
                  const ProgressTerminal& progress) {
  WizardState wizard;
  SharedSettings settings;
  if (!PrepareUnattended(options, err, wizard, settings)) return kExitNoInstallation;

  TerminalHost host(out, err, progress);
  std::unique_ptr<UpdateRun> run;
  try {
    run = std::make_unique<UpdateRun>(host, wizard, settings);
    run->Run();
  } catch (const SilentAbort&) {
    // Already in the log.
  } catch (const StopRequest&) {
    // Stopped before the run's own steps began: nothing was changed.
    return ExitStatusFor(RunEnd::Stopped);
  } catch (const std::exception& e) {
    host.StepEnded();
    host.Flush();
    err << TerminalText(MessageOf(e)) << std::endl;  // what the wizard's error box would show
  }
  return ExitStatusFor(run ? run->End() : RunEnd::Failed);
}

int SetSecret(const std::string& name, std::istream& in, std::ostream& err) {
  if (!IsServiceSecretName(name)) {
    err << "plq: " << TerminalText(Fmt(texts::kSecretNameExpected, name)) << std::endl;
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
    err << "plq: " << TerminalText(e.what()) << std::endl;
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace plq
