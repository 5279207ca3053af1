#pragma once
// The proxy page's values: loaded at start from the system's proxy setting and the
// updater's stored values, turned into the HTTP client's parameters, tested, and stored.
#include <string>
#include <string_view>

#include "settings/registry_settings.h"
#include "settings/shared_settings.h"
#include "transfer/http_client.h"

namespace plq {

class DataProtection;
class RegistryStore;
class RunHost;

// The page's fields at start. The system's setting (http_proxy, else HTTP_PROXY: an
// optional scheme, optional user:password@, host, optional :port; set and non-empty means
// "use a proxy") fills the check box, server and port; the updater's stored "ProxyEnabled"
// then decides the check box and, when on, its stored values replace the fields (reading
// stops silently at a missing or mistyped number). The password is stored protected. The
// updater's key is created when missing, unless `createKey` is false (a look that changes
// nothing).
ProxyFields LoadProxySettings(RegistryStore& store, DataProtection& protection,
                              bool createKey = true);

// The HTTP client's parameters for the page's fields: off means no proxy at all.
ProxyParams ApplyProxySettings(const ProxyFields& fields);

// edPort's text as a number: decimal digits (blanks around them allowed), 0 otherwise.
int ParseProxyPort(std::string_view text);

// Tests the proxy with a HEAD of homePageUrl through a temporary client with a copy of
// `params` (redirects followed, 1000 ms connect time-out, "Connection: close"), letting the
// host process events while it waits. Throws NetError when the page cannot be fetched.
void CheckProxyConnection(const ProxyParams& params, const std::string& homePageUrl, RunHost& host);

// Writes "ProxyEnabled". A key that cannot be opened or written stores nothing, silently.
void StoreProxyEnabled(RegistryStore& store, bool enabled);
// Writes "ProxyServer", "ProxyPort", "ProxyUserName", "ProxyPassword" (protected) and
// "Authentitication". Silent like StoreProxyEnabled.
void StoreProxySettings(RegistryStore& store, DataProtection& protection,
                        const ProxyParams& params);

}  // namespace plq
