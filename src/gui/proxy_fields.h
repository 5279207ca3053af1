#pragma once
// The proxy sheet's values as the transfer layer reads them: at start from the system's
// setting and the updater's stored values, and edPort's text as a number.
#include <string>

#include "settings/shared_settings.h"

namespace plq {

// LoadProxySettings on this machine's registry store and data protection.
ProxyFields LoadStartupProxyFields();
// edPort's text as a port: decimal digits, 0 otherwise.
int ProxyPortFromText(const std::string& text);

}  // namespace plq
