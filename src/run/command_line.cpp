#include "run/command_line.h"

#include "platform/format_text.h"
#include "run/texts.h"

namespace plq {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  auto invalid = [&c](const std::string& error) {
    c.mode = CommandLine::Mode::Invalid;
    c.error = error + "\n" + texts::kSeeHelp;
    return c;
  };
  if (args.empty()) return c;
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    c.mode = CommandLine::Mode::Help;
    return args.size() == 1 ? c : invalid(Fmt(texts::kNoMoreArguments, first));
  }
  if (first == "--version") {
    c.mode = CommandLine::Mode::Version;
    return args.size() == 1 ? c : invalid(Fmt(texts::kNoMoreArguments, first));
  }
  if (first == "--set-secret") {
    if (args.size() != 2 || args[1].empty() || args[1][0] == '-')
      return invalid(texts::kSecretNeedsName);
    c.mode = CommandLine::Mode::SetSecret;
    c.secretName = args[1];
    return c;
  }
  using Mode = CommandLine::Mode;
  if (first == "--unattended")
    c.mode = Mode::Unattended;
  else if (first == "--check")
    c.mode = Mode::Check;
  else if (first == "--restore")
    c.mode = Mode::Restore;
  else if (first == "--verify")
    c.mode = Mode::Verify;
  else if (first == "--release")
    c.mode = Mode::Release;
  else
    return invalid(Fmt(texts::kUnknownArgument, first));
  const bool updating = c.mode == Mode::Unattended || c.mode == Mode::Check;
  bool listed = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::optional<std::string>& into) -> bool {
      if (into) return false;  // given twice
      if (i + 1 >= args.size() || args[i + 1].empty()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--system") {
      if (!value(c.system)) return invalid(Fmt(texts::kNeedsOneFolder, a));
    } else if (a == "--source" && updating) {
      if (!value(c.source)) return invalid(Fmt(texts::kNeedsOneFolder, a));
    } else if (a == "--internet" && updating) {
      c.internet = true;
    } else if (a == "--clear-history" && c.mode == Mode::Unattended) {
      c.clearHistory = true;
    } else if (a == "--list" && (c.mode == Mode::Restore || c.mode == Mode::RestoreList)) {
      c.mode = Mode::RestoreList;
      listed = true;
    } else if (a == "--to" && c.mode == Mode::Restore) {
      if (!c.toPoint.empty() || i + 1 >= args.size() || args[i + 1].empty() ||
          args[i + 1][0] == '-')
        return invalid(Fmt(texts::kNeedsOnePoint, a));
      c.toPoint = args[++i];
    } else if (a == "--force" && c.mode == Mode::Restore) {
      c.force = true;
    } else if (a == "--database" && c.mode == Mode::Restore) {
      c.database = true;
    } else if (c.mode == Mode::Release && !a.empty() && a[0] != '-') {
      c.modules.push_back(a);
    } else {
      return invalid(Fmt(texts::kUnknownArgument, a));
    }
  }
  if (c.internet && c.source) return invalid(texts::kSourceOrInternet);
  if (listed && (!c.toPoint.empty() || c.force)) return invalid(texts::kListAlone);
  if (c.database && (listed || c.force)) return invalid(texts::kDatabaseAlone);
  return c;
}

std::string UsageText() {
  return texts::kUsage;
}

}  // namespace plq
