#include "platform/command_options.h"

#include <getopt.h>

#include "platform/format_text.h"
#include "platform/texts.h"

namespace plq {

namespace {

// getopt_long's value for the long option at `index`: above every short option's letter.
constexpr int kLongBase = 256;

// The long names `typed` ("--sys" or "--system=x") can mean: the exact one, else every name
// it abbreviates.
std::vector<const OptionForm*> Candidates(std::string_view typed,
                                          std::span<const OptionForm> forms) {
  std::string_view name = typed.substr(2);
  name = name.substr(0, name.find('='));
  std::vector<const OptionForm*> found;
  for (const OptionForm& s : forms) {
    if (name == s.name) return {&s};
    if (!name.empty() && std::string_view(s.name).starts_with(name)) found.push_back(&s);
  }
  return found;
}

// Why getopt_long refused `typed` (an argument that starts with "-").
std::string Refusal(const std::string& typed, std::span<const OptionForm> forms) {
  if (!typed.starts_with("--")) return Fmt(texts::kUnknownOption, typed);
  const std::vector<const OptionForm*> found = Candidates(typed, forms);
  if (found.size() > 1) {
    std::string names;
    for (const OptionForm* s : found)
      names += (names.empty() ? "--" : ", --") + std::string(s->name);
    return Fmt(texts::kAmbiguousOption, typed, names);
  }
  if (found.size() == 1 && typed.find('=') != std::string::npos && !found[0]->takesValue)
    return Fmt(texts::kOptionTakesNoValue, "--" + std::string(found[0]->name));
  return Fmt(texts::kUnknownOption, typed);
}

std::string Typed(const OptionForm& s, bool asShort) {
  return asShort ? std::string("-") + s.shortName : "--" + std::string(s.name);
}

}  // namespace

ParsedArguments ParseOptions(const std::vector<std::string>& args,
                             std::span<const OptionForm> forms) {
  // getopt_long permutes and keeps pointers into argv: a private, writable copy.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("plq");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  // "-": operands come back in place, whatever POSIXLY_CORRECT says; ":": a missing value is
  // told apart from an unknown option, and getopt itself prints nothing.
  std::string shorts = "-:";
  std::vector<option> longs;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const OptionForm& s = forms[i];
    longs.push_back({s.name, s.takesValue ? required_argument : no_argument, nullptr,
                     kLongBase + static_cast<int>(i)});
    if (s.shortName) shorts += std::string(1, s.shortName) + (s.takesValue ? ":" : "");
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  auto formOf = [&](int code) -> const OptionForm* {
    if (code >= kLongBase) return &forms[static_cast<std::size_t>(code - kLongBase)];
    for (const OptionForm& s : forms)
      if (s.shortName && s.shortName == code) return &s;
    return nullptr;
  };

  ParsedArguments parsed;
  const int argc = static_cast<int>(argv.size()) - 1;
  optind = 0;  // glibc: start over, also after an earlier parse
  opterr = 0;
  for (int code;
       (code = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr)) != -1;) {
    const std::string typed = argv[optind - 1] ? argv[optind - 1] : "";
    if (code == 1) {
      parsed.operands.emplace_back(optarg);
      continue;
    }
    if (code == '?') {
      if (optopt > 0 && optopt < kLongBase && !typed.starts_with("--"))
        throw OptionError(Fmt(texts::kUnknownOption, std::string("-") + char(optopt)));
      throw OptionError(Refusal(typed, forms));
    }
    if (code == ':') {
      const OptionForm* s = formOf(optopt);
      throw OptionError(
          Fmt(texts::kOptionNeedsValue, s ? Typed(*s, !typed.starts_with("--")) : typed));
    }
    const OptionForm* s = formOf(code);
    if (!s) throw OptionError(Fmt(texts::kUnknownOption, typed));
    GivenOption given{s->name, ""};
    if (s->takesValue) {
      given.value = optarg;
      // "--system --check": the folder was forgotten, the next option is no value.
      const bool separate = optarg == argv[optind - 1];
      if (separate && given.value.size() > 1 && given.value[0] == '-')
        throw OptionError(Fmt(texts::kOptionNeedsValue, Typed(*s, false)));
    }
    parsed.options.push_back(std::move(given));
  }
  for (int i = optind; i < argc; ++i) parsed.operands.emplace_back(argv[i]);
  return parsed;
}

}  // namespace plq
