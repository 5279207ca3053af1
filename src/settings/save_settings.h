#pragma once
// Storing the updater's values in its registry key after a successful run.
#include <string>

#include "settings/shared_settings.h"

namespace plq {

// Opens (creating when missing) the updater key and writes "GrpName", "defPath", "updPath",
// "sysPath", "srcPath" (`sourceLocation`, the source of the run), "useNet", "netType", "Path"
// only when it already exists, "ProxyEnabled", and the proxy values only while the proxy is in
// use. When the key cannot be opened nothing is written and nothing is reported.
void SaveSettings(const SharedSettings& settings, const WizardState& wizard,
                  const std::string& sourceLocation);

}  // namespace plq
