#pragma once
// The proxy values of the updater's registry key. The password is stored only in protected
// form and unprotected when read (a value stored in clear earlier still works).
#include "platform/data_protection.h"
#include "platform/registry_store.h"
#include "settings/shared_settings.h"

namespace plq {

// "ProxyEnabled" as 1 / 0.
void WriteProxyEnabled(RegistryKey& key, bool enabled);
// "ProxyServer", "ProxyPort", "ProxyUserName", "ProxyPassword" (protected), "Authentitication".
void WriteProxyValues(RegistryKey& key, const ProxyFields& proxy, DataProtection& protection);

// Reads the stored values into `proxy` in the order above, starting with "ProxyEnabled"; the
// rest only when it is non-zero. A missing or mistyped integer stops the reading at that value;
// a missing string reads as empty.
void ReadProxyValues(const RegistryKey& key, ProxyFields& proxy, DataProtection& protection);

}  // namespace plq
