#pragma once
// Ed25519 signatures and SHA-256 digests through OpenSSL's EVP interface. Keys travel in the
// PEM forms OpenSSL reads and writes; a private key is only ever written encrypted under a
// passphrase (PKCS#8, AES-256).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plq {

// The shortest passphrase a private key is written under (characters).
inline constexpr std::size_t kMinPassphraseLength = 12;
// Throws Error for a passphrase shorter than kMinPassphraseLength characters.
void CheckPassphrase(const std::string& passphrase);

// A new Ed25519 key pair: the private key as encrypted PKCS#8 PEM under `passphrase`
// (PBKDF2-HMAC-SHA256, AES-256), the public key as SubjectPublicKeyInfo PEM. Throws Error
// (also for a passphrase CheckPassphrase refuses).
struct KeyPairPem {
  std::string privatePem;
  std::string publicPem;
};
KeyPairPem GenerateSigningKey(const std::string& passphrase);

// An Ed25519 private key, held only in memory.
class SigningKey {
 public:
  // Reads an encrypted private key PEM. Throws Error for a wrong passphrase, a key that is
  // not Ed25519, text that is not a key, and a key not encrypted unless `allowUnencrypted`;
  // the message holds neither passphrase nor key.
  SigningKey(const std::string& privatePem, const std::string& passphrase,
             bool allowUnencrypted = false);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The 64-byte signature of `message`.
  std::string Sign(std::string_view message) const;
  // The 32 bytes of the matching public key.
  std::string PublicKeyRaw() const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

// An Ed25519 public key.
class VerifyingKey {
 public:
  // Reads a public key PEM; throws Error for text that is not an Ed25519 public key.
  explicit VerifyingKey(const std::string& publicPem);
  // Reads the 32 bytes of a raw Ed25519 public key; throws Error for any other length.
  static std::unique_ptr<VerifyingKey> FromRaw(std::string_view raw);
  ~VerifyingKey();
  VerifyingKey(const VerifyingKey&) = delete;
  VerifyingKey& operator=(const VerifyingKey&) = delete;

  bool Verify(std::string_view message, std::string_view signature) const;
  // The 32 bytes of the key, and its name: their SHA-256 as hex.
  std::string Raw() const;
  std::string Id() const;

 private:
  VerifyingKey();
  struct Key;
  std::unique_ptr<Key> key_;
};

// A SHA-256 digest fed piece by piece (a file hashed as it arrives). Throws Error when the
// library fails.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, std::size_t size);
  // The digest as 64 lower-case hex digits; the object is spent.
  std::string HexDigest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The SHA-256 digest of bytes, and of a file's content, as 64 lower-case hex digits. The
// file is read in pieces, each also handed to `piece` when given (a copy made from the very
// bytes that were hashed); throws OsError when it cannot be read.
std::string Sha256Hex(std::string_view bytes);
std::string Sha256FileHex(const std::string& path,
                          const std::function<void(const char*, std::size_t)>& piece = {});

// HMAC-SHA256 of `message` under `key`: the 32 raw bytes.
std::string HmacSha256(std::string_view key, std::string_view message);

}  // namespace plq
