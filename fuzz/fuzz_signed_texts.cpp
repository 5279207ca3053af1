// The readers of a source's signed files ("update.sig", "update.keys"), which a mirror can
// fill with anything: the raw bytes are checked against a key and read for the fields shown
// before any check; the bytes signed are read in full. The stored state's values are read
// from the same bytes (a damaged registry store holds anything). Each is read or refused with
// ManifestError. "KEYID" in the input stands for this run's key's id, so that seeds reach
// past the check that the text names the key that signed it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "trust/accepted_state.h"
#include "trust/key_list.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"

namespace {

struct Keys {
  plq::KeyPairPem pem = plq::GenerateSigningKey("fuzzing passphrase");
  plq::SigningKey signing{pem.privatePem, "fuzzing passphrase"};
  plq::VerifyingKey verifying{pem.publicPem};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  static const Keys keys;
  const std::string text = fuzz::Substituted(data, size, "KEYID", keys.verifying.Id());

  (void)UncheckedSequence(text);
  (void)UncheckedKeyListVersion(text);
  (void)ParseAcceptedManifest(text);
  (void)ParseAcceptedKeyList(text);
  (void)StampTime(text);
  (void)UncheckedKeyId(text);
  (void)IsSignedBy(text, keys.verifying);
  try {
    (void)UncheckedManifest(text);  // the vendor's tool, on its own folder's manifest
  } catch (const ManifestError&) {
  }
  for (const std::string& candidate : {text, AppendSignature(text, keys.signing)}) {
    try {
      (void)ReadSignedManifest(candidate, keys.verifying);
    } catch (const ManifestError&) {
    }
    try {
      (void)ReadSignedKeyList(candidate, keys.verifying);
    } catch (const ManifestError&) {
    }
  }
  return 0;
}
