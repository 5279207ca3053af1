#include "transfer/proxy_settings.h"

#include <charconv>
#include <cstdlib>

#include "platform/data_protection.h"
#include "platform/registry_store.h"
#include "transfer/host_progress.h"

namespace plq {

namespace {

// The system's proxy as "host" or "host:port": the environment's http_proxy (libcurl's
// order: lower case first) without scheme, credentials and path. Empty when none is set.
std::string SystemProxyServer() {
  const char* value = std::getenv("http_proxy");
  if (!value || !*value) value = std::getenv("HTTP_PROXY");
  if (!value) return {};
  std::string_view text(value);
  if (const auto scheme = text.find("://"); scheme != std::string_view::npos)
    text.remove_prefix(scheme + 3);
  if (const auto path = text.find('/'); path != std::string_view::npos) text = text.substr(0, path);
  if (const auto at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
  return std::string(text);
}

// Step by step, stopping at the first number that is missing or mistyped.
void ReadStoredFields(RegistryKey& key, DataProtection& protection, ProxyFields& fields) {
  const auto enabled = key.ReadInteger("ProxyEnabled");
  if (!enabled) return;
  fields.enabled = *enabled != 0;
  if (!fields.enabled) return;
  fields.server = key.ReadString("ProxyServer").value_or("");
  const auto port = key.ReadInteger("ProxyPort");
  if (!port) return;
  fields.port = static_cast<int>(*port);
  fields.userName = key.ReadString("ProxyUserName").value_or("");
  fields.password = protection.Unprotect(key.ReadString("ProxyPassword").value_or(""));
  const auto basicAuth = key.ReadInteger("Authentitication");
  if (!basicAuth) return;
  fields.basicAuth = *basicAuth != 0;
}

}  // namespace

int ParseProxyPort(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0) return 0;
  return port;
}

ProxyFields LoadProxySettings(RegistryStore& store, DataProtection& protection) {
  ProxyFields fields;
  const std::string system = SystemProxyServer();
  if (!system.empty()) {
    fields.enabled = true;
    const auto colon = system.find(':');
    fields.server = system.substr(0, colon);
    if (colon != std::string::npos) fields.port = ParseProxyPort(system.substr(colon + 1));
  }
  try {
    if (auto key = store.OpenKey(kUpdaterKey, true)) ReadStoredFields(*key, protection, fields);
  } catch (const Error&) {
    // An unreadable store leaves the system's values: the page still opens with them.
  }
  return fields;
}

ProxyParams ApplyProxySettings(const ProxyFields& fields) {
  if (!fields.enabled) return {};
  return ProxyParams{fields.server, fields.port, fields.userName, fields.password,
                     fields.basicAuth};
}

void CheckProxyConnection(const ProxyParams& params, const std::string& homePageUrl,
                          RunHost& host) {
  HttpOptions options;
  options.followRedirects = true;
  options.connectTimeoutMs = 1000;
  options.connectionClose = true;
  HttpClient client(options);
  client.proxy = params;
  client.Head(homePageUrl, HostProgress(host, 0, 0));
}

void StoreProxyEnabled(RegistryStore& store, bool enabled) {
  try {
    if (auto key = store.OpenKey(kUpdaterKey, true)) key->WriteInteger("ProxyEnabled", enabled);
  } catch (const Error&) {
    // Without the right to write the store nothing is kept, and nothing is reported.
  }
}

void StoreProxySettings(RegistryStore& store, DataProtection& protection,
                        const ProxyParams& params) {
  try {
    auto key = store.OpenKey(kUpdaterKey, true);
    if (!key) return;
    key->WriteString("ProxyServer", params.host);
    key->WriteInteger("ProxyPort", static_cast<std::uint32_t>(params.port < 0 ? 0 : params.port));
    key->WriteString("ProxyUserName", params.userName);
    key->WriteString("ProxyPassword", protection.Protect(params.password));
    key->WriteInteger("Authentitication", params.basicAuth);
  } catch (const Error&) {
    // Without the right to write the store nothing is kept, and nothing is reported.
  }
}

}  // namespace plq
