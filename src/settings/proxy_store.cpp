/*
 * Moves proxy settings between ProxyFields and a registry key, passing the password through
 * DataProtection both ways. The enabled flag has its own writer, yet reading depends on it first.
 */
#include "settings/proxy_store.h"

namespace plq {

void WriteProxyEnabled(RegistryKey& key, bool enabled) {
  key.WriteInteger("ProxyEnabled", enabled ? 1 : 0);
}

void WriteProxyValues(RegistryKey& key, const ProxyFields& proxy, DataProtection& protection) {
  key.WriteString("ProxyServer", proxy.server);
  key.WriteInteger("ProxyPort", static_cast<std::uint32_t>(proxy.port));
  key.WriteString("ProxyUserName", proxy.userName);
  key.WriteString("ProxyPassword", protection.Protect(proxy.password));
  // The name must match the one in ReadProxyValues letter for letter, or basicAuth is never
  // restored.
  key.WriteInteger("Authentitication", proxy.basicAuth ? 1 : 0);
}

void ReadProxyValues(const RegistryKey& key, ProxyFields& proxy, DataProtection& protection) {
  auto enabled = key.ReadInteger("ProxyEnabled");
  if (!enabled) return;
  proxy.enabled = *enabled != 0;
  // When disabled, the remaining fields keep the caller's values.
  if (!proxy.enabled) return;
  proxy.server = key.ReadString("ProxyServer").value_or("");
  auto port = key.ReadInteger("ProxyPort");
  // The server is already replaced here, while port, user name, password and basicAuth stay as
  // passed in.
  if (!port) return;
  proxy.port = static_cast<int>(*port);
  proxy.userName = key.ReadString("ProxyUserName").value_or("");
  proxy.password = protection.Unprotect(key.ReadString("ProxyPassword").value_or(""));
  auto auth = key.ReadInteger("Authentitication");
  if (!auth) return;
  proxy.basicAuth = *auth != 0;
}

}  // namespace plq
