#pragma once
// Stands in for the machine-scope data protection service: AES-256-GCM under a 32-byte
// machine key kept in "machine.key" beside the registry store (created on first use, 0600).
#include <memory>
#include <string>

namespace plq {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // "plqdp1:" + base64(nonce | ciphertext | tag).
  virtual std::string Protect(const std::string& clear) = 0;
  // A value not in the protected form, or one that does not decrypt, comes back unchanged.
  virtual std::string Unprotect(const std::string& stored) = 0;
};

// Protection with the machine key in `keyDir` (default: RegistryDir()).
std::unique_ptr<DataProtection> MachineDataProtection(const std::string& keyDir = {});

// The 32 bytes of the machine key in `keyDir` (default: RegistryDir()), made on first use.
// Never shown or sent: what is derived from it (a keyed hash) says nothing about it.
std::string MachineKey(const std::string& keyDir = {});

}  // namespace plq
