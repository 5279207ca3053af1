#pragma once
// The endpoints and accounts of the vendor's services, kept in the updater INI, section
// "service", each under its own name. The three passwords are stored only in protected form.
#include <string>

#include "platform/data_protection.h"
#include "platform/ini_file.h"
#include "settings/shared_settings.h"

namespace plq {

// Reads section "service"; missing values take the defaults ("IBSYS", port 587, else empty).
// The passwords come back unprotected (a value stored in clear is used as it stands).
ServiceConfig LoadServiceConfig(const IniFile& updaterIni, DataProtection& protection);

// True for "FtpPassword", "SmtpPassword" and "DbPassword" (any letter case).
bool IsServiceSecretName(const std::string& name);

// Stores one of the three passwords, protected, under its name. Throws Error for any other
// name. The value appears in no message.
void StoreServiceSecret(IniFile& updaterIni, const std::string& name, const std::string& clear,
                        DataProtection& protection);

}  // namespace plq
