/*
 * Records the values of a run in the updater's registry key, one after another, and hands the
 * proxy part to the proxy store's functions.
 */
#include "settings/save_settings.h"

#include "platform/data_protection.h"
#include "settings/proxy_store.h"
#include "settings/registry_settings.h"

namespace plq {

void SaveSettings(const SharedSettings& settings, const WizardState& wizard,
                  const std::string& sourceLocation) {
  std::unique_ptr<RegistryKey> key = OpenMachineRegistry()->OpenKey(kUpdaterKey, true);
  if (!key) return;
  key->WriteString("GrpName", "PLQ frissítő");
  key->WriteString("defPath", settings.updaterFolder);
  key->WriteString("updPath", settings.updateFolder);
  key->WriteString("sysPath", settings.systemFolder);
  key->WriteString("srcPath", sourceLocation);
  key->WriteInteger("useNet", wizard.useNet ? 1 : 0);
  key->WriteString("netType", settings.transferType);
  if (key->ValueExists("Path")) key->WriteString("Path", settings.updaterFolder);
  // The flag is passed on in both states, so switching the proxy off is recorded too; the server
  // and account values are then left alone.
  WriteProxyEnabled(*key, wizard.proxy.enabled);
  if (wizard.proxy.enabled) WriteProxyValues(*key, wizard.proxy, *MachineDataProtection());
}

}  // namespace plq
