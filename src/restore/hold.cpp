/*
 * Turns the two stored module lists into a decision on what a run installs. SelectWithHolds first
 * moves superseded names from held to released, then builds the selection from the changed lists.
 * These changes, like those of ForgetInstalled, exist only in the caller's ModuleHolds until
 * WriteModuleHolds stores them. AddRestoreHolds works from the names the selection skipped, so it
 * comes after it.
 */
#include "restore/hold.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/ini_file.h"
#include "uilib/words.h"

namespace plq {

namespace {

constexpr const char* kSection = "update";

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void Remove(std::vector<std::string>& names, const std::string& name) {
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

}  // namespace

std::string JoinModules(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
  return text;
}

std::vector<std::string> SplitModules(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // At the last name `comma` is npos, and substr cuts the oversized length at the end of the
    // text. "A, ,B,A" gives A and B: the blank and the repeat are dropped.
    const std::string name = TrimControl(text.substr(start, comma - start));
    if (!name.empty() && !Contains(names, name)) names.push_back(name);
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

ModuleHolds ReadModuleHolds(const std::string& systemIni) {
  const IniFile ini(systemIni);
  return {SplitModules(ini.ReadString(kSection, "Held", "")),
          SplitModules(ini.ReadString(kSection, "Released", ""))};
}

void WriteModuleHolds(const std::string& systemIni, const ModuleHolds& holds) {
  IniFile ini(systemIni);
  for (const auto& [key, names] : {std::pair{"Held", &holds.held}, {"Released", &holds.released}}) {
    // A key whose text already matches is not written again; "A, B" in the file differs from the
    // joined "A,B" and is rewritten.
    if (names->empty())
      ini.DeleteKey(kSection, key);
    else if (ini.ReadString(kSection, key, "") != JoinModules(*names))
      ini.WriteString(kSection, key, JoinModules(*names));
  }
}

HeldSelection SelectWithHolds(const ModuleList& applicable, const ModuleList& fresh,
                              ModuleHolds& holds) {
  HeldSelection s;
  // A newer module of a held one's component lets it go: the vendor has answered.
  for (const ModuleDescriptor& m : applicable.Modules) {
    if (!Contains(holds.held, m.Name)) continue;
    // Newer means a greater name in plain string order, within one component. One still held does
    // not count: with "1" and "2" held and nothing later, both stay held, while a free "3"
    // releases both.
    const bool newer = std::any_of(
        applicable.Modules.begin(), applicable.Modules.end(), [&](const ModuleDescriptor& n) {
          return n.Name > m.Name && EqualsNoCase(n.Component, m.Component) &&
                 !Contains(holds.held, n.Name);
        });
    if (!newer) continue;
    Remove(holds.held, m.Name);
    if (!Contains(holds.released, m.Name)) holds.released.push_back(m.Name);
    s.superseded.push_back(m.Name);
  }
  // Runs after the releases above, so a module just let go is chosen even when `fresh` lacks it.
  for (const ModuleDescriptor& m : applicable.Modules) {
    const bool chosen = Contains(holds.released, m.Name) ||
                        std::any_of(fresh.Modules.begin(), fresh.Modules.end(),
                                    [&](const ModuleDescriptor& f) { return f.Name == m.Name; });
    if (!chosen) continue;
    // Only a chosen module counts as skipped; a held one that is neither fresh nor released is
    // left out without being listed.
    if (Contains(holds.held, m.Name)) {
      s.skipped.push_back(m.Name);
      continue;
    }
    s.modules.Add(m);
  }
  return s;
}

void AddRestoreHolds(const ModuleList& modules, const HeldSelection& selection,
                     std::vector<HeldModule>& held) {
  for (const ModuleDescriptor& m : modules.Modules)
    if (Contains(selection.skipped, m.Name)) {
      HeldModule h;
      h.name = m.Name;
      h.reason = HeldModule::Reason::Restored;
      h.component = m.Component;
      h.size = m.Size;
      held.push_back(std::move(h));
    }
}

void ForgetInstalled(ModuleHolds& holds, const std::vector<std::string>& installed) {
  for (const std::string& name : installed) Remove(holds.released, name);
}

}  // namespace plq
