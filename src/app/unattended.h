#pragma once
// The program's modes without a window: --unattended, --set-secret, --help, --version.

namespace plq {

// Handles the command line when it asks for a mode without a window: returns true and sets
// `status` to the exit status. False: no such mode was asked for (the wizard starts).
bool RunWithoutWindow(int argc, char** argv, int& status);

}  // namespace plq
