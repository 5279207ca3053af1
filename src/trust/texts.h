#pragma once
// The Hungarian texts of a source's trust, in one place. "%s" and "%d" are filled in order (Fmt); a
// library's own text follows a sentence as its detail (WithDetail).
namespace plq::texts {

// A package unpacked from a signed source.
inline constexpr const char* kPackageDiffersFromManifest =
    "A(z) %s csomag eltér az aláírt tartalomjegyzéktől!";

}  // namespace plq::texts
