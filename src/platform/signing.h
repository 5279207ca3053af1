#pragma once
// Ed25519 signatures and SHA-256 digests through OpenSSL's EVP interface. Keys travel in the
// PEM forms OpenSSL reads and writes; a private key is only ever written encrypted under a
// passphrase (PKCS#8, AES-256).
#include <memory>
#include <string>
#include <string_view>

namespace plq {

// A new Ed25519 key pair: the private key as encrypted PKCS#8 PEM under `passphrase`, the
// public key as SubjectPublicKeyInfo PEM. Throws Error (also for an empty passphrase).
struct KeyPairPem {
  std::string privatePem;
  std::string publicPem;
};
KeyPairPem GenerateSigningKey(const std::string& passphrase);

// An Ed25519 private key, held only in memory.
class SigningKey {
 public:
  // Reads an encrypted private key PEM. Throws Error for a wrong passphrase, a key that is
  // not Ed25519 or text that is not a key; the message holds neither passphrase nor key.
  SigningKey(const std::string& privatePem, const std::string& passphrase);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The 64-byte signature of `message`.
  std::string Sign(std::string_view message) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

// An Ed25519 public key.
class VerifyingKey {
 public:
  // Reads a public key PEM; throws Error for text that is not an Ed25519 public key.
  explicit VerifyingKey(const std::string& publicPem);
  ~VerifyingKey();
  VerifyingKey(const VerifyingKey&) = delete;
  VerifyingKey& operator=(const VerifyingKey&) = delete;

  bool Verify(std::string_view message, std::string_view signature) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

// The SHA-256 digest of bytes, and of a file's content, as 64 lower-case hex digits. The
// file is read in pieces; throws OsError when it cannot be read.
std::string Sha256Hex(std::string_view bytes);
std::string Sha256FileHex(const std::string& path);

}  // namespace plq
