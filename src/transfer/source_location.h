#pragma once
// The three sources of update files and the addresses built from them: the run's base
// location (SourceLocation) and the address of one file under it.
#include <string>
#include <string_view>

namespace plq {

enum class SourceKind { Http, Ftp, Folder };

// The source the wizard's state selects: a folder without cbNet; with it FTP when the
// transfer type is "FTP" in any letter case, HTTP otherwise.
SourceKind SelectSource(bool useNet, std::string_view transferType);

// An UpdateDomain that starts with "https://" (any letter case): the server is reached over
// TLS and its certificate verified.
bool IsSecureDomain(std::string_view updateDomain);
// The domain without a leading "https://" or "http://" and trailing "/": the host part.
std::string UpdateHost(std::string_view updateDomain);

// SourceLocation for a run: "http://plq.<domain>/<version>/" ("https://" for a secure domain) or
// "ftp://plq.<domain>/<version>" (both lower-cased in A-Z only), or the folder srcPath + version +
// "/" (case kept: the file system here tells letter cases apart).
std::string BuildSourceLocation(SourceKind kind, std::string_view updateDomain,
                                std::string_view installedVersion, std::string_view srcPath);

// Lower-cases the letters A to Z only; other bytes (accented capitals in UTF-8) stay.
std::string AsciiLower(std::string_view text);

// The address to request for `url` ("scheme://host/path"): the path's bytes other than
// unreserved characters and "/" percent-encoded, so names cannot change what is requested.
std::string EncodeUrl(std::string_view url);

// Checks a relative name from the catalogue or the run ("\" or "/" between folders): throws
// Error for an empty or absolute name or one that climbs out of its base with "..".
void CheckRelativeName(std::string_view name);

}  // namespace plq
