/*
 * Wraps OpenSSL's EVP calls for Ed25519 keys, signatures and SHA-256 digests. Every OpenSSL object
 * sits in a unique_ptr with its own deleter, so a throw at any step frees what was made so far.
 * Keys enter and leave as PEM text through memory BIOs, and both key classes refuse another key
 * type while they are constructed, so Sign and Verify can rely on it. Both digest functions feed
 * the same small Sha256 class.
 */
#include "platform/signing.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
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

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// Ed25519 signatures have one fixed length: Sign sizes its buffer by it, and Verify refuses any
// other length before OpenSSL is called.
constexpr std::size_t kSignatureSize = 64;

// The BIO reads the string's own bytes without copying them, so `text` must outlive it.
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

// The PEM readers accept other key types as well, such as RSA, so the type needs a check of its
// own.
void RequireEd25519(const Pkey& key, const char* what) {
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
    throw Error(std::string(what) + " is not Ed25519");
}

// Two digits for each byte, high half first: 0xAF gives 0xAF >> 4 = 10, "a", then 0xAF & 0x0F =
// 15, "f".
std::string Hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

// Feeds a digest context and gives the hex digest.
class Sha256 {
 public:
  Sha256() : ctx_(NewMdCtx()) {
    if (EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) ThrowOpenSsl("SHA-256");
  }
  void Update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) ThrowOpenSsl("SHA-256");
  }
  // Finishes the context, so an object gives one digest and takes no Update afterwards. SHA-256
  // sets size to 32, which makes 64 digits.
  std::string HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) ThrowOpenSsl("SHA-256");
    return Hex(digest, size);
  }

 private:
  MdCtx ctx_;
};

}  // namespace

// Defined here to keep OpenSSL's types out of the header. The destructors are defaulted in this
// file for the same reason: unique_ptr can delete a Key only where the type is complete.
struct SigningKey::Key {
  Pkey pkey;
};
struct VerifyingKey::Key {
  Pkey pkey;
};

KeyPairPem GenerateSigningKey(const std::string& passphrase) {
  if (passphrase.empty()) throw Error("A private key needs a passphrase");
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    ThrowOpenSsl("Ed25519 key generation");
  // Owned from here on, so a throw while the PEM texts are written still frees the key.
  Pkey key(raw);
  Bio privateBio = NewMemoryBio(), publicBio = NewMemoryBio();
  if (PEM_write_bio_PKCS8PrivateKey(privateBio.get(), key.get(), EVP_aes_256_cbc(),
                                    passphrase.data(), static_cast<int>(passphrase.size()), nullptr,
                                    nullptr) != 1)
    ThrowOpenSsl("Writing the private key");
  if (PEM_write_bio_PUBKEY(publicBio.get(), key.get()) != 1) ThrowOpenSsl("Writing the public key");
  return {BioText(privateBio.get()), BioText(publicBio.get())};
}

SigningKey::SigningKey(const std::string& privatePem, const std::string& passphrase)
    : key_(std::make_unique<Key>()) {
  Bio bio = ReadBio(privatePem);
  // With no callback OpenSSL takes the last argument as the NUL-terminated passphrase.
  key_->pkey.reset(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(passphrase.c_str())));
  if (!key_->pkey) {
    // OpenSSL's error queue belongs to the thread; an entry left in it could be taken for the
    // cause of a later, unrelated failure.
    ERR_clear_error();
    throw Error("The private key cannot be read (wrong passphrase, or not a PEM private key)");
  }
  RequireEd25519(key_->pkey, "The private key");
}

SigningKey::~SigningKey() = default;

std::string SigningKey::Sign(std::string_view message) const {
  MdCtx ctx = NewMdCtx();
  std::string signature(kSignatureSize, '\0');
  std::size_t size = signature.size();
  // The digest argument stays null because Ed25519 does its own hashing. It also needs the whole
  // message in one call, so there is no piecewise update here.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    ThrowOpenSsl("Ed25519 signing");
  // `size` went in as the buffer's capacity and came back as the number of bytes written.
  signature.resize(size);
  return signature;
}

VerifyingKey::VerifyingKey(const std::string& publicPem) : key_(std::make_unique<Key>()) {
  Bio bio = ReadBio(publicPem);
  key_->pkey.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key_->pkey) {
    ERR_clear_error();
    throw Error("The public key cannot be read (not a PEM public key)");
  }
  RequireEd25519(key_->pkey, "The public key");
}

VerifyingKey::~VerifyingKey() = default;

bool VerifyingKey::Verify(std::string_view message, std::string_view signature) const {
  if (signature.size() != kSignatureSize) return false;
  MdCtx ctx = NewMdCtx();
  // Only a result of 1 counts as good; a mismatch and an OpenSSL error both come out as false, and
  // the queue is cleared after either.
  const bool good =
      EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  ERR_clear_error();
  return good;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.HexDigest();
}

std::string Sha256FileHex(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OsError(errno, path);
  // Closes the descriptor on every way out, including a throw from read or from the digest.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Sha256 digest;
  char buffer[64 * 1024];
  for (;;) {
    // A read may give less than the buffer holds, so only the n bytes received are hashed and only
    // 0 ends the loop. A file of 100000 bytes may arrive as 65536 and then 34464.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno, path);
    }
    if (n == 0) break;
    digest.Update(buffer, static_cast<std::size_t>(n));
  }
  return digest.HexDigest();
}

}  // namespace plq
