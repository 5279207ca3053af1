#pragma once
// The one function the wizard module exports, looked up by name when the module is loaded.

// Runs the wizard (one copy per login session) and returns the program's exit status.
extern "C" __attribute__((visibility("default"))) int plq_wizard_main(int argc, char** argv);

namespace plq {
inline constexpr const char* kWizardEntryName = "plq_wizard_main";
using WizardEntry = int (*)(int argc, char** argv);
}  // namespace plq
