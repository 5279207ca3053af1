#include "run/command_line.h"

namespace plq {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  auto invalid = [&c](const std::string& error) {
    c.mode = CommandLine::Mode::Invalid;
    c.error = error;
    return c;
  };
  if (args.empty()) return c;
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    c.mode = CommandLine::Mode::Help;
    return args.size() == 1 ? c : invalid("--help takes no further arguments");
  }
  if (first == "--version") {
    c.mode = CommandLine::Mode::Version;
    return args.size() == 1 ? c : invalid("--version takes no further arguments");
  }
  if (first == "--set-secret") {
    if (args.size() != 2 || args[1].empty() || args[1][0] == '-')
      return invalid(
          "--set-secret needs exactly one NAME (FtpPassword, SmtpPassword or DbPassword)");
    c.mode = CommandLine::Mode::SetSecret;
    c.secretName = args[1];
    return c;
  }
  if (first != "--unattended" && first != "--check")
    return invalid("unknown argument: " + first + " (see plq --help)");
  c.mode = first == "--check" ? CommandLine::Mode::Check : CommandLine::Mode::Unattended;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::optional<std::string>& into) -> bool {
      if (into) return false;  // given twice
      if (i + 1 >= args.size() || args[i + 1].empty()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--system") {
      if (!value(c.system)) return invalid("--system needs one folder");
    } else if (a == "--source") {
      if (!value(c.source)) return invalid("--source needs one folder");
    } else if (a == "--internet") {
      c.internet = true;
    } else if (a == "--clear-history" && c.mode == CommandLine::Mode::Unattended) {
      c.clearHistory = true;
    } else {
      return invalid("unknown argument: " + a + " (see plq --help)");
    }
  }
  if (c.internet && c.source) return invalid("--source and --internet exclude each other");
  return c;
}

std::string UsageText() {
  return "Usage:\n"
         "  plq                       the update wizard\n"
         "  plq --unattended [--system DIR] [--source DIR | --internet] [--clear-history]\n"
         "                            one update without a window; the log goes to standard\n"
         "                            output, messages to standard error (on a terminal also\n"
         "                            the progress of downloads and unpacking)\n"
         "  plq --check [--system DIR] [--source DIR | --internet]\n"
         "                            mit telepítene egy futás, semmit sem változtatva: soronként\n"
         "                            modul, komponens, méret, letöltve vagy letöltendő\n"
         "  plq --set-secret NAME     store one line of standard input, protected, as NAME\n"
         "                            (FtpPassword, SmtpPassword or DbPassword) in the\n"
         "                            updater's INI file\n"
         "  plq --help | --version\n"
         "\n"
         "--unattended options (defaults: the updater INI's \"sysPath\", \"UseNet\", \"Source\"):\n"
         "  --system DIR         the installation folder (the one holding KALVORA.INI)\n"
         "  --source DIR         take the update files from this folder\n"
         "  --internet           take the update files from the vendor's server\n"
         "  --clear-history      delete the cached packages and the logs, reinstall every module\n"
         "\n"
         "Exit status: 0 the installation is current, 1 the run failed, 2 bad options or no\n"
         "installation at the folder, 3 the updater replaced itself (start it again),\n"
         "4 another run holds the installation.\n"
         "--check: 0 nincs várakozó frissítés, 100 frissítés vár, 1 nem dönthető el (az ok a\n"
         "szabványos hibakimeneten), 2 és 4 mint fent. Minden futás eredménye:\n"
         "updlog/last-run.json; a \"service\" szakasz MetricsFile értéke: mérőszámok a\n"
         "node exporternek.\n"
         "\n"
         "See plq(1) for the files, the INI's sections and the nightly timer.\n";
}

}  // namespace plq
