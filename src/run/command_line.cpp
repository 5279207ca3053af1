/*
 * Turns the program's arguments into a CommandLine, driven by one table of options. Each row says
 * which mode the option chooses, or which modes it may go with, and how its value is stored.
 * Parsing goes over the given options twice: first to find the mode, then to check each option
 * against it and store the values; the rules between options come last. A bad option is thrown as
 * an OptionError inside and reaches the caller as the Invalid mode with a message. The same table
 * supplies the option names in those messages.
 */
#include "run/command_line.h"

#include <algorithm>
#include <array>

#include "platform/command_options.h"
#include "platform/format_text.h"
#include "run/texts.h"

namespace plq {

namespace {

using Mode = CommandLine::Mode;

// One bit per mode lets a set of modes fit in an unsigned: Unattended is 1 and Check is 2, so
// kRunModes is 2 | 4 = 6.
constexpr unsigned Bit(Mode m) {
  return 1u << static_cast<unsigned>(m);
}
constexpr unsigned kRunModes = Bit(Mode::Unattended) | Bit(Mode::Check);
// RestoreList is absent because options are checked while the mode still counts as Restore.
constexpr unsigned kInstallationModes =
    kRunModes | Bit(Mode::Restore) | Bit(Mode::Verify) | Bit(Mode::Release);
// The modes that take arguments that are no options (into CommandLine::modules).
constexpr unsigned kModesWithOperands = Bit(Mode::Release);

// A folder option's value: given, and not empty.
std::string Folder(const char* option, const std::string& value) {
  if (value.empty()) throw OptionError(Fmt(texts::kNeedsOneFolder, option));
  return value;
}

// One option: the mode it chooses (Mode::Wizard for none), the modes it may go with, and
// what it sets.
struct OptionRow {
  OptionForm form;
  Mode selects;
  // Not looked at for a row that selects a mode, which is why those rows hold 0.
  unsigned modes;
  // Null when choosing the mode is all the option does.
  void (*store)(CommandLine&, const std::string& value);
};

constexpr OptionRow kOptions[] = {
    {{"unattended"}, Mode::Unattended, 0, nullptr},
    {{"check"}, Mode::Check, 0, nullptr},
    {{"restore"}, Mode::Restore, 0, nullptr},
    {{"verify"}, Mode::Verify, 0, nullptr},
    {{"release"}, Mode::Release, 0, nullptr},
    {{"set-secret", true},
     Mode::SetSecret,
     0,
     [](CommandLine& c, const std::string& v) {
       if (v.empty()) throw OptionError(texts::kSecretNeedsName);
       c.secretName = v;
     }},
    {{"help", false, 'h'}, Mode::Help, 0, nullptr},
    {{"version"}, Mode::Version, 0, nullptr},
    {{"system", true},
     Mode::Wizard,
     kInstallationModes,
     [](CommandLine& c, const std::string& v) { c.system = Folder("--system", v); }},
    {{"source", true},
     Mode::Wizard,
     kRunModes,
     [](CommandLine& c, const std::string& v) { c.source = Folder("--source", v); }},
    {{"internet"},
     Mode::Wizard,
     kRunModes,
     [](CommandLine& c, const std::string&) { c.internet = true; }},
    {{"clear-history"},
     Mode::Wizard,
     Bit(Mode::Unattended),
     [](CommandLine& c, const std::string&) { c.clearHistory = true; }},
    {{"json"},
     Mode::Wizard,
     Bit(Mode::Check),
     [](CommandLine& c, const std::string&) { c.json = true; }},
    {{"list"},
     Mode::Wizard,
     Bit(Mode::Restore),
     [](CommandLine& c, const std::string&) { c.mode = Mode::RestoreList; }},
    {{"to", true},
     Mode::Wizard,
     Bit(Mode::Restore),
     [](CommandLine& c, const std::string& v) {
       if (v.empty()) throw OptionError(Fmt(texts::kNeedsOnePoint, "--to"));
       c.toPoint = v;
     }},
    {{"force"},
     Mode::Wizard,
     Bit(Mode::Restore),
     [](CommandLine& c, const std::string&) { c.force = true; }},
    {{"database"},
     Mode::Wizard,
     Bit(Mode::Restore),
     [](CommandLine& c, const std::string&) { c.database = true; }},
};

// "--unattended, --check vagy --restore": the options that choose the modes in `modes`.
std::string ModeNames(unsigned modes) {
  std::vector<std::string> names;
  for (const OptionRow& row : kOptions)
    if (row.selects != Mode::Wizard && (modes & Bit(row.selects)))
      names.push_back("--" + std::string(row.form.name));
  std::string text;
  // One name stands alone; the last of several is joined with the Hungarian "or", so 6 gives
  // "--unattended vagy --check".
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " vagy " : ", ") + names[i];
  return text;
}

const OptionRow& RowOf(const std::string& name) {
  for (const OptionRow& row : kOptions)
    if (name == row.form.name) return row;
  throw OptionError(Fmt(texts::kUnknownOption, "--" + name));
}

CommandLine Parse(const std::vector<std::string>& args) {
  // Built from the table, so a new row reaches the parser without a change here.
  std::array<OptionForm, std::size(kOptions)> forms;
  for (std::size_t i = 0; i < forms.size(); ++i) forms[i] = kOptions[i].form;
  const ParsedArguments parsed = ParseOptions(args, forms);

  CommandLine c;
  const OptionRow* modeRow = nullptr;
  for (const GivenOption& given : parsed.options) {
    const OptionRow& row = RowOf(given.name);
    if (row.selects == Mode::Wizard) continue;
    // --help and --version win over everything else given with them.
    if (row.selects == Mode::Help || row.selects == Mode::Version) {
      c.mode = row.selects;
      return c;
    }
    // The same mode option given twice passes here and is refused in the second pass as given
    // twice.
    if (modeRow && modeRow != &row)
      throw OptionError(Fmt(texts::kModesExclude, "--" + std::string(modeRow->form.name),
                            "--" + std::string(row.form.name)));
    modeRow = &row;
  }
  if (modeRow) c.mode = modeRow->selects;
  // Options are checked against the mode chosen by its option (--list turns --restore into
  // its listing only once every option was read).
  const Mode chosen = c.mode;

  std::vector<std::string> seen;
  for (const GivenOption& given : parsed.options) {
    const OptionRow& row = RowOf(given.name);
    const std::string typed = "--" + given.name;
    if (std::find(seen.begin(), seen.end(), given.name) != seen.end())
      throw OptionError(Fmt(texts::kGivenTwice, typed));
    seen.push_back(given.name);
    // This needs the first pass: in "--json --check" the mode comes after the option that depends
    // on it. No row lists the wizard, so without a mode option each of these is refused.
    if (row.selects == Mode::Wizard && !(row.modes & Bit(chosen)))
      throw OptionError(Fmt(texts::kOptionNeedsMode, typed, ModeNames(row.modes)));
    if (row.store) row.store(c, given.value);
  }
  if (!parsed.operands.empty() && !(kModesWithOperands & Bit(chosen)))
    throw OptionError(Fmt(texts::kUnexpectedArgument, parsed.operands.front()));
  c.modules = parsed.operands;
  if (c.internet && c.source) throw OptionError(texts::kSourceOrInternet);
  // --list, --to and --force each go with --restore, so their clash shows only after all of them
  // were stored.
  if (c.mode == Mode::RestoreList && (!c.toPoint.empty() || c.force))
    throw OptionError(texts::kListAlone);
  // --to is still allowed with --database, to name the point.
  if (c.database && (c.mode == Mode::RestoreList || c.force))
    throw OptionError(texts::kDatabaseAlone);
  return c;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  try {
    return Parse(args);
  } catch (const OptionError& e) {
    // A fresh object, so no value stored before the error reaches the caller.
    CommandLine c;
    c.mode = Mode::Invalid;
    c.error = std::string(e.what()) + "\n" + texts::kSeeHelp;
    return c;
  }
}

std::string UsageText() {
  return std::string(texts::kUsage) + "\n" + ExitStatusHelp() + texts::kUsageEnd;
}

}  // namespace plq
