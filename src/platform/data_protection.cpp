#include "platform/data_protection.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base64.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/format_text.h"
#include "platform/openssl_error.h"
#include "platform/registry_store.h"
#include "platform/texts.h"

namespace plq {
namespace {

constexpr char kPrefix[] = "plqdp1:";
// Leaves out the terminating NUL, giving 7.
constexpr size_t kPrefixSize = sizeof kPrefix - 1;
constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

CipherCtx NewCtx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) ThrowOpenSsl("EVP_CIPHER_CTX_new");
  return ctx;
}

class MachineProtection : public DataProtection {
 public:
  explicit MachineProtection(std::string dir)
      : dir_(std::move(dir)), keyFile_(dir_ + "/machine.key") {}

  std::string Protect(const std::string& clear) override {
    const std::string key = LoadOrCreateKey();
    // Each call draws a new nonce, because GCM loses its protection if one repeats under the same
    // key. The same text therefore gives a different result each time.
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, sizeof nonce) != 1) ThrowOpenSsl("RAND_bytes");

    CipherCtx ctx = NewCtx();
    std::string sealed(reinterpret_cast<char*>(nonce), kNonceSize);
    // GCM ciphertext is as long as the clear text: 5 bytes give 12 + 5 + 16 = 33, which is 44
    // base64 characters plus the prefix.
    sealed.resize(kNonceSize + clear.size() + kTagSize);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data()) + kNonceSize;
    int len = 0, finalLen = 0;
    // The order matters: the cipher comes first, then the nonce length, then key and nonce. The
    // tag exists only after the final step.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &len,
                          reinterpret_cast<const unsigned char*>(clear.data()),
                          static_cast<int>(clear.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + len, &finalLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + clear.size()) != 1)
      ThrowOpenSsl("AES-256-GCM encryption");
    return kPrefix + Base64Encode(sealed);
  }

  std::string Unprotect(const std::string& stored) override {
    if (stored.compare(0, kPrefixSize, kPrefix) != 0) return stored;
    std::optional<std::string> sealed = Base64Decode(std::string_view(stored).substr(kPrefixSize));
    // 28 bytes are the minimum and stand for an empty clear text.
    if (!sealed || sealed->size() < kNonceSize + kTagSize) return stored;
    std::optional<std::string> key = ReadKey();
    if (!key) return stored;  // no machine key: nothing here was protected on this machine

    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed->data());
    const size_t cipherSize = sealed->size() - kNonceSize - kTagSize;
    std::string clear(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(clear.data());
    CipherCtx ctx = NewCtx();
    int len = 0, finalLen = 0;
    std::string tag(sealed->substr(kNonceSize + cipherSize));
    // EVP_DecryptFinal_ex compares the tag, so it must be set before that call. The decrypted
    // bytes count as valid only once it succeeds.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key->data()), bytes) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &len, bytes + kNonceSize, static_cast<int>(cipherSize)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + len, &finalLen) != 1) {
      // OpenSSL keeps errors in a queue per thread; left there, this expected failure could be
      // taken for the cause of a later one.
      ERR_clear_error();
      return stored;  // damaged, or protected under another key: used as it stands
    }
    return clear;
  }

  std::string Key() { return LoadOrCreateKey(); }

 private:
  // A missing file, an unreadable one and one of the wrong length all come back as nullopt.
  // LoadOrCreateKey tells these cases apart under the lock.
  std::optional<std::string> ReadKey() const {
    std::optional<std::string> key;
    try {
      key = ReadWholeFile(keyFile_);
    } catch (const OsError&) {
      return std::nullopt;
    }
    if (key && key->size() != kKeySize) return std::nullopt;
    return key;
  }

  // The machine key, made on first use. Under the folder lock, so two processes that start
  // at once agree on one key.
  std::string LoadOrCreateKey() {
    if (auto key = ReadKey()) return *key;
    MakeFolders(dir_);
    FolderLock lock(dir_);
    // Another process may have written the key since the first look, so it is read again under the
    // lock. A file of the wrong length throws instead of being replaced, since a new key would
    // make values protected under the old one undecryptable.
    if (auto existing = ReadWholeFile(keyFile_)) {
      if (existing->size() != kKeySize) throw Error(Fmt(texts::kNotAMachineKey, keyFile_));
      return *existing;
    }
    std::string key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
      ThrowOpenSsl("RAND_bytes");
    // Mode 0600 limits the key to its owner.
    WriteFileAtomic(keyFile_, key, 0600);
    return key;
  }

  std::string dir_;
  std::string keyFile_;
};

}  // namespace

std::unique_ptr<DataProtection> MachineDataProtection(const std::string& keyDir) {
  return std::make_unique<MachineProtection>(keyDir.empty() ? RegistryDir() : keyDir);
}

std::string MachineKey(const std::string& keyDir) {
  return MachineProtection(keyDir.empty() ? RegistryDir() : keyDir).Key();
}

}  // namespace plq
