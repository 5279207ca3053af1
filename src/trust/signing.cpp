#include "trust/signing.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/openssl_error.h"

namespace plq {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

struct P8InfoFree {
  void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
struct X509SigFree {
  void operator()(X509_SIG* s) const { X509_SIG_free(s); }
};

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kPublicKeySize = 32;
constexpr int kKdfIterations = 600000;
constexpr const char* kEncryptedPem = "-----BEGIN ENCRYPTED PRIVATE KEY-----";

std::string RawPublicKey(EVP_PKEY* key) {
  std::string raw(kPublicKeySize, '\0');
  std::size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1)
    ThrowOpenSsl("Ed25519 public key");
  raw.resize(size);
  return raw;
}

Bio ReadBio(const std::string& text) {
  Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) ThrowOpenSsl("BIO_new_mem_buf");
  return bio;
}

// What a memory BIO holds, as text.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

Bio NewMemoryBio() {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio) ThrowOpenSsl("BIO_new");
  return bio;
}

MdCtx NewMdCtx() {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx) ThrowOpenSsl("EVP_MD_CTX_new");
  return ctx;
}

void RequireEd25519(const Pkey& key, const char* what) {
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
    throw Error(std::string(what) + " nem Ed25519 kulcs");
}

std::string Hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

struct SigningKey::Key {
  Pkey pkey;
};
struct VerifyingKey::Key {
  Pkey pkey;
};

KeyPairPem GenerateSigningKey(const std::string& passphrase) {
  CheckPassphrase(passphrase);
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    ThrowOpenSsl("Ed25519 key generation");
  Pkey key(raw);
  Bio privateBio = NewMemoryBio(), publicBio = NewMemoryBio();
  // PKCS#8 under AES-256 with PBKDF2-HMAC-SHA256 at many iterations: a stolen key file
  // costs a guesser that much work per passphrase.
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8InfoFree> info(EVP_PKEY2PKCS8(key.get()));
  X509_ALGOR* pbe =
      PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), kKdfIterations, nullptr, 0, nullptr, NID_hmacWithSHA256);
  if (!info || !pbe) {
    X509_ALGOR_free(pbe);
    ThrowOpenSsl("Writing the private key");
  }
  std::unique_ptr<X509_SIG, X509SigFree> encrypted(
      PKCS8_set0_pbe(passphrase.data(), static_cast<int>(passphrase.size()), info.get(), pbe));
  if (!encrypted) {
    X509_ALGOR_free(pbe);
    ThrowOpenSsl("Writing the private key");
  }
  if (PEM_write_bio_PKCS8(privateBio.get(), encrypted.get()) != 1)
    ThrowOpenSsl("Writing the private key");
  if (PEM_write_bio_PUBKEY(publicBio.get(), key.get()) != 1) ThrowOpenSsl("Writing the public key");
  return {BioText(privateBio.get()), BioText(publicBio.get())};
}

void CheckPassphrase(const std::string& passphrase) {
  std::size_t characters = 0;
  for (unsigned char c : passphrase)
    if ((c & 0xC0) != 0x80) ++characters;  // UTF-8: count the first byte of each character
  if (characters < kMinPassphraseLength)
    throw Error("A jelmondat túl rövid: legalább " + std::to_string(kMinPassphraseLength) +
                " karakter kell");
}

SigningKey::SigningKey(const std::string& privatePem, const std::string& passphrase,
                       bool allowUnencrypted)
    : key_(std::make_unique<Key>()) {
  if (!allowUnencrypted && privatePem.find(kEncryptedPem) == std::string::npos)
    throw Error("A titkos kulcs nincs jelmondattal titkosítva");
  Bio bio = ReadBio(privatePem);
  // With no callback OpenSSL takes the last argument as the NUL-terminated passphrase.
  key_->pkey.reset(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(passphrase.c_str())));
  if (!key_->pkey) {
    ERR_clear_error();
    throw Error("A titkos kulcs nem olvasható (hibás jelmondat, vagy nem PEM titkos kulcs)");
  }
  RequireEd25519(key_->pkey, "A titkos kulcs");
}

SigningKey::~SigningKey() = default;

std::string SigningKey::PublicKeyRaw() const {
  return RawPublicKey(key_->pkey.get());
}

std::string SigningKey::Sign(std::string_view message) const {
  MdCtx ctx = NewMdCtx();
  std::string signature(kSignatureSize, '\0');
  std::size_t size = signature.size();
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    ThrowOpenSsl("Ed25519 signing");
  signature.resize(size);
  return signature;
}

VerifyingKey::VerifyingKey(const std::string& publicPem) : key_(std::make_unique<Key>()) {
  Bio bio = ReadBio(publicPem);
  key_->pkey.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key_->pkey) {
    ERR_clear_error();
    throw Error("A nyilvános kulcs nem olvasható (nem PEM nyilvános kulcs)");
  }
  RequireEd25519(key_->pkey, "A nyilvános kulcs");
}

VerifyingKey::VerifyingKey() : key_(std::make_unique<Key>()) {}

std::unique_ptr<VerifyingKey> VerifyingKey::FromRaw(std::string_view raw) {
  if (raw.size() != kPublicKeySize) throw Error("A nyilvános kulcs nem 32 byte hosszú");
  std::unique_ptr<VerifyingKey> key(new VerifyingKey());
  key->key_->pkey.reset(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
  if (!key->key_->pkey) ThrowOpenSsl("Ed25519 public key");
  return key;
}

VerifyingKey::~VerifyingKey() = default;

std::string VerifyingKey::Raw() const {
  return RawPublicKey(key_->pkey.get());
}

std::string VerifyingKey::Id() const {
  return Sha256Hex(Raw());
}

bool VerifyingKey::Verify(std::string_view message, std::string_view signature) const {
  if (signature.size() != kSignatureSize) return false;
  MdCtx ctx = NewMdCtx();
  const bool good =
      EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  ERR_clear_error();
  return good;
}

struct Sha256::Context {
  MdCtx ctx = NewMdCtx();
};

namespace {

// The digest's implementation, fetched once: each lookup by name takes the library's lock,
// which the threads hashing files would otherwise queue on once per file.
const EVP_MD* Sha256Method() {
  static const EVP_MD* const method = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return method;
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (EVP_DigestInit_ex(context_->ctx.get(), Sha256Method(), nullptr) != 1) ThrowOpenSsl("SHA-256");
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(context_->ctx.get(), data, size) != 1) ThrowOpenSsl("SHA-256");
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(context_->ctx.get(), digest, &size) != 1) ThrowOpenSsl("SHA-256");
  return Hex(digest, size);
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.HexDigest();
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size))
    ThrowOpenSsl("HMAC-SHA256");
  return std::string(reinterpret_cast<const char*>(mac), size);
}

std::string Sha256FileHex(const std::string& path,
                          const std::function<void(const char*, std::size_t)>& piece) {
  const ReadOnlyFile file(path);
  Sha256 digest;
  char buffer[64 * 1024];
  for (std::uint64_t at = 0;;) {
    const std::size_t n = file.ReadAt(buffer, sizeof buffer, at);
    if (n == 0) break;
    digest.Update(buffer, n);
    if (piece) piece(buffer, n);
    at += n;
  }
  return digest.HexDigest();
}

}  // namespace plq
