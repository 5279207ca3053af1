#pragma once
// The wizard module that the program carries inside itself (app/wizard): loaded only when a
// window is asked for.

namespace plq {

// Loads the module and runs the wizard; returns the program's exit status. When the module
// cannot be loaded (a window library missing), says why on standard error.
int RunWizardModule(int argc, char** argv);

}  // namespace plq
