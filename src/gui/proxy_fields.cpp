/*
 * Binds the transfer layer's proxy functions to this machine's registry store and data protection,
 * for use by the window.
 */
#include "gui/proxy_fields.h"

#include "platform/data_protection.h"
#include "platform/registry_store.h"
#include "transfer/proxy_settings.h"

namespace plq {

ProxyFields LoadStartupProxyFields() {
  return LoadProxySettings(*OpenMachineRegistryStore(), *MachineDataProtection());
}

int ProxyPortFromText(const std::string& text) {
  return ParseProxyPort(text);
}

}  // namespace plq
