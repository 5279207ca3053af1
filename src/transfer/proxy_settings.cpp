#include "transfer/proxy_settings.h"

#include <charconv>
#include <cstdlib>

#include "platform/data_protection.h"
#include "platform/registry_store.h"
#include "settings/proxy_store.h"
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

}  // namespace

int ParseProxyPort(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0) return 0;
  return port;
}

ProxyFields LoadProxySettings(RegistryStore& store, DataProtection& protection, bool createKey) {
  ProxyFields fields;
  const std::string system = SystemProxyServer();
  if (!system.empty()) {
    fields.enabled = true;
    const auto colon = system.find(':');
    fields.server = system.substr(0, colon);
    if (colon != std::string::npos) fields.port = ParseProxyPort(system.substr(colon + 1));
  }
  try {
    if (auto key = store.OpenKey(kUpdaterKey, createKey)) ReadProxyValues(*key, fields, protection);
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
    if (auto key = store.OpenKey(kUpdaterKey, true)) WriteProxyEnabled(*key, enabled);
  } catch (const Error&) {
    // Without the right to write the store nothing is kept, and nothing is reported.
  }
}

void StoreProxySettings(RegistryStore& store, DataProtection& protection,
                        const ProxyParams& params) {
  try {
    auto key = store.OpenKey(kUpdaterKey, true);
    if (!key) return;
    ProxyFields fields;
    fields.server = params.host;
    fields.port = params.port < 0 ? 0 : params.port;
    fields.userName = params.userName;
    fields.password = params.password;
    fields.basicAuth = params.basicAuth;
    WriteProxyValues(*key, fields, protection);
  } catch (const Error&) {
    // Without the right to write the store nothing is kept, and nothing is reported.
  }
}

}  // namespace plq
